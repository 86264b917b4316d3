/*
 * Carries out one parsed command line: it lists a game's songs, passes a whole soundtrack on to
 * RunExport, prints a track's facts or renders the track to a WAV file. RunRenderJob first
 * completes the settings record, because listing, export and track lookup all work from it. A
 * track comes from a game or straight from a file, and both ways fill the same renderer, whose
 * facts then shape the render plan, the loop chunk and the progress line. Failures become a
 * message on the error stream and an exit status.
 */
#include "tools/render/render_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/play_request.h"
#include "settings/settings_record.h"
#include "engine/playback_control.h"
#include "engine/track_render.h"
#include "engine/wav_file_writer.h"
#include "games/game_registry.h"
#include "games/game_track_loader.h"
#include "games/music_location.h"
#include "games/resolution_loops.h"
#include "games/title_file.h"
#include "games/row_track.h"
#include "games/track_resolution.h"
#include "platform/utf.h"
#include "platform/text_fields.h"
#include "tools/render/export_command.h"
#include "tools/render/json_text.h"
#include "tools/render/song_list.h"

namespace miravo::render {
namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;
using platform::Utf8ToUtf16KeepingBytes;

void Message(const RenderContext& context, const std::string& text) {
  std::fprintf(context.err, "miravo-render: %s\n", text.c_str());
}

std::string FileNameOf(const std::string& path) { return std::string(platform::AfterLastSeparator(path)); }

// Why `path` cannot be read at all, in words of this tool; nothing when it
// opens for reading.
std::optional<std::string> UnreadableFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // ENOTDIR arises when a path runs through a file, as in "song.ogg/x", so it too means that
    // nothing is there.
    if (errno == ENOENT || errno == ENOTDIR) return "no such file";
    return std::string("cannot read: ") + std::generic_category().message(errno);
  }
  // Needs its own test, because opening a folder read-only succeeds.
  if (S_ISDIR(info.st_mode)) return "a folder, not a file";
  // stat succeeds without permission to read the file, so only a real open shows that. The
  // descriptor is closed at once, as the renderer is given the path.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot read: ") + std::generic_category().message(errno);
  close(fd);
  return std::nullopt;
}

// Opens the file of `options.input`; an error text when it cannot be. The
// window's texts are not used here: a terminal is told what is wrong.
std::optional<std::string> OpenFile(const RenderOptions& options, engine::TrackRenderer& renderer,
                                    int32_t mp3Gain) {
  // The name alone decides the kind, before the disk is touched, so an unsuitable name is reported
  // as such even if no such file exists.
  const auto kind = app::BuiltInFileKind(Utf8ToUtf16KeepingBytes(options.input));
  if (!kind) return "not an Ogg Vorbis or MPEG audio file name (.ogg, .mp3, .mp2, .mp1, .rmp): " + options.input;
  // Checked ahead of the decoders, so their failure below can be put down to the file's content.
  if (const auto unreadable = UnreadableFile(options.input)) return *unreadable + ": " + options.input;
  if (*kind == engine::kind::kOggFile) {
    if (!renderer.OpenOgg(options.input)) return "not an Ogg Vorbis stream: " + options.input;
    return std::nullopt;
  }
  if (!renderer.OpenMpeg(options.input, mp3Gain)) return "not an MPEG audio stream: " + options.input;
  return std::nullopt;
}

// The game's folder of --folder in the record, as the settings would hold it.
void ApplyFolder(const RenderOptions& options, const games::GameInfo& info, settings::SettingsRecord& record) {
  if (!options.folder) return;
  std::string folder = *options.folder;
  // A path such as "C:\Games" is kept as typed; std::filesystem on Linux would take it for a
  // relative one and put the current folder in front. Given in /work/tools, "../games" becomes
  // "/work/games".
  const bool windowsPath = folder.size() >= 2 && folder[1] == ':';
  if (!windowsPath) folder = std::filesystem::absolute(folder).lexically_normal().string();
  // `folderField` is a pointer to member that selects this game's own folder within the record.
  settings::SetString(record.*info.folderField, Utf8ToUtf16(folder));
}

// The titles the player shows for `game`: its title file in the program folder.
games::TitleFile TitlesOf(const RenderContext& context, games::GameId game) {
  if (context.programFolder.empty()) return {};
  return games::ReadTitleFile(context.programFolder, game);
}

int PrintSongList(const RenderOptions& options, const RenderContext& context,
                  const settings::SettingsRecord& record) {
  const auto rows = ListSongRows(*options.game, record, context.env, TitlesOf(context, *options.game));
  const std::string text = options.json ? SongListJson(rows) : SongListText(rows);
  std::fputs(text.c_str(), context.out);
  return kExitOk;
}

// Progress on standard error once a render has run for a few seconds.
class ProgressLine {
 public:
  ProgressLine(std::FILE* err, bool quiet, int64_t plannedFrames, int rate)
      : err_(err), quiet_(quiet), planned_(plannedFrames), rate_(rate) {}

  void Update(int64_t frames) {
    if (quiet_) return;
    const auto now = Clock::now();
    // Nothing appears in the first two seconds, and after that at most one line every half second,
    // however often the renderer delivers.
    if (now - start_ < std::chrono::seconds(2) || now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    Print(frames);
  }
  void Finish(int64_t frames) {
    // Only a line that has been shown is completed and ended, so a short or quiet render prints
    // nothing here.
    if (shown_) {
      Print(frames);
      std::fputc('\n', err_);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Print(int64_t frames) {
    // A render that outruns its plan raises the total, so the percentage stops at 100. With 441000
    // of 1764000 frames at 44100 Hz the line reads 25%, 0:10 / 0:40.
    const int64_t planned = std::max<int64_t>(planned_, frames);
    const int percent = planned > 0 ? static_cast<int>(frames * 100 / planned) : 100;
    const int64_t seconds = rate_ > 0 ? frames / rate_ : 0;
    const int64_t total = rate_ > 0 ? planned / rate_ : 0;
    std::fprintf(err_, "\rmiravo-render: %3d%%  %lld:%02lld / %lld:%02lld", percent,
                 static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60),
                 static_cast<long long>(total / 60), static_cast<long long>(total % 60));
    std::fflush(err_);
    shown_ = true;
  }

  std::FILE* err_;
  bool quiet_;
  int64_t planned_;
  int rate_;
  Clock::time_point start_ = Clock::now();
  // Starts at the clock's epoch so that the half-second gap does not hold back the first line.
  Clock::time_point last_{};
  bool shown_ = false;
};

}  // namespace

int RunRenderJob(const RenderOptions& options, const RenderContext& context) {
  // An unknown number is turned away first, so from here on a given game has a non-null `info`.
  if (options.game && !games::FindGame(*options.game)) {
    Message(context, "unknown game number " + std::to_string(*options.game) + " (1 ... 20, -11 ... -15)");
    return kExitUsage;
  }
  settings::SettingsRecord record = settings::DefaultSettings();
  if (!context.programFolder.empty()) settings::LoadSettings(context.programFolder, record);
  const games::GameInfo* info = options.game ? games::FindGame(*options.game) : nullptr;
  // Comes after loading, so the folder from the command line wins over the stored one.
  if (info) ApplyFolder(options, *info, record);
  // Both modes return before an input or an output file is looked at; when both are set, listing
  // wins.
  if (options.list) return PrintSongList(options, context, record);
  if (options.all) return RunExport(options, context, record);

  // The title --info shows when the stream has none of its own.
  std::string shownTitle = options.rowTitle.value_or(options.game ? options.input : FileNameOf(options.input));
  // Stays empty for a plain file, and that later selects OpenFile over OpenGameTrack.
  std::optional<games::GameTrackToOpen> gameTrack;
  if (options.row) {
    games::ResolvedRow resolved =
        games::ResolveRow(*options.game, *options.row, TitlesOf(context, *options.game), record, context.env);
    if (!resolved.track) {
      Message(context, resolved.message);
      // main prints the usage text for kExitUsage, so that status is kept for a row that does not
      // exist; a row that has no track for another reason is a failure.
      return resolved.outcome == games::ResolvedRow::Outcome::kNoRow ? kExitUsage : kExitFailed;
    }
    gameTrack = std::move(resolved.track);
    shownTitle = Utf16ToUtf8(resolved.title);
  } else if (info) {
    // A game with an input name but no row: the game's rules open the track, and a title is passed
    // along only if one was given.
    gameTrack = games::GameTrackToOpen{Utf8ToUtf16(options.input), std::nullopt, std::nullopt};
    if (options.rowTitle) gameTrack->rowTitle = Utf8ToUtf16(*options.rowTitle);
  }

  engine::TrackRenderer renderer;
  // Each branch that sets `gameTrack` belongs to a given game, so `info` can be dereferenced here.
  const auto failure = gameTrack ? games::OpenGameTrack(*gameTrack, *info, record, context.env, renderer)
                                 : OpenFile(options, renderer, record.mp3Gain);
  if (failure) {
    Message(context, *failure);
    return kExitFailed;
  }

  const engine::TrackFacts& facts = renderer.facts();
  if (options.info) {
    std::string title = Utf16ToUtf8(facts.title);
    // The stream's own title comes first, then the one prepared above. JsonString adds the quotes,
    // which is why the format has none around the title.
    if (title.empty()) title = shownTitle;
    std::fprintf(
        context.out,
        "{\"rate\":%d,\"channels\":%d,\"loopStart\":%d,\"loopLength\":%d,\"totalFrames\":%lld,\"title\":%s}\n",
        facts.rate, facts.channels, facts.loopStart, facts.loopLength, static_cast<long long>(facts.totalFrames),
        JsonString(title).c_str());
    return kExitOk;
  }

  // --keep-loop: the track once, up to its loop end, and the loop as a chunk.
  const bool hasLoop = facts.loopLength > 0;
  // Keeping the loop overrides the loop count and the fade: one pass without a fade, since
  // repeating is left to whoever reads the chunk.
  const engine::RenderPlan plan =
      options.keepLoop ? engine::RenderPlan{1, false} : engine::RenderPlan{options.loops, options.fade};
  std::optional<engine::SampleLoop> sampleLoop;
  if (options.keepLoop && hasLoop) {
    // The end is the first frame after the loop: start 1000 and length 500 give 1500. Widening
    // before the addition keeps a large sum from overflowing.
    sampleLoop = engine::SampleLoop{facts.loopStart, int64_t{facts.loopStart} + facts.loopLength};
  }

  engine::WavFileWriter wav;
  // The output is begun only once the track is open, so a bad input leaves an existing file
  // untouched.
  if (!wav.Begin(options.output, engine::BuildStreamHeader(facts.channels, facts.rate))) {
    Message(context, wav.error());
    return kExitFailed;
  }
  ProgressLine progress(context.err, options.quiet, renderer.PlannedFrames(plan), facts.rate);
  // Samples take two bytes, so a stereo frame is 4 bytes and a block of 4096 bytes counts as 1024
  // frames.
  const int64_t frameBytes = int64_t{facts.channels} * 2;
  int64_t frames = 0;
  renderer.Render(plan, [&](std::span<const uint8_t> pcm) {
    if (!wav.Append(pcm)) return false;
    frames += static_cast<int64_t>(pcm.size()) / frameBytes;
    progress.Update(frames);
    return true;
  });
  // Ends the progress line first, so an error message below gets a line of its own.
  progress.Finish(frames);
  // A failed Append shows up here through the writer's error text. It is tested first, so Finish
  // runs only when the writing itself went well.
  if (!wav.error().empty() || !wav.Finish(sampleLoop)) {
    Message(context, wav.error());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace miravo::render
