// miravo FILE.ogg: plays an Ogg Vorbis file with its loop through the engine
// until the main window takes this program's place.
//
// Keys: space pause/resume, f fade out, r replay, Left/Right seek 10 s,
// Up/Down stream volume, q quit.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/terminal_window.h"
#include "engine/playback_control.h"
#include "platform/sdl_sound_device.h"
#include "platform/utf.h"

namespace {

using namespace miravo;

// Raw keys while the player runs; the terminal is restored on exit.
class RawTerminal {
 public:
  RawTerminal() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    // Without ICANON a key arrives before Enter is pressed, and without ECHO it does not print
    // into the status line.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at zero, read returns at once even when no byte is waiting; the waiting is left to
    // poll in ReadKey.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  bool active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};

// One key, or 0 when none came within `timeoutMs`. Arrow keys come back as
// 'U', 'D', 'R', 'L'.
int ReadKey(int timeoutMs) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return 0;
  char buf[8];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) return 0;
  // An arrow key arrives as three bytes, ESC [ and a letter. Another sequence of that form gives
  // 0, while a lone ESC comes back as 27 and matches no command.
  if (n >= 3 && buf[0] == 27 && buf[1] == '[') {
    switch (buf[2]) {
      case 'A': return 'U';
      case 'B': return 'D';
      case 'C': return 'R';
      case 'D': return 'L';
    }
    return 0;
  }
  return buf[0];
}

// Whole seconds only, with minutes not wrapped into hours: 5,733,000 frames at 44,100 are 130 s,
// shown as 02:10. A rate of 0 gives 00:00 instead of a division by zero.
std::string Clock(int64_t frames, int rate) {
  const int64_t s = rate > 0 ? frames / rate : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(s / 60),
                static_cast<long long>(s % 60));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: miravo FILE.ogg\n");
    return 2;
  }
  const std::u16string target = platform::Utf8ToUtf16(argv[1]);
  const bool isOgg = target.ends_with(u".ogg") || target.ends_with(u".OGG");

  // Declared before the player, which is built on both: locals are destroyed in reverse order, so
  // the stream can still close the device.
  app::TerminalWindow window;
  platform::SdlSoundDevice device;
  engine::PlaybackEngine player(device, window);
  // An empty string means success. A failure is only shown; CreateStream tries again when the
  // device is not open or the track has another rate.
  const std::u16string failure = player.stream().OpenAudioDevice(44100);
  if (!failure.empty()) window.ShowMessage(failure, u"Miravo", engine::MessageButtons::kOk);
  if (!isOgg) {
    std::fprintf(stderr, "miravo: only Ogg Vorbis files play in this build\n");
    return 1;
  }

  auto& state = player.state;
  state.PlayTarget = target;
  state.RequestedKind = engine::kind::kOggFile;
  player.StartPlayback();
  if (state.playing == 0) {
    std::fprintf(stderr, "miravo: %s: %s\n", argv[1], platform::Utf16ToUtf8(state.PlayTitle).c_str());
    return 1;
  }
  const std::string title = state.TagTitle.empty() ? std::string(argv[1])
                                                   : platform::Utf16ToUtf8(state.TagTitle);
  std::fprintf(stderr, "%s\n[space] pause  [f] fade out  [r] replay  [<-/->] seek  [up/down] volume  [q] quit\n",
               title.c_str());

  RawTerminal terminal;
  auto lastEndCheck = std::chrono::steady_clock::now();
  for (;;) {
    const int key = ReadKey(17);
    if (key == 'q' || key == 'Q') break;
    if (key == ' ') player.TogglePause();
    if (key == 'f') player.FadeOut();
    if (key == 'r') player.Replay();
    if (key == 'R') player.SeekBy(+1);
    if (key == 'L') player.SeekBy(-1);
    if (key == 'U') window.NudgeVolume(+5);
    if (key == 'D') window.NudgeVolume(-5);
    window.PumpMessages();
    player.StatusTick();
    // With turns of 17 ms and no keys this comes due about every sixth turn (6 × 17 = 102 ms). The
    // window's SetEndOfTrackTimer does nothing, so the check is made here.
    if (std::chrono::steady_clock::now() - lastEndCheck > std::chrono::milliseconds(100)) {
      player.CheckEndOfTrack();
      lastEndCheck = std::chrono::steady_clock::now();
    }
    // A seek bar in words: the position follows the engine.
    window.SetSeekPosition(static_cast<int32_t>(state.position.load()), false);
    // The carriage return rewrites the same line, and the trailing spaces cover the end of a
    // longer previous text.
    std::fprintf(stderr, "\r%s / %s  loop %d  vol %s  %s   ",
                 Clock(state.position, state.rate).c_str(),
                 Clock(window.seekMax(), state.rate).c_str(), state.loopCount.load(),
                 platform::Utf16ToUtf8(window.volumeLabel()).c_str(),
                 player.paused() ? platform::Utf16ToUtf8(window.pauseCaption()).c_str() : "");
    // A pause in mid-track keeps the loop running; it ends when playing is 0, or when paused with
    // no track in progress.
    const bool ended = state.playing == 0 || (player.paused() && state.trackInProgress == 0);
    if (ended) break;
  }
  std::fprintf(stderr, "\n");
  player.StopPlayback();
  return 0;
}
