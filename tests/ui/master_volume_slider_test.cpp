// Slider 1007 and label 1008 over a desktop volume that the test plays.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTest>

#include <stdexcept>
#include <thread>
#include <vector>

#include "app/player_root.h"
#include "platform/manual_sound_device.h"
#include "tests/support/ogg_fixtures.h"
#include "tests/support/ring_listening.h"
#include "ui/master_volume_slider.h"
#include "ui/velune_dlg.h"

namespace miravo::ui {
namespace {

// The desktop's mixer as the test sees it: which backend was opened, what it
// was asked for, and a way to report volumes and failures as a backend does.
class FakeDesktop {
 public:
  // The control owns each Volume as its current backend, so the count of destructor calls in
  // closed tells how many backends it has let go. The reference means the FakeDesktop must outlive
  // the control.
  class Volume : public platform::MasterVolume {
   public:
    Volume(FakeDesktop& desktop, const char* name) : desktop_(desktop), name_(name) {}
    ~Volume() override { ++desktop_.closed; }
    const char* Name() const override { return name_; }
    void SetVolume(double volume) override {
      // Recorded before the possible throw, so a request that fails still counts in requests.
      desktop_.requests.push_back(volume);
      if (desktop_.failNextSet) {
        // Cleared first, so one call fails and the next goes through.
        desktop_.failNextSet = false;
        throw std::runtime_error("mixer gone");
      }
    }

   private:
    FakeDesktop& desktop_;
    const char* name_;
  };

  MasterVolumeSlider::Backend Backend(const char* name) {
    // Each opening overwrites events, so Report and Fail speak for the backend opened last. The
    // lambda keeps a pointer to this FakeDesktop, which must stay in place while the control may
    // still open backends.
    return [this, name](platform::MasterVolumeEvents e) {
      opened.push_back(name);
      events = std::move(e);
      return std::make_unique<Volume>(*this, name);
    };
  }
  // Reports from another thread, as a real backend does, and lets the
  // posted event arrive.
  void Report(double volume, uint64_t included) {
    // The join comes before the wait: the captured references stay valid for the whole thread, and
    // the call is over before the event loop runs.
    std::thread([&] { events.changed(volume, included); }).join();
    QTest::qWait(5);
  }
  void Fail() {
    std::thread([&] { events.unavailable(); }).join();
    QTest::qWait(5);
  }

  // One entry per opening, not per backend, so a retry shows up as the same name twice.
  std::vector<std::string> opened;
  std::vector<double> requests;
  bool failNextSet = false;  // the next SetVolume throws after recording
  int closed = 0;
  platform::MasterVolumeEvents events;
};

class MasterVolumeSliderTest : public ::testing::Test {
 protected:
  QString Label() {
    // The label is written by the tick, not by the slider's change. Passing false means that
    // nothing plays, so reading the label never sends a volume.
    control.Tick(false);
    return label.text();
  }

  FakeDesktop desktop;  // outlives the backend the control holds
  QSlider slider;
  QLabel label;
  // Declared last and so destroyed first: its backend's destructor still writes to desktop, and
  // the slider and label it refers to still exist.
  MasterVolumeSlider control{slider, label};
};

TEST_F(MasterVolumeSliderTest, WithoutABackendTheFallbackRangeStays) {
  EXPECT_EQ(slider.maximum(), MasterVolumeSlider::kFallbackRange);
  EXPECT_EQ(slider.value(), 1000);
  EXPECT_EQ(Label(), QStringLiteral("100.0%"));

  // Every backend fails: each is tried once, in order, and the range stays.
  control.UseBackends({desktop.Backend("pulseaudio"), desktop.Backend("alsa")});
  EXPECT_STREQ(control.backendName(), "pulseaudio");
  // The failure closes this backend and opens the next one within the wait in Fail, so the name
  // has already changed on the following line.
  desktop.Fail();
  EXPECT_STREQ(control.backendName(), "alsa");
  desktop.Fail();
  EXPECT_EQ(control.backendName(), nullptr);
  EXPECT_EQ(desktop.opened, (std::vector<std::string>{"pulseaudio", "alsa"}));
  EXPECT_EQ(desktop.closed, 2);
  EXPECT_FALSE(control.onDesktop());
  EXPECT_EQ(slider.maximum(), MasterVolumeSlider::kFallbackRange);

  // The label is position ÷ 10; nothing is sent anywhere.
  for (auto [position, text] :
       std::vector<std::pair<int, const char*>>{{333, "33.3%"}, {5, "0.5%"}, {0, "0.0%"}}) {
    slider.setValue(position);
    EXPECT_EQ(Label(), QString::fromUtf8(text)) << position;
  }
  // Even with a track playing, the position just set has no backend to go to.
  control.Tick(true);
  EXPECT_TRUE(desktop.requests.empty());
}

TEST_F(MasterVolumeSliderTest, TheFirstBackendThatAnswersTakesTheSlider) {
  control.UseBackends({desktop.Backend("pulseaudio"), desktop.Backend("alsa")});
  desktop.Fail();
  // These are the events of the second backend, as it was opened last. It takes the slider only
  // with this first report; being opened is not enough.
  desktop.Report(0.42, 0);
  EXPECT_TRUE(control.onDesktop());
  EXPECT_STREQ(control.backendName(), "alsa");
  EXPECT_EQ(slider.maximum(), MasterVolumeSlider::kDesktopRange);
  // 0.42 lands on 42000, so full volume is position 100000.
  EXPECT_EQ(slider.value(), 42000);
  EXPECT_EQ(Label(), QStringLiteral("42.0%")) << "position ÷ 1000";
  slider.setValue(7);
  // 7 ÷ 1000 is 0.007, which one decimal shows as 0.0.
  EXPECT_EQ(Label(), QStringLiteral("0.0%"));
}

TEST_F(MasterVolumeSliderTest, TheUsersPositionGoesToTheDesktopWhileATrackPlays) {
  control.UseBackends({desktop.Backend("pulseaudio")});
  // The report moves the slider to 50000 from the program. The tick must tell this from a move by
  // the user, or each volume of the desktop would be echoed to it.
  desktop.Report(0.5, 0);
  control.Tick(true);
  EXPECT_TRUE(desktop.requests.empty()) << "the desktop's own volume is not sent back";

  slider.setValue(60000);
  control.Tick(false);
  EXPECT_TRUE(desktop.requests.empty()) << "nothing plays: the volume waits";
  EXPECT_EQ(label.text(), QStringLiteral("60.0%"));
  // The position kept back by the idle tick goes out now: 60000 ÷ 100000 = 0.6. The second tick
  // finds nothing new.
  control.Tick(true);
  control.Tick(true);
  EXPECT_EQ(desktop.requests, (std::vector<double>{0.6})) << "sent once";

  slider.setValue(65000);
  control.Tick(true);
  EXPECT_EQ(desktop.requests, (std::vector<double>{0.6, 0.65}));
}

TEST_F(MasterVolumeSliderTest, ChangesMadeElsewhereMoveTheSliderUnlessTheUserHoldsIt) {
  control.UseBackends({desktop.Backend("pulseaudio")});
  desktop.Report(0.3, 0);
  EXPECT_EQ(slider.value(), 30000);

  slider.setValue(70000);
  control.Tick(true);  // request 1
  // The second argument counts the requests that the report already reflects. Here it is 0 while
  // one request has been made, so 0.3 is the volume from before the request and would pull the
  // slider back.
  desktop.Report(0.3, 0);
  EXPECT_EQ(slider.value(), 70000) << "a report older than the request is stale";
  // A count of 1 covers the only request, so both reports are taken in turn: 70000, then 20000.
  desktop.Report(0.7, 1);
  desktop.Report(0.2, 1);
  EXPECT_EQ(slider.value(), 20000) << "the desktop's mixer moved it";
  control.Tick(true);
  EXPECT_EQ(desktop.requests.size(), 1u) << "and it is not sent back";

  slider.setSliderDown(true);
  slider.setValue(40000);
  // The count is current, so only the held handle keeps this report from moving the slider to
  // 90000.
  desktop.Report(0.9, 1);
  EXPECT_EQ(slider.value(), 40000) << "held by the user";
  control.Tick(true);
  EXPECT_EQ(desktop.requests.back(), 0.4) << "what the user holds wins";
  slider.setSliderDown(false);
  // The held position went out as request 2, so a report must now include 2 to be taken.
  desktop.Report(0.55, 2);
  EXPECT_EQ(slider.value(), 55000);
}

TEST_F(MasterVolumeSliderTest, ALostBackendFallsBackAndIsTriedAgain) {
  control.UseBackends({desktop.Backend("pulseaudio"), desktop.Backend("alsa")});
  desktop.Report(0.5, 0);
  ASSERT_TRUE(control.onDesktop());
  desktop.Fail();  // the server went away
  EXPECT_FALSE(control.onDesktop());
  EXPECT_EQ(slider.maximum(), MasterVolumeSlider::kFallbackRange);
  // 50000 of the desktop range is 50%, which is 500 where the label divides by 10.
  EXPECT_EQ(slider.value(), 500) << "the same percentage";
  EXPECT_EQ(Label(), QStringLiteral("50.0%"));

  // The test does nothing to cause the retry; the control opens a backend again by itself while
  // the event loop runs.
  EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.opened.size() == 2; }, 3000));
  EXPECT_EQ(desktop.opened.back(), "pulseaudio") << "the list starts over";
  desktop.Report(0.8, 0);
  EXPECT_TRUE(control.onDesktop());
  EXPECT_EQ(slider.value(), 80000);
}

TEST_F(MasterVolumeSliderTest, EventsOfAReplacedBackendAreDropped) {
  control.UseBackends({desktop.Backend("pulseaudio")});
  // The copy stands for a backend whose thread still calls after the control has dropped it.
  const platform::MasterVolumeEvents old = desktop.events;
  control.UseBackends({});
  old.changed(0.3, 0);
  old.unavailable();
  // Gives events that were posted time to arrive; without the wait the checks would pass before
  // anything could go wrong.
  QTest::qWait(5);
  EXPECT_FALSE(control.onDesktop());
  EXPECT_EQ(slider.value(), 1000);
}

// The window: the slider over a fake desktop while a generated track plays.
TEST(MainWindowMasterVolume, TheStatusTickDrivesTheDesktopVolume) {
  // Declared before root, so it is still there when root's control destroys its backend.
  FakeDesktop desktop;
  settings::SettingsRecord settings = settings::DefaultSettings();
  auto manual = std::make_unique<platform::ManualSoundDevice>();
  // Taken before the move: root owns the device from then on, but the object stays where it is and
  // the test needs its ring later.
  platform::ManualSoundDevice& device = *manual;
  app::PlayerRoot root(std::move(manual), u"", settings);
  CVeluneDlg& dialog = root.window();
  // Answers each message at once, so no box waits for a click.
  dialog.messagePresenter = [](std::u16string_view, std::u16string_view, engine::MessageButtons) {
    return engine::MessageAnswer::kOk;
  };
  root.masterVolume().UseBackends({desktop.Backend("pulseaudio")});
  auto* slider = qobject_cast<QSlider*>(dialog.control(1007));
  auto* label = qobject_cast<QLabel*>(dialog.control(1008));
  desktop.Report(0.25, 0);
  EXPECT_EQ(slider->value(), 25000);
  // Nobody calls Tick here. The window's own timer does, hence the waits with a limit in this
  // test.
  EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == QStringLiteral("25.0%"); }, 1000));

  // 88200 frames at 44100 Hz are two seconds, looped whole, so the track does not run out while
  // the test waits.
  const auto f = test::MakeOggFixture("master.ogg", 88200, 2, 44100, {"LOOPSTART=0", "LOOPLENGTH=88200"});
  root.dispatcher().DispatchPlayRequest(std::u16string(f.path.begin(), f.path.end()));
  ASSERT_EQ(dialog.engine().state.playing, 1);
  slider->setValue(80000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop.requests.empty(); }, 1000));
  // Just 0.8: the reported 0.25 was not sent back, although the track started after it.
  EXPECT_EQ(desktop.requests, (std::vector<double>{0.8}));
  EXPECT_EQ(label->text(), QStringLiteral("80.0%"));

  desktop.Report(0.1, 1);  // a media key on the desktop
  EXPECT_EQ(slider->value(), 10000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == QStringLiteral("10.0%"); }, 1000));
  EXPECT_EQ(desktop.requests.size(), 1u);

  // A tick that throws is abandoned; the ticks after it run as before.
  desktop.failNextSet = true;
  slider->setValue(50000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.requests.size() == 2; }, 1000));
  const QImage before = dialog.StatusImage();
  // The device plays on: the time shown moves.
  test::HearThroughRing(*device.ring(), dialog.engine().stream().wakeEvent, 44100 * 4, 16384);
  slider->setValue(60000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == QStringLiteral("60.0%"); }, 1000))
      << "the label follows the slider again";
  // The three requests are 0.8, the 0.5 that threw, and 0.6.
  EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.requests.size() == 3; }, 1000));
  EXPECT_EQ(desktop.requests.back(), 0.6);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.StatusImage() != before; }, 1000))
      << "the status display moves on";
}

}  // namespace
}  // namespace miravo::ui
