#include "app/velune_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "app/player_root.h"
#include "platform/game_path.h"
#include "platform/instance_channel.h"
#include "platform/sdl_sound_device.h"
#include "settings/settings_record.h"
#include "ui/qt_text.h"
#include "ui/velune_dlg.h"

namespace miravo::app {

namespace {

constexpr char kUsage[] =
    "usage: miravo [FILE | *1 ... *6]\n"
    "\n"
    "Plays FILE, or hands FILE or a command to the Miravo that already runs\n"
    "for this user. FILE is an Ogg Vorbis file (.ogg, .OGG) or an MPEG audio\n"
    "file (.mp3, .mp2, .mp1, .rmp, or the same in capitals).\n"
    "\n"
    "  *1  play the current track again from its beginning\n"
    "  *2  pause, or resume when paused\n"
    "  *3  stop\n"
    "  *4  show or hide the playlist window\n"
    "  *5  open the rendering settings\n"
    "  *6  open the folder settings\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

using ui::Q;

class DialogPrompter : public settings::SettingsPrompter {
 public:
  bool AskYesNo(std::u16string_view text, std::u16string_view caption) override {
    return QMessageBox::question(nullptr, Q(caption), Q(text)) == QMessageBox::Yes;
  }
  void ShowMessage(std::u16string_view text, std::u16string_view caption) override {
    QMessageBox::information(nullptr, Q(caption), Q(text));
  }
};

// SIGTERM and SIGINT close the main window as its exit button does; the
// handler only writes a byte that the UI thread reads.
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &byte, 1);
}

bool InstallTerminationHandlers() {
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

int CVeluneApp::Run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("miravo %s\n", MIRAVO_VERSION);
    return 0;
  }
  const std::u16string commandLine = CommandLineText(argc, argv);

  // One instance per user: a second start hands its command line over and ends.
  const auto runtime = platform::UserRuntimeFolder(
      std::getenv("XDG_RUNTIME_DIR"));  // NOLINT(concurrency-mt-unsafe): read before any other thread starts
  if (!runtime) return -1;
  bool taken = false;
  auto instance = platform::InstanceServer::Claim(*runtime, kInstanceName, &taken);
  if (!instance) {
    if (!taken) return -1;
    if (!commandLine.empty()) platform::HandToRunningInstance(*runtime, kInstanceName, commandLine);
    return 0;
  }

  if (const auto problem = platform::WinePrefixProblem(platform::ProcessEnvironment()))
    std::fprintf(stderr, "miravo: %s\n", problem->c_str());

  // The status panel is a small image sent to the X server 60 times a
  // second. Through shared memory, Qt waits for the server before it paints
  // into that memory again, a round trip and two thread wake-ups per frame;
  // sending the few changed rectangles over the socket costs less. Read once
  // when the connection opens; a user's own setting is kept, and programs
  // started later do not inherit ours.
  const bool sharedMemoryChosen = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
  if (!sharedMemoryChosen) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication qt(argc, argv);
  if (!sharedMemoryChosen) qunsetenv("QT_XCB_NO_MITSHM");
  const std::filesystem::path programFolder = settings::ProgramFolder();
  settings::SettingsRecord settings = settings::DefaultSettings();
  DialogPrompter prompter;
  const bool ctrlHeld = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
  if (settings::StartUpSettings(programFolder, ctrlHeld, prompter, settings) ==
      settings::SettingsStartup::kExitAfterConversion) {
    return 0;
  }

  PlayerRoot player(
      std::make_unique<platform::SdlSoundDevice>(), commandLine, settings,
      [&] { settings::SaveSettings(programFolder, settings); }, programFolder);
  ui::CVeluneDlg& dialog = player.window();
  PlayRequestDispatcher& dispatcher = player.dispatcher();

  // A second start's messages arrive on the UI thread; a play request is
  // posted so that the sender is already gone when the file starts. Peers
  // are read without blocking; the timer cuts off one that stays silent.
  QSocketNotifier handOver(instance->fd(), QSocketNotifier::Read);
  QTimer peerDeadline;
  peerDeadline.setSingleShot(true);
  const auto serve = [&] {
    instance->Serve([&](platform::InstanceMessage kind, const std::u16string& text) {
      if (kind == platform::InstanceMessage::kCommandLine) {
        dispatcher.OnCopyData(text);
      } else {
        QTimer::singleShot(0, &dialog, [&dispatcher] { dispatcher.OnPlayRequest(); });
      }
    });
    if (const auto next = instance->NextDeadline()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
      peerDeadline.start(std::max<int>(0, static_cast<int>(wait.count())));
    } else {
      peerDeadline.stop();
    }
  };
  QObject::connect(&handOver, &QSocketNotifier::activated, &dialog, serve);
  QObject::connect(&peerDeadline, &QTimer::timeout, &dialog, serve);

  std::unique_ptr<QSocketNotifier> termination;
  if (InstallTerminationHandlers()) {
    termination = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(termination.get(), &QSocketNotifier::activated, &dialog, [&dialog] {
      char drain[16];
      while (read(g_signalPipe[0], drain, sizeof drain) > 0) {
      }
      dialog.done(QDialog::Accepted);
    });
  }

  dialog.exec();

  // The window has copied its state into the record as it closed.
  settings::SaveSettings(programFolder, settings);
  return 0;
}

}  // namespace miravo::app
