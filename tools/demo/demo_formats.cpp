/*
 * Turns storage forms into plan entries: a builder records at once what the player should report
 * for a track (rate, loop, length) and queues a callback that composes, encodes and writes the
 * file later. Both halves use the same seed and TrackShape, so the loop stated in a tag, trailer
 * or list agrees with the planned one. Callbacks hold copies of what they need because they
 * outlive the builder call. Seeds are drawn from plan.game, and for bgm.arc and wav.dat from
 * plan.folder too, so these must be set first. AddMp3Track differs: it encodes while planning, as
 * its length follows from the encoded size.
 */
#include "tools/demo/demo_formats.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "games/catalog_loops.h"
#include "platform/utf.h"
#include "tools/demo/demo_files.h"
#include "tools/testdata/adp_encoder.h"
#include "tools/testdata/avi_writer.h"
#include "tools/testdata/bink_writer.h"
#include "tools/testdata/game_archive_writer.h"
#include "tools/testdata/game_wav_writer.h"
#include "tools/testdata/mp3_writer.h"
#include "tools/testdata/ms_adpcm_encoder.h"
#include "tools/testdata/ogg_writer.h"
#include "tools/testdata/tone.h"

namespace miravo::demo {
namespace fs = std::filesystem;
namespace {

using games::LoopPoints;

constexpr int kCdRate = 44100;
// Work per second of music, relative to composing it: what the scheduler of
// the whole library sorts by.
constexpr double kOggWork = 3.0;
constexpr double kMp3Work = 2.5;
constexpr double kAdpcmWork = 1.5;
constexpr double kPcmWork = 1.0;
// Bitrate of the short MP3 tracks.
constexpr int kMp3Kbps = 96;

// Rounds to the nearest frame instead of truncating, so a product that lands a hair below a whole
// number still gives it: 2.1 s at 44,100 Hz is 92,610 frames.
int64_t Frames(double seconds, int rate) { return std::llround(seconds * rate); }

// Counts the whole shape, tail included; it feeds the work estimates and not the planned lengths.
// The cast keeps the division from dropping fractions of a second.
double Seconds(const TrackShape& shape) { return static_cast<double>(shape.TotalFrames()) / shape.rate; }

// Narrows a count to the 32 bits of a loop point and throws instead of wrapping. The limit is
// about 13.5 hours at 44,100 Hz.
int32_t AsFrames(int64_t frames) {
  if (frames < 0 || frames > INT32_MAX) throw std::logic_error("a demo track is longer than a track can be");
  return static_cast<int32_t>(frames);
}

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

std::string Join(const std::string& dir, const std::u16string& name) {
  // An empty directory means the installation folder itself; adding the slash anyway would turn
  // the relative path into an absolute one.
  return dir.empty() ? Utf8(name) : dir + "/" + Utf8(name);
}

// The loop of a shape as the data will state it.
LoopPoints LoopOf(const TrackShape& shape) {
  if (!shape.looped) return {};
  // The second value is a length, not an end position, and the tail is not part of it. Writers of
  // formats that state an end add the two.
  return LoopPoints{AsFrames(shape.introFrames), AsFrames(shape.loopFrames)};
}

void AddTrack(InstallationPlan& plan, std::u16string request, std::u16string title, int rate, LoopPoints loop,
              int64_t frames) {
  // `frames` is the full length as the player will see it and is passed apart from the loop, since
  // a track may run on past its loop end.
  DemoTrack track;
  track.game = plan.game;
  track.request = std::move(request);
  track.title = std::move(title);
  track.rate = rate;
  track.loopStart = loop.start;
  track.loopLength = loop.length;
  track.frames = frames;
  plan.tracks.push_back(std::move(track));
}

void AddFile(InstallationPlan& plan, std::string path, double workSeconds,
             std::function<void(const fs::path&)> write) {
  // The callback is stored here, not run, so it must not refer to locals of the builder. Work of 0
  // marks files that cost next to nothing or whose content is already encoded.
  plan.files.push_back(PlannedFile{std::move(path), workSeconds, std::move(write)});
}

std::vector<uint8_t> Wav(const std::vector<int16_t>& pcm, int rate, std::vector<uint8_t> trailing = {}) {
  testdata::WavImageSpec image;
  image.rate = rate;
  image.trailing = std::move(trailing);
  return testdata::WavImage(pcm, image);
}

// What the chunked MS-ADPCM encoder makes of `frames` frames: blocks of
// 2,036 frames (2 in a 14-byte header, one per data byte), ten blocks to a
// chunk behind an 8-byte chunk header, a 44-byte WAV header before all with
// `waveHeader`. A last lone frame makes no block.
struct MsAdpcmSize {
  uint64_t codedBytes = 0;
  uint64_t decodedFrames = 0;
};

// Repeats the encoder's block layout by counting alone, so a length can be planned without
// composing or encoding. For 2,038 frames without a WAV header: the first block takes 8 + 14 +
// 2,034 bytes and the second 14 for its two frames, 2,070 bytes in all, with 2,038 frames decoded.
MsAdpcmSize SizeOfMsAdpcm(int64_t frames, bool waveHeader) {
  MsAdpcmSize size;
  size.codedBytes = waveHeader ? 44 : 0;
  const int64_t perBlock = static_cast<int64_t>(testdata::kMsAdpcmFramesPerBlock);
  int64_t block = 0;
  // A block needs two frames for its header, hence the + 2: with 2,037 frames the second block
  // would have one frame, so the loop stops and 2,036 are decoded.
  for (int64_t first = 0; first + 2 <= frames; first += perBlock, ++block) {
    // Blocks 0, 10, 20 and so on open a chunk, so 21 blocks carry three chunk headers.
    if (block % 10 == 0) size.codedBytes += 8;
    const int64_t count = std::min(perBlock, frames - first);
    size.codedBytes += 14 + static_cast<uint64_t>(count - 2);
    size.decodedFrames += static_cast<uint64_t>(count);
  }
  return size;
}

// Encodes with the second-order predictor, which suits these smooth tones
// and spares the per-block search; checks the size the plan relied on.
std::vector<uint8_t> EncodeMsAdpcm(const std::vector<int16_t>& pcm, bool waveHeader) {
  testdata::MsAdpcmStreamSpec coding;
  coding.waveHeader = waveHeader;
  coding.predictor = 1;
  auto stream = testdata::EncodeMsAdpcmStream(pcm, coding);
  // The samples are interleaved stereo, so half their number is the frame count. A mismatch means
  // the planned lengths no longer describe the files, and the write fails here instead of leaving
  // a track whose length disagrees with the plan.
  if (stream.bytes.size() != SizeOfMsAdpcm(static_cast<int64_t>(pcm.size() / 2), waveHeader).codedBytes) {
    throw std::logic_error("the MS-ADPCM encoder wrote another size than planned");
  }
  // A member of a local is not moved implicitly on return; without std::move the whole stream
  // would be copied.
  return std::move(stream.bytes);
}

// The length the player gives chunked MS-ADPCM of `shape` once it has
// decoded it: every frame the stream holds.
int64_t DecodedAdpcmFrames(const TrackShape& shape, bool waveHeader) {
  return static_cast<int64_t>(SizeOfMsAdpcm(shape.TotalFrames(), waveHeader).decodedFrames);
}

// The length the player gives an MP3 file of constant bitrate without a VBR
// header: its duration is bytes × 8 / bitrate, in whole milliseconds; frames
// = ⌊ms × rate / 1000⌋.
int64_t Mp3Frames(size_t bytes, int kbps, int rate) {
  const double seconds = static_cast<double>(bytes) * 8 / (kbps * 1000.0);
  // The fraction of a millisecond is dropped before the rate is applied, and that order affects
  // the result. 72,100 bytes at 96 kbit/s last 6.00833 s, which becomes 6,008 ms and then 264,952
  // frames at 44,100 Hz.
  const int64_t milliseconds = static_cast<int64_t>(seconds * 1000);
  return milliseconds * rate / 1000;
}

std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& pcm, int kbps) {
  // The bitrate is the one setting made here; the sample rate stays at the default of Mp3Encoding,
  // and both callers compose at kCdRate.
  testdata::Mp3Encoding encoding;
  encoding.bitrateKbps = kbps;
  auto stream = testdata::EncodeMp3(pcm, encoding);
  // An empty stream is how a failed encoding shows; throwing keeps an empty file out of the
  // installation.
  if (stream.bytes.empty()) throw std::runtime_error("the MP3 encoder refused the demo music");
  return std::move(stream.bytes);
}

std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  // The cast to unsigned keeps the bit pattern, and writing low byte first gives WAV order on any
  // host: -2 becomes FE FF.
  for (const int16_t s : samples) platform::AppendLittleEndian16(bytes, static_cast<uint16_t>(s));
  return bytes;
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// One entry of an indexed archive, planned.
struct PlannedEntry {
  // The name as stored in the archive, which can differ from the request the player uses. Seed and
  // shape stand in for the samples, so a plan stays small until its file is written.
  std::string name;
  uint32_t seed;
  TrackShape shape;
};

// The entries' files: WAV images or MS-ADPCM with its header.
std::vector<testdata::ArchiveEntrySpec> RenderEntries(const std::vector<PlannedEntry>& entries, bool wavImages) {
  std::vector<testdata::ArchiveEntrySpec> rendered;
  for (const PlannedEntry& entry : entries) {
    const auto pcm = ComposeTrack(entry.seed, entry.shape);
    // Entries keep the order of the plan. The MS-ADPCM form carries its own 44-byte WAV header, in
    // line with the `true` that EntryFrames passes.
    rendered.push_back({entry.name, wavImages ? Wav(pcm, entry.shape.rate) : EncodeMsAdpcm(pcm, true)});
  }
  return rendered;
}

double WorkOf(const std::vector<PlannedEntry>& entries, bool wavImages) {
  double seconds = 0;
  for (const PlannedEntry& entry : entries) seconds += Seconds(entry.shape);
  return seconds * (wavImages ? kPcmWork : kAdpcmWork);
}

// The length of an archive entry as the player reads it.
int64_t EntryFrames(const PlannedEntry& entry, bool wavImages) {
  // A WAV image keeps each composed frame, while MS-ADPCM may lose a lone last one, so the two
  // forms of one shape can differ by a frame.
  return wavImages ? entry.shape.TotalFrames() : DecodedAdpcmFrames(entry.shape, true);
}

}  // namespace

// Intro and loop vary independently, by the two lowest base-5 digits of the seed, which gives 25
// combinations. Seed 7 at 44,100 Hz: 7 % 5 = 2 gives an intro of 2.2 s or 97,020 frames, and 7 / 5
// = 1 a loop of 4.5 s or 198,450 frames. The intro is at least 2 s, so the loop start is never 0.
TrackShape StandardShape(uint32_t seed, int rate) {
  TrackShape shape;
  shape.rate = rate;
  shape.introFrames = Frames(2.0 + 0.1 * (seed % 5), rate);
  shape.loopFrames = Frames(4.0 + 0.5 * ((seed / 5) % 5), rate);
  shape.tailFrames = Frames(0.6, rate);
  return shape;
}

// Sets no intro and no tail, so LoopOf yields a start of 0 and the length of the whole file. The
// loop length follows the same seed rule as in StandardShape.
TrackShape WholeLoopShape(uint32_t seed, int rate) {
  TrackShape shape;
  shape.rate = rate;
  shape.loopFrames = Frames(4.0 + 0.5 * ((seed / 5) % 5), rate);
  return shape;
}

// The lengths are the same 2 + 4 + 2 s for any seed; the seed still matters to the callers, who
// compose and title the track by it.
TrackShape OnceShape(uint32_t, int rate) {
  TrackShape shape;
  shape.rate = rate;
  shape.introFrames = Frames(2.0, rate);
  shape.loopFrames = Frames(4.0, rate);
  shape.tailFrames = Frames(2.0, rate);
  shape.looped = false;
  return shape;
}

TrackShape CatalogShape(uint32_t seed, LoopPoints loop) {
  // Callers pass an empty LoopPoints when the catalog lookup finds nothing, and that case ends
  // here as a track that plays once.
  if (loop.length <= 0) return OnceShape(seed, kCdRate);
  TrackShape shape;
  shape.rate = kCdRate;
  shape.introFrames = loop.start;
  shape.loopFrames = loop.length;
  // The length estimates of MS-ADPCM fall short of the decoded length by
  // under 1 %; the tail covers that and is heard after the loop end.
  shape.tailFrames = Frames(2.0, kCdRate) + (int64_t{loop.start} + loop.length) / 100;
  return shape;
}

void AddOggTrack(InstallationPlan& plan, const std::string& dir, const std::u16string& fileName) {
  const uint32_t seed = SeedOf(plan.game, fileName);
  const TrackShape shape = StandardShape(seed, kCdRate);
  const LoopPoints loop = LoopOf(shape);
  const std::u16string title = DescribeTrack(seed);
  AddTrack(plan, fileName, title, shape.rate, loop, shape.TotalFrames());
  // Seed, shape, title and loop are copied into the callback, so the tags written later match the
  // track already planned.
  AddFile(plan, Join(dir, fileName), Seconds(shape) * kOggWork, [=](const fs::path& target) {
    testdata::OggSpec ogg;
    ogg.rate = shape.rate;
    ogg.quality = 0.3f;
    // The tags state start and length, not an end. With seed 7 they read LOOPSTART=97020 and
    // LOOPLENGTH=198450.
    ogg.comments = {"TITLE=" + Utf8(title), "ARTIST=Miravo demo library",
                    "LOOPSTART=" + std::to_string(loop.start), "LOOPLENGTH=" + std::to_string(loop.length)};
    const auto pcm = ComposeTrack(seed, shape);
    // This encoder writes to a path itself instead of returning bytes, so it is given the
    // temporary file's path. The inner lambda refers to `pcm` and `ogg` in place and must run
    // before this call returns.
    WriteThroughTemporary(
        target, [&](const fs::path& temporary) { return testdata::WriteOggVorbis(temporary.string(), pcm, ogg); });
  });
}

void AddMovie(InstallationPlan& plan, const std::string& path, int seconds, bool withSound) {
  AddFile(plan, path, 0, [=](const fs::path& target) {
    testdata::AviSpec avi;
    // The frame count is derived from the spec's own frame rate, so the movie lasts `seconds`
    // whatever that default is.
    avi.frames = seconds * avi.framesPerSecond;
    if (withSound) avi.pcm = testdata::Tone(660.0, static_cast<size_t>(seconds) * avi.rate, 2, avi.rate, 0.2);
    WriteFileAtomically(target, testdata::AviFile(avi));
  });
}

void AddBinkMovie(InstallationPlan& plan, const std::string& path, int seconds) {
  AddFile(plan, path, 0, [=](const fs::path& target) {
    testdata::BinkSpec bink;
    bink.frames = seconds * bink.framesPerSecond;
    bink.tracks = {{22050, 2}};
    WriteFileAtomically(target, testdata::BinkFile(bink));
  });
}

void AddPosWavTrack(InstallationPlan& plan, const std::string& dir, const std::u16string& request,
                    const std::u16string& wavName, const std::u16string& posName, int rate) {
  // The seed comes from the file name and not the request, because the two can differ: in game 19
  // the request is the bare key, while the file adds "DV".
  const uint32_t seed = SeedOf(plan.game, wavName);
  const TrackShape shape = StandardShape(seed, rate);
  const LoopPoints loop = LoopOf(shape);
  AddTrack(plan, request, DescribeTrack(seed), rate, loop, shape.TotalFrames());
  AddFile(plan, Join(dir, wavName), Seconds(shape) * kPcmWork,
          [=](const fs::path& target) { WriteFileAtomically(target, Wav(ComposeTrack(seed, shape), rate)); });
  AddFile(plan, Join(dir, posName), 0, [=](const fs::path& target) {
    // The .pos file holds two positions, so the loop length is turned into an end: 97,020 and
    // 295,470 for seed 7 at 44,100 Hz.
    WriteFileAtomically(target, testdata::PosFile(loop.start, loop.start + loop.length));
  });
}

// Works from milliseconds to frames, unlike the other builders, because the list states
// milliseconds and the plan must hold what the reader makes of them. `factor` is frames per
// millisecond and has to fit `rate`.
void AddLoopListTracks(InstallationPlan& plan, const std::string& dir, const std::string& listPath,
                       const std::vector<std::u16string>& keys, float factor, int rate) {
  // The list's own heading, in Japanese as the games write it.
  std::vector<std::string> lines = {"; ループ情報 (ミリ秒)"};
  for (const std::u16string& key : keys) {
    const uint32_t seed = SeedOf(plan.game, key);
    const int64_t startMs = 2000 + 100 * (seed % 5);
    const int64_t endMs = startMs + 4000 + int64_t{500} * ((seed / 5) % 5);
    // The reader's arithmetic: each product in single precision, truncated.
    const auto scaled = [factor](int64_t ms) {
      return static_cast<int64_t>(std::trunc(static_cast<double>(static_cast<float>(ms) * factor)));
    };
    TrackShape shape;
    shape.rate = rate;
    shape.introFrames = scaled(startMs);
    // Both ends are scaled and truncated before subtracting. Products of 10.6 and 25.4 become 10
    // and 25, a length of 15, whereas truncating their difference of 14.8 would give 14.
    shape.loopFrames = scaled(endMs) - shape.introFrames;
    shape.tailFrames = Frames(0.6, rate);
    lines.push_back(testdata::LoopListLine(Utf8(key), startMs, endMs));
    const std::u16string wavName = key + u".wav";
    AddTrack(plan, wavName, DescribeTrack(seed), rate, LoopOf(shape), shape.TotalFrames());
    AddFile(plan, Join(dir, wavName), Seconds(shape) * kPcmWork,
            [=](const fs::path& target) { WriteFileAtomically(target, Wav(ComposeTrack(seed, shape), rate)); });
  }
  // Has to follow the loop over the keys: the callback copies `lines` as they stand here, so a
  // line added later would not reach the file.
  AddFile(plan, listPath, 0,
          [lines](const fs::path& target) { WriteFileAtomically(target, testdata::LoopListFile(lines)); });
}

void AddTrailerWavTrack(InstallationPlan& plan, const std::string& path, const std::u16string& request, int rate,
                        TrailerLoop loopKind) {
  // Seeded by the request and not the path, since the audio may lie under an unrelated name, as
  // "ED3119DA.wav" does in "ED3_DT09.DAT".
  const uint32_t seed = SeedOf(plan.game, request);
  const bool whole = loopKind == TrailerLoop::kWholeFile;
  const TrackShape shape = whole ? WholeLoopShape(seed, rate) : StandardShape(seed, rate);
  const LoopPoints loop = LoopOf(shape);
  AddTrack(plan, request, DescribeTrack(seed), rate, loop, shape.TotalFrames());
  AddFile(plan, path, Seconds(shape) * kPcmWork, [=](const fs::path& target) {
    // For a whole-file loop the trailer and the plan differ on purpose: the file says 0 and 0,
    // while the planned loop runs from 0 over the full length, as the player will resolve it.
    const auto trailer =
        whole ? testdata::WavTrailer(0, 0) : testdata::WavTrailer(loop.start, loop.start + loop.length);
    WriteFileAtomically(target, Wav(ComposeTrack(seed, shape), rate, trailer));
  });
}

void AddWholeWavTrack(InstallationPlan& plan, const std::string& path, const std::u16string& request, int rate,
                      Playing playing) {
  const uint32_t seed = SeedOf(plan.game, request);
  const TrackShape shape = playing == Playing::kOnce ? OnceShape(seed, rate) : WholeLoopShape(seed, rate);
  // The WAV file is written without a trailer, so this loop exists in the plan alone and must
  // match what the player decides for the track by itself.
  const LoopPoints loop = playing == Playing::kOnce ? LoopPoints{} : LoopPoints{0, AsFrames(shape.TotalFrames())};
  AddTrack(plan, request, DescribeTrack(seed), rate, loop, shape.TotalFrames());
  AddFile(plan, path, Seconds(shape) * kPcmWork,
          [=](const fs::path& target) { WriteFileAtomically(target, Wav(ComposeTrack(seed, shape), rate)); });
}

void AddDecTrack(InstallationPlan& plan, const std::string& dir, int number) {
  char name[16];
  // Three digits with leading zeros: 3 gives "XANA003.dec". The buffer holds numbers of up to
  // seven digits, and snprintf cuts off anything longer.
  std::snprintf(name, sizeof name, "XANA%03d.dec", number);
  const std::u16string request = platform::Utf8ToUtf16(name);
  const uint32_t seed = SeedOf(plan.game, request);
  const LoopPoints loop = games::CatalogLoopOfRequest(plan.game, request).value_or(LoopPoints{});
  const TrackShape shape = CatalogShape(seed, loop);
  // The planned length is the decoded one, which can be a frame shorter than the shape; the loop
  // is unaffected because CatalogShape puts a long tail behind it.
  AddTrack(plan, request, DescribeTrack(seed), kCdRate, loop, DecodedAdpcmFrames(shape, true));
  AddFile(plan, Join(dir, request), Seconds(shape) * kAdpcmWork, [=](const fs::path& target) {
    WriteFileAtomically(target, EncodeMsAdpcm(ComposeTrack(seed, shape), true));
  });
}

void AddDe2Track(InstallationPlan& plan, const std::string& dir, const std::u16string& key,
                 uint32_t headerOffset) {
  const std::u16string request = key + u".de2";
  const uint32_t seed = SeedOf(plan.game, request);
  const LoopPoints loop = games::CatalogLoopOfRequest(plan.game, request).value_or(LoopPoints{});
  const TrackShape shape = CatalogShape(seed, loop);
  AddTrack(plan, request, DescribeTrack(seed), kCdRate, loop, DecodedAdpcmFrames(shape, false));
  AddFile(plan, Join(dir, request), Seconds(shape) * kAdpcmWork, [=](const fs::path& target) {
    const auto pcm = ComposeTrack(seed, shape);
    // The embedded header states the decoded length, as the game's files do.
    const auto decodedBytes = static_cast<uint32_t>(SizeOfMsAdpcm(shape.TotalFrames(), false).decodedFrames * 4);
    // A decoded frame is four bytes, 16 bits for each of two channels, so 2,036 decoded frames are
    // stated as 8,144 bytes. The stream is encoded without its own WAV header because De2File is
    // given what the embedded one needs.
    WriteFileAtomically(target, testdata::De2File(EncodeMsAdpcm(pcm, false), headerOffset, decodedBytes));
  });
}

void AddMp3Track(InstallationPlan& plan, const std::string& path, const std::u16string& request, Playing playing) {
  const uint32_t seed = SeedOf(plan.game, request);
  const TrackShape shape = playing == Playing::kOnce ? OnceShape(seed, kCdRate) : WholeLoopShape(seed, kCdRate);
  // Held by shared pointer because std::function copies its callable: copies of the plan then
  // share one encoded buffer instead of duplicating it.
  const auto bytes = std::make_shared<const std::vector<uint8_t>>(EncodeMp3(ComposeTrack(seed, shape), kMp3Kbps));
  const int64_t frames = Mp3Frames(bytes->size(), kMp3Kbps, kCdRate);
  // The loop covers the length computed from the file size, not the composed length, so that it
  // ends where the player thinks the file ends.
  const LoopPoints loop = playing == Playing::kOnce ? LoopPoints{} : LoopPoints{0, AsFrames(frames)};
  AddTrack(plan, request, DescribeTrack(seed), kCdRate, loop, frames);
  AddFile(plan, path, 0, [bytes](const fs::path& target) { WriteFileAtomically(target, *bytes); });
}

void AddBgmArc(InstallationPlan& plan, uint8_t version, const std::vector<std::string>& keys) {
  const bool wavImages = version == 1;
  std::vector<PlannedEntry> entries;
  for (const std::string& key : keys) {
    const std::u16string request = platform::Utf8ToUtf16(key) + u"(bgm.arc)";
    // The folder is part of the seed text, so two installations of one game do not draw their
    // seeds from the same text. The catalog lookup below uses the request alone, as loops do not
    // depend on the folder.
    const uint32_t seed = SeedOf(plan.game, plan.folder + request);
    const LoopPoints loop = games::CatalogLoopOfRequest(plan.game, request).value_or(LoopPoints{});
    entries.push_back({key, seed, CatalogShape(seed, loop)});
    AddTrack(plan, request, DescribeTrack(seed), kCdRate, loop, EntryFrames(entries.back(), wavImages));
  }
  AddFile(plan, "bgm.arc", WorkOf(entries, wavImages), [=](const fs::path& target) {
    // The second argument is the offset of the index, which goes with the version: 20 for version
    // 1, otherwise 32.
    WriteFileAtomically(target,
                        testdata::IndexedArchive(version, wavImages ? 20 : 32, RenderEntries(entries, wavImages)));
  });
}

void AddWavDat(InstallationPlan& plan, uint8_t version, const std::vector<std::string>& keys,
               const std::vector<std::string>& dataDatKeys) {
  const bool wavImages = version == 2;
  std::string loopText;
  // Plans one entry for either archive and, as a side effect, appends its row to `loopText`. Both
  // key lists must therefore pass through it before the wav.dat callback copies the text.
  const auto plan1 = [&](const std::string& key, bool inDataDat) {
    const std::u16string request = platform::Utf8ToUtf16(key) + u"(wav.dat)";
    const uint32_t seed = SeedOf(plan.game, plan.folder + request);
    PlannedEntry entry{key, seed, StandardShape(seed, kCdRate)};
    const LoopPoints loop = LoopOf(entry.shape);
    // A row holds key, start and end, not length: "bgm44,97020,295470;" for a seed with 2.2 s of
    // intro and 4.5 s of loop.
    loopText += key + "," + std::to_string(loop.start) + "," + std::to_string(loop.start + loop.length) + ";\r\n";
    // Entries of data.dat are MS-ADPCM whatever the version, so their length is never taken as
    // that of a WAV image.
    AddTrack(plan, request, DescribeTrack(seed), kCdRate, loop, EntryFrames(entry, wavImages && !inDataDat));
    return entry;
  };
  std::vector<PlannedEntry> entries;
  entries.reserve(keys.size());
  for (const std::string& key : keys) entries.push_back(plan1(key, false));
  std::vector<PlannedEntry> dataDatEntries;
  dataDatEntries.reserve(dataDatKeys.size());
  for (const std::string& key : dataDatKeys) dataDatEntries.push_back(plan1(key, true));

  AddFile(plan, "wav.dat", WorkOf(entries, wavImages), [=](const fs::path& target) {
    auto rendered = RenderEntries(entries, wavImages);
    // The loop text goes in as one more entry behind the audio, so the archive holds one entry
    // more than `keys`.
    rendered.push_back({"bgm", Text(loopText)});
    WriteFileAtomically(target, testdata::IndexedArchive(version, wavImages ? 32 : 44, rendered));
  });
  // Without keys for it, data.dat is not created at all. Its loops still live in the text inside
  // wav.dat, so the two files belong together.
  if (!dataDatEntries.empty()) {
    AddFile(plan, "Plugins/data.dat", WorkOf(dataDatEntries, false), [=](const fs::path& target) {
      WriteFileAtomically(target, testdata::IndexedArchive(0, 68, RenderEntries(dataDatEntries, false)));
    });
  }
}

void AddMusicPak(InstallationPlan& plan, const std::vector<std::string>& keys, int rate) {
  std::vector<PlannedEntry> entries;
  for (const std::string& key : keys) {
    const std::u16string request = platform::Utf8ToUtf16(key) + u".adp(music.pak)";
    const uint32_t seed = SeedOf(plan.game, request);
    // The stored name has an "m" in front that the request lacks: key "02" is stored as "m02.adp"
    // and requested as "02.adp(music.pak)".
    entries.push_back({"m" + key + ".adp", seed, WholeLoopShape(seed, rate)});
    const int64_t frames = entries.back().shape.TotalFrames();
    AddTrack(plan, request, DescribeTrack(seed), rate, LoopPoints{0, AsFrames(frames)}, frames);
  }
  AddFile(plan, "music.pak", WorkOf(entries, false), [=](const fs::path& target) {
    std::vector<testdata::PakEntrySpec> rendered;
    for (const PlannedEntry& entry : entries) {
      auto adp = testdata::EncodeAdp(ComposeTrack(entry.seed, entry.shape), rate);
      const auto frames = static_cast<uint64_t>(entry.shape.TotalFrames());
      // The player's buffer holds 6 bytes per entry byte: an entry packed
      // tighter than 1.5 : 1 would lose its end, so it is stored as literals.
      if (6 * adp.entry.size() < 4 * frames) adp.entry = testdata::LzCompress(adp.raw, true);
      rendered.push_back({entry.name, adp.entry, static_cast<uint32_t>(frames)});
    }
    WriteFileAtomically(target, testdata::MusicPak(rendered));
  });
}

void AddEd3TwoRowFile(InstallationPlan& plan, const std::string& dir) {
  constexpr int kRate = 22050;
  constexpr uint64_t kDataStart = 44;
  constexpr uint64_t kWhiteEnd = 28665004;
  constexpr uint64_t kOtherBegin = 28753204;
  constexpr uint64_t kOtherEnd = 39337204;
  const std::u16string request = u"ED3940DA.wav";
  const std::u16string whiteTitle = u"白き魔女ゲルド";
  const std::u16string otherTitle = u"もうひとつの英雄たちの物語";
  // Both rows share one request, so the title is added to the seed text to tell their music apart.
  const uint32_t whiteSeed = SeedOf(plan.game, request + whiteTitle);
  const uint32_t otherSeed = SeedOf(plan.game, request + otherTitle);
  // One trailer serves both rows: the same loop, counted from each row's start.
  TrackShape shape;
  shape.rate = kRate;
  shape.introFrames = Frames(2.0, kRate);
  shape.loopFrames = Frames(5.0, kRate);
  shape.tailFrames = Frames(0.6, kRate);
  const LoopPoints loop = LoopOf(shape);
  // The lengths follow from the byte offsets at four bytes per frame: 7,166,240 frames for the
  // first row and 2,646,000, exactly 120 s, for the second. Each row has just 7.6 s of composed
  // music, far less than its planned length.
  AddTrack(plan, request, whiteTitle, kRate, loop, (kWhiteEnd - kDataStart) / 4);
  AddTrack(plan, request, otherTitle, kRate, loop, (kOtherEnd - kOtherBegin) / 4);
  AddFile(plan, dir + "/ED3940DA.wav", 2 * Seconds(shape) * kPcmWork, [=](const fs::path& target) {
    testdata::WavImageSpec image;
    image.rate = kRate;
    // The data size is declared for the full span up to the end of the second row, though no
    // samples are passed; WavImage is used here for the header alone.
    image.declaredDataBytes = static_cast<uint32_t>(kOtherEnd - kDataStart);
    std::vector<uint8_t> header = testdata::WavImage({}, image);
    const auto trailer = testdata::WavTrailer(loop.start, loop.start + loop.length);
    const uint64_t size = kOtherEnd + trailer.size();
    // The RIFF size at offset 4 counts everything after the first eight bytes, trailer included.
    // It has to be patched before the header is moved into the pieces.
    testdata::PutLe32(header, 4, static_cast<uint32_t>(size - 8));
    std::vector<FilePiece> pieces;
    pieces.push_back({0, std::move(header)});
    pieces.push_back({kDataStart, PcmBytes(ComposeTrack(whiteSeed, shape))});
    // The first row's music ends 670,320 bytes after the data start, long before this offset, so
    // the pieces cannot overlap.
    pieces.push_back({kOtherBegin, PcmBytes(ComposeTrack(otherSeed, shape))});
    pieces.push_back({kOtherEnd, trailer});
    WriteFileAtomically(target, pieces, size);
  });
}

void AddSan2Theme(InstallationPlan& plan, const std::string& dir) {
  constexpr int64_t kJapaneseFrames = 9922500;
  // Converts a byte offset in decoded stereo PCM to frames: 9,966,600, one second of 44,100 frames
  // after the first version ends.
  constexpr int64_t kChineseStart = 39866400 / 4;
  constexpr int64_t kChineseFrames = 10892700;
  constexpr int kThemeKbps = 64;
  const std::u16string request = u"041music.mp3";
  const std::u16string japaneseTitle = u"主題曲：界線(日本語Ver)";
  const std::u16string chineseTitle = u"主題曲：界線(中国Ver)";
  const uint32_t japaneseSeed = SeedOf(plan.game, request + japaneseTitle);
  const uint32_t chineseSeed = SeedOf(plan.game, request + chineseTitle);
  AddTrack(plan, request, japaneseTitle, kCdRate, LoopPoints{0, kJapaneseFrames}, kJapaneseFrames);
  AddTrack(plan, request, chineseTitle, kCdRate, LoopPoints{0, kChineseFrames}, kChineseFrames);
  const double seconds = static_cast<double>(kChineseStart + kChineseFrames) / kCdRate;
  // Encoding can wait until the file is written, unlike in AddMp3Track, because the planned
  // lengths are fixed row lengths and do not depend on the encoded size.
  AddFile(plan, dir + "/041music.mp3", seconds * kMp3Work, [=](const fs::path& target) {
    // Each version is one long loop; a second of silence after each.
    std::vector<int16_t> pcm(static_cast<size_t>(kChineseStart + kChineseFrames + kCdRate) * 2, 0);
    // Composes straight into the shared buffer to avoid a second large copy. `at` counts frames
    // and is doubled for the interleaved samples; `at` + `frames` must stay within the buffer,
    // which is sized for the second version plus one second.
    const auto place = [&pcm](uint32_t seed, int64_t frames, int64_t at) {
      TrackShape shape;
      shape.rate = kCdRate;
      shape.loopFrames = frames;
      ComposeTrackInto(seed, shape, pcm.data() + at * 2);
    };
    place(japaneseSeed, kJapaneseFrames, 0);
    place(chineseSeed, kChineseFrames, kChineseStart);
    WriteFileAtomically(target, EncodeMp3(pcm, kThemeKbps));
  });
}

}  // namespace miravo::demo
