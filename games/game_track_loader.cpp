/*
 * Turns a game kind and a request name into PCM in a MemoryTrack. Load enters the game's music
 * location and then splits: MP3 tracks go to a decoder of their own, and the other kinds are
 * opened by one of the Open helpers, which pair an open GameFile with the TrackLayout that
 * describes the sound in it. Opening reads only headers, index bytes and small side data;
 * LoadTrackLayout then works from that pair. A helper that fails at some step returns nullopt, and
 * Load leaves the track as it was. The row title can change between loads, so a mutex guards it.
 */
#include "games/game_track_loader.h"

#include <optional>
#include <utility>
#include <vector>

#include "games/adpcm_files.h"
#include "games/archive_index.h"
#include "games/game_file.h"
#include "games/game_mp3.h"
#include "games/loop_files.h"
#include "games/music_location.h"
#include "games/music_pak.h"
#include "games/side_file_loops.h"
#include "games/track_reading.h"
#include "games/wav_image.h"
#include "games/wav_tracks.h"
#include "platform/text_fields.h"

namespace miravo::games {
namespace {

using engine::DecodeProgress;
using engine::MemoryTrack;
namespace fs = std::filesystem;

// Hz. Load hands this on when the location leaves the rate to the data, and game 18's cut uses it
// when the layout holds no rate.
constexpr int32_t kDefaultRate = 44100;
// The most the loop text of "wav.dat" may hold.
constexpr uint64_t kSideFileLimit = 16u << 20;
// How much of an archive is read at first to walk its index. An index longer
// than that is read once more, as far as a walk may go.
constexpr uint64_t kFirstIndexRead = 64u << 10;

// The layout describes positions in this very file, so the two travel together: OpenWavDat may
// return a file other than the archive it began with.
struct OpenedTrack {
  GameFile file;
  TrackLayout layout;
};

// Names relative to the music folder pass through Resolve, so one that is rooted, leaves the
// installation folder or does not exist ends as nullopt, just like a file that fails to open.
std::optional<GameFile> OpenIn(const MusicLocation& location, std::u16string_view name) {
  const auto path = location.Resolve(name);
  if (!path) return std::nullopt;
  return GameFile::Open(*path);
}

// A loose WAV file: the 128-byte window, all of the data chunk.
std::optional<OpenedTrack> OpenLooseWav(const MusicLocation& location, std::u16string_view name, bool readRate) {
  auto file = OpenIn(location, name);
  if (!file) return std::nullopt;
  const auto head = file->Read(0, WindowReadBytes(kLooseWavWindowBytes));
  // Only the head is passed, with the real file size beside it, so the layout is worked out
  // without reading the sound.
  auto layout = WavPcmLayout(head, 0, file->size(), kLooseWavWindowBytes, readRate);
  if (!layout) return std::nullopt;
  return OpenedTrack{std::move(*file), *layout};
}

// Walks an archive's index: the first bytes of the archive, then, when the
// index goes on, all it may hold. A walk that still wants more was cut by a
// short read (the file shrank, or an error): no more bytes will come.
ArchiveWalk WalkIndexOf(const GameFile& archive, uint64_t indexStart,
                        const std::function<bool(const ArchiveIndexRecord&)>& matches) {
  // Where the longest index a walk accepts would end; the second read never goes beyond this.
  const uint64_t longest = indexStart + kMaxArchiveIndexRecords * kArchiveIndexRecordBytes;
  // The second pass walks from indexStart again, so `matches` may see the early records twice and
  // must not count or collect. The min keeps the first read within the longest index.
  for (const uint64_t bytes : {std::min(kFirstIndexRead, longest), longest}) {
    const auto prefix = archive.Read(0, bytes);
    ArchiveWalk walk = WalkArchiveIndex(prefix, archive.size(), indexStart, matches);
    if (walk.status != WalkStatus::kNeedMoreBytes) return walk;
  }
  return ArchiveWalk{};
}

// The matched entry of an archive of `format` as a layout.
std::optional<TrackLayout> EntryLayoutOf(const GameFile& archive, const ArchiveFormat& format,
                                         const ArchiveWalk& walk, size_t wavWindow) {
  if (walk.status != WalkStatus::kFound) return std::nullopt;
  const auto entry = EntryInArchive(walk.record, archive.size());
  if (!entry) return std::nullopt;
  // An entry shorter than the window is read only to its own end, so bytes of whatever follows it
  // in the archive never pass for its header.
  const auto head = archive.Read(entry->offset, std::min<uint64_t>(entry->bytes, WindowReadBytes(wavWindow)));
  return ArchiveEntryLayout(format, *entry, head, wavWindow);
}

std::optional<OpenedTrack> OpenDec(const MusicLocation& location, std::u16string_view name) {
  auto file = OpenIn(location, name);
  if (!file) return std::nullopt;
  // Taken before the return, because the braces there move the file out first and its size would
  // then be asked of a moved-from object. The layout rests on the size alone: no header is read,
  // so whatever file of that name opens counts as a track.
  const TrackLayout layout = DecFileLayout(file->size());
  return OpenedTrack{std::move(*file), layout};
}

std::optional<OpenedTrack> OpenDe2(const MusicLocation& location, std::u16string_view name) {
  auto file = OpenIn(location, name);
  if (!file) return std::nullopt;
  // Two steps: the start of the file tells where the embedded header lies, and only then can the
  // window at that offset be read.
  const auto headerOffset = ReadDe2HeaderOffset(file->Read(0, kDe2FileHeaderBytes));
  if (!headerOffset) return std::nullopt;
  const auto embedded = file->Read(*headerOffset, WindowReadBytes(kDe2WindowBytes));
  const auto layout = De2FileLayout(*headerOffset, embedded, file->size());
  if (!layout) return std::nullopt;
  return OpenedTrack{std::move(*file), *layout};
}

std::optional<OpenedTrack> OpenBgmArc(const MusicLocation& location, std::u16string_view request) {
  auto archive = GameFile::Open(location.archiveFile);
  if (!archive) return std::nullopt;
  // The format read from these first bytes also says where the index starts, so it has to be known
  // before the walk.
  const auto format = ReadBgmArcFormat(archive->Read(0, 5));
  if (!format) return std::nullopt;
  const ArchiveWalk walk = WalkIndexOf(*archive, format->indexStart, [request](const ArchiveIndexRecord& record) {
    return BgmArcNameMatches(record, request);
  });
  const auto layout = EntryLayoutOf(*archive, *format, walk, kBgmArcWindowBytes);
  if (!layout) return std::nullopt;
  return OpenedTrack{std::move(*archive), *layout};
}

// The loop of a "wav.dat" track from the archive's entry "bgm"; no loop when
// there is none.
LoopPoints WavDatLoop(const GameFile& archive, const ArchiveFormat& format, std::u16string_view request) {
  const ArchiveWalk walk = WalkIndexOf(archive, format.indexStart,
                                       [](const ArchiveIndexRecord& record) { return record.name == u"bgm"; });
  if (walk.status != WalkStatus::kFound) return {};
  const auto entry = EntryInArchive(walk.record, archive.size());
  // An entry of exactly 16,777,216 bytes (16 << 20) still passes. The limit bounds how much memory
  // one index record can ask for; beyond it the track plays on without a loop instead of failing.
  if (!entry || entry->bytes > kSideFileLimit) return {};
  return ReadWavDatLoopText(archive.Read(entry->offset, entry->bytes), request);
}

std::optional<OpenedTrack> OpenWavDat(const MusicLocation& location, std::u16string_view request) {
  auto archive = GameFile::Open(location.archiveFile);
  if (!archive) return std::nullopt;
  const auto format = ReadWavDatFormat(archive->Read(0, 5));
  if (!format) return std::nullopt;
  // Read before the branch below, which may replace `archive`: the loop text is looked up in
  // "wav.dat" even for a track whose sound is in "data.dat".
  const LoopPoints loop = WavDatLoop(*archive, *format, request);

  std::u16string audioRequest(request);
  ArchiveFormat audioFormat = *format;
  if (WavDatTrackInDataDat(request)) {
    auto dataDat = OpenIn(location, u"Plugins\\data.dat");
    if (!dataDat) return std::nullopt;
    // File, name and format change together, since the walk below uses all three. The new name
    // keeps the first five characters of the request: "abcdefg" would become "abcde(data.dat)".
    archive = std::move(dataDat);
    audioRequest = std::u16string(request.substr(0, 5)) + u"(data.dat)";
    audioFormat = kDataDatFormat;
  }
  const ArchiveWalk walk = WalkIndexOf(*archive, audioFormat.indexStart, [&](const ArchiveIndexRecord& record) {
    return WavDatNameMatches(record, audioRequest);
  });
  auto layout = EntryLayoutOf(*archive, audioFormat, walk, kWavDatWindowBytes);
  if (!layout) return std::nullopt;
  // The text of "wav.dat" decides the loop, replacing whatever the entry's layout held.
  layout->loop = loop;
  return OpenedTrack{std::move(*archive), *layout};
}

std::optional<OpenedTrack> OpenMusicPak(const MusicLocation& location, std::u16string_view request) {
  auto pak = GameFile::Open(location.archiveFile);
  if (!pak) return std::nullopt;
  // As WalkIndexOf, from the end of the file.
  PakWalk walk;
  for (const uint64_t bytes : {std::min(kFirstIndexRead, kMaxPakTailBytes), kMaxPakTailBytes}) {
    walk = WalkPakIndex(pak->ReadTail(bytes), pak->size(), request);
    if (walk.status != WalkStatus::kNeedMoreBytes) break;
  }
  // A walk that still wants bytes after the longer read leaves the loop as kNeedMoreBytes and is
  // turned away here too.
  if (walk.status != WalkStatus::kFound) return std::nullopt;
  const auto head = pak->Read(walk.record.offset, std::min<uint64_t>(walk.record.size, 8));
  const auto layout = PakEntryLayout(walk.record, pak->size(), head);
  if (!layout) return std::nullopt;
  return OpenedTrack{std::move(*pak), *layout};
}

// Games 18 and 20: the loop trailer at the end of the file that was read.
LoopPoints TrailerLoopOf(const GameFile& file, const TrackLayout& layout, std::u16string_view key) {
  LoopPoints loop = ReadWavTrailer(file.ReadTail(kWavTrailerBytes));
  // 16-bit stereo takes 4 bytes a frame, so 400,000 bytes are 100,000 frames.
  const int32_t frames = layout.totalBytes / 4;
  // Replaces the length but keeps the trailer's start. It comes before SettleTrailerLoop, so a
  // negative start still turns into a loop of the whole track from 0.
  if (key == kEd5WholeLoopKey) loop.length = frames;
  return SettleTrailerLoop(loop, frames);
}

std::optional<OpenedTrack> OpenEd3(const MusicLocation& location, std::u16string_view request,
                                   std::u16string_view title) {
  const std::u16string_view key = FileKey(request);
  std::optional<OpenedTrack> opened;
  // The fallback is tried only when the WAV itself does not open. A WAV that opens but has no
  // readable header gives no track, and the fallback is not consulted.
  if (auto file = OpenIn(location, request)) {
    const auto head = file->Read(0, WindowReadBytes(kLooseWavWindowBytes));
    if (auto layout = WavPcmLayout(head, 0, file->size(), kLooseWavWindowBytes, true)) {
      opened = OpenedTrack{std::move(*file), *layout};
    }
  } else if (const auto fallback = Ed3FallbackFile(key)) {
    if (auto dat = OpenIn(location, *fallback)) {
      if (auto layout = FixedWavLayout(dat->Read(0, kFixedWavHeaderBytes), dat->size())) {
        opened = OpenedTrack{std::move(*dat), *layout};
      }
    }
  }
  if (!opened) return std::nullopt;
  // One file holds two rows under this key, and the title picks the part to keep.
  if (key == kEd3TwoRowKey) {
    opened->layout = CutEd3TwoRowTrack(opened->layout, title, opened->layout.rate.value_or(kDefaultRate));
  }
  // Must follow the cut: the frame count that settles the loop has to come from the layout the cut
  // returned, not from the whole file.
  opened->layout.loop = TrailerLoopOf(opened->file, opened->layout, key);
  return opened;
}

std::optional<OpenedTrack> OpenEd4(const MusicLocation& location, std::u16string_view request) {
  std::u16string name(request);
  // A request that already ends in ".wav", in either case, is taken as a file name and gets no
  // suffix.
  if (!EndsWithIgnoringCase(name, u".wav")) name += location.nameSuffix;
  auto opened = OpenLooseWav(location, name, true);
  if (!opened) return std::nullopt;
  // Built from the finished file name, so the suffix carries over: a key "X" with the suffix
  // "DV.wav" opens "XDV.wav" and looks for "XDV.pos".
  opened->layout.loop = ReadPosFileIn(location, ReplaceExtension(name, u".pos"), PosRule::kStartEnd);
  return opened;
}

// Games 17, −12 and −14: the whole file loops, or plays once.
std::optional<OpenedTrack> OpenWholeLoopWav(const MusicLocation& location, std::u16string_view name,
                                            std::u16string_view fileName) {
  auto opened = OpenLooseWav(location, name, true);
  if (!opened) return std::nullopt;
  // `name` opened the file, but `fileName` decides the loop. They differ for game −14, where
  // `name` is San1TrackName of the request and `fileName` the request itself.
  opened->layout.loop = WholeFileLoop(fileName, opened->layout.totalBytes / 4);
  return opened;
}

void LoadMp3(const MusicLocation& location, engine::SourceKind kind, std::u16string_view name,
             std::u16string_view title, MemoryTrack& track, const DecodeProgress& progress) {
  const auto path = location.Resolve(name);
  if (!path) return;
  // The plan is made from the bare file name, so a folder in the request plays no part in it.
  DecodeGameMp3(*path, PlanMp3Track(kind, platform::AfterLastSeparator(name), title), track, progress);
}

}  // namespace

GameTrackLoader::GameTrackLoader(const settings::SettingsRecord& settings, platform::EnvironmentLookup env)
    : settings_(settings), env_(std::move(env)) {}

void GameTrackLoader::SetRowTitle(std::u16string title) {
  std::lock_guard<std::mutex> guard(titleLock_);
  rowTitle_ = std::move(title);
}

// Returns a copy made under the lock, so the loader thread never holds a reference into a string
// that SetRowTitle may replace.
std::u16string GameTrackLoader::RowTitle() const {
  std::lock_guard<std::mutex> guard(titleLock_);
  return rowTitle_;
}

namespace {

// The track of the PCM kinds as Load opens it: its file or archive entry and
// its layout. Nullopt for the MP3 kinds, which Load decodes on their own path.
std::optional<OpenedTrack> OpenPcmTrack(engine::SourceKind kind, const MusicLocation& location,
                                        const std::u16string& target, std::u16string_view title) {
  std::optional<OpenedTrack> opened;
  switch (kind) {
    case 10: opened = OpenDec(location, target); break;
    case 11:
    case 12:
    // No rate is read from the header: for these three games the chosen music folder sets it.
    case 13: opened = OpenLooseWav(location, target, false); break;
    case 14: opened = OpenWavDat(location, target); break;
    case 15: opened = OpenDe2(location, target); break;
    case 16: opened = OpenBgmArc(location, target); break;
    case 17:
    case -12: opened = OpenWholeLoopWav(location, target, target); break;
    case 18: opened = OpenEd3(location, target, title); break;
    case 19: opened = OpenEd4(location, target); break;
    case 20:
      opened = OpenLooseWav(location, target, true);
      if (opened) opened->layout.loop = TrailerLoopOf(opened->file, opened->layout, FileKey(target));
      break;
    case -13: opened = OpenMusicPak(location, target); break;
    case -14:
      // An MP3 request leaves `opened` empty; Load has already sent such a track to LoadMp3.
      if (!IsMp3Request(target)) opened = OpenWholeLoopWav(location, San1TrackName(target), target);
      break;
    default: break;
  }
  return opened;
}

// Game −14 has both MP3 and PCM tracks, so its kind alone does not settle the path and the request
// must be looked at.
bool IsMp3Track(engine::SourceKind kind, const std::u16string& target) {
  return kind == -11 || kind == -15 || (kind == -14 && IsMp3Request(target));
}

}  // namespace

bool TrackOpens(engine::SourceKind kind, const MusicLocation& location, const std::u16string& target,
                std::u16string_view title) {
  // Uses the same opener as Load, so both agree on which PCM tracks can be opened. The opened file
  // is dropped at the end of this statement.
  return IsMp3Track(kind, target) || OpenPcmTrack(kind, location, target, title).has_value();
}

void GameTrackLoader::Load(engine::SourceKind kind, const std::u16string& target, MemoryTrack& track,
                           const DecodeProgress& progress) const {
  // Entered anew for each track, so a changed folder setting takes effect with the next load.
  const auto location = EnterMusicLocation(kind, settings_, env_);
  if (!location) return;
  const int32_t defaultRate = location->rate != kRateFromData ? location->rate : kDefaultRate;
  if (IsMp3Track(kind, target)) {
    LoadMp3(*location, kind, kind == -14 ? San1TrackName(target) : target, RowTitle(), track, progress);
    return;
  }
  // The title is a temporary that lives until the end of this statement, so the result must not
  // keep a view of it.
  const std::optional<OpenedTrack> opened = OpenPcmTrack(kind, *location, target, RowTitle());
  if (!opened) return;
  LoadTrackLayout(opened->file, opened->layout, defaultRate, track, progress);
}

std::function<void(engine::SourceKind, const std::u16string&, MemoryTrack&, const DecodeProgress&)>
GameTrackLoader::AsSeam() const {
  return [this](engine::SourceKind kind, const std::u16string& target, MemoryTrack& track,
                const DecodeProgress& progress) { Load(kind, target, track, progress); };
}

}  // namespace miravo::games
