// The soundtrack's file writers, read back by other code than ours: libFLAC
// decodes the FLAC files sample for sample, libvorbisfile the Ogg files to
// their exact length and close to the signal, a chunk walker of its own the
// WAV files; the tags come back as written. Over all three formats: a file
// at the target stays unless replacing is allowed, an unfinished or failed
// write leaves nothing in the folder, and a full disk or a folder that
// cannot hold files makes the writer fail and say what, why and where.
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "soundtrack/audio_file_writer.h"
#include "tests/support/temp_dir.h"

namespace miravo::soundtrack {
namespace {

namespace fs = std::filesystem;

// Every case here starts from a computed vector of interleaved 16-bit samples. LittleEndian turns
// it into bytes, Write or the test body passes them to a writer through Begin, Append and Finish
// in that order, and the file lands in a temporary folder made for the test. DecodeFlac, DecodeOgg
// and ReadWav turn the file back into the same interleaved form, so input and output compare
// directly. FramesIn and CommentsIn pick the reader by format, which lets the parameterized suites
// run one body for several formats. Entries lists the folder afterwards, to show what a success or
// a failure left in it.
constexpr FileFormat kAllFormats[] = {FileFormat::kFlac, FileFormat::kOgg, FileFormat::kWav};

// ---- Signals and writing ---------------------------------------------------

// White noise over the whole 16-bit range, both extremes included: nothing
// for a lossless coder to lean on, and the values a wrong conversion breaks.
std::vector<int16_t> Noise(size_t frames, int channels, uint32_t seed) {
  // The caller's seed fixes the sequence, so a failing case fails again with the same samples.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
  for (int16_t& sample : samples) sample = static_cast<int16_t>(value(random));
  // One mono frame is a single sample and keeps its random value. In stereo the two extremes are
  // the left and right of the first frame, in mono the first two frames.
  if (samples.size() >= 2) {
    samples[0] = -32768;
    samples[1] = 32767;
  }
  return samples;
}

// A different tone on each channel (440 Hz left, 1250 Hz right), so a lost
// or swapped channel shows.
std::vector<int16_t> Tones(size_t frames, int channels, int rate) {
  std::vector<int16_t> samples;
  samples.reserve(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    // Time comes from the frame index, not from a running sum, so rounding does not build up over
    // a long tone.
    const double t = static_cast<double>(i) / rate;
    // The peaks, 12000 and 8000, stay well inside the 16-bit range, so the casts cannot overflow;
    // they only drop the fraction.
    samples.push_back(static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * t)));
    if (channels == 2) samples.push_back(static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 1250 * t)));
  }
  return samples;
}

// Splits each sample by shifting instead of copying memory, so the bytes come out low first
// whatever the host's byte order. The cast to unsigned comes first so that negative samples split
// by their bit pattern: -2 is 0xFFFE and becomes FE, FF.
std::vector<uint8_t> LittleEndian(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (int16_t sample : samples) {
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) & 0xFF));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
  }
  return bytes;
}

// The flags are reached in order, and a later one is true only if those before it are. The error
// is the writer's text when the attempt ended, so it goes with whichever step failed.
struct Outcome {
  bool begun = false, appended = false, finished = false;
  std::string error;
};

// Begin, the PCM in pieces of the given frame counts (the rest in one last
// piece), Finish: how far it got.
Outcome Write(FileFormat format, const EncoderSettings& settings, const fs::path& target, int rate, int channels,
              const TrackTags& tags, const std::vector<int16_t>& samples, const std::vector<size_t>& pieces = {}) {
  Outcome outcome;
  const std::unique_ptr<AudioFileWriter> writer = MakeAudioFileWriter(format, settings);
  const std::vector<uint8_t> pcm = LittleEndian(samples);
  const size_t frameBytes = 2 * static_cast<size_t>(channels);
  outcome.begun = writer->Begin(target, rate, channels, tags);
  // Starting from begun makes a failed Begin skip the loop, and the && below then skips Finish as
  // well. With no samples at all, the loop does not run and Finish follows Begin directly.
  outcome.appended = outcome.begun;
  size_t at = 0;
  for (size_t i = 0; outcome.appended && at < pcm.size(); ++i) {
    // Cuts fall on whole frames because piece sizes are multiplied by frameBytes, and min keeps a
    // piece from running past the end. For 20001 frames with pieces 1, 4095, 7 and 10000, the
    // first four calls take 14103 frames and a fifth takes the remaining 5898.
    const size_t bytes = i < pieces.size() ? std::min(pieces[i] * frameBytes, pcm.size() - at) : pcm.size() - at;
    outcome.appended = writer->Append(std::span(pcm).subspan(at, bytes));
    at += bytes;
  }
  outcome.finished = outcome.appended && writer->Finish();
  // Copied out here because the writer, and its error string with it, is destroyed on return.
  outcome.error = writer->error();
  return outcome;
}

// Directory iteration skips only "." and "..", so hidden temporary files are listed too, which the
// clean-up checks depend on. The order of iteration is unspecified, hence the sort before names
// are compared with a fixed list.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as an empty string, not as an error; ReadWav then reports it
// as not RIFF WAVE.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- Reading back ----------------------------------------------------------

struct Decoded {
  // Stays false on every early exit, so the other fields mean something only once this is true.
  bool ok = false;
  int channels = 0, rate = 0, bits = 0;
  // Set by DecodeFlac alone: the total the header claims, kept apart from the number of samples
  // that really came out.
  uint64_t streamInfoFrames = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Decodes the whole file through libFLAC's callbacks, which gather format and samples in one
// Decoded. It counts as good only if the stream was read to its end, no error was reported on the
// way and the checksum agrees.
Decoded DecodeFlac(const fs::path& path) {
  Decoded decoded;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  // libFLAC leaves this check off unless asked, and it has to be asked before the decoder is
  // initialized.
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  bool streamError = false;
  // The callbacks are plain C function pointers, so the lambdas can capture nothing and reach the
  // local state through this struct. It must outlive the decoder, which is deleted before the
  // function returns.
  struct Client {
    Decoded* decoded;
    bool* streamError;
  } client{&decoded, &streamError};
  auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                  void* data) {
    auto* out = static_cast<Client*>(data)->decoded;
    // libFLAC hands over one array per channel; taking channel after channel within each frame
    // restores the interleaved order of the input. The cast keeps 16 bits, so the samples are
    // faithful only for a 16-bit stream, which the FLAC test checks through bits.
    for (uint32_t i = 0; i < frame->header.blocksize; ++i) {
      for (uint32_t c = 0; c < frame->header.channels; ++c)
        out->samples.push_back(static_cast<int16_t>(buffer[c][i]));
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data) {
    // The block's data is a union, so the stream_info member may be read only for this type.
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto* out = static_cast<Client*>(data)->decoded;
    out->channels = static_cast<int>(block->data.stream_info.channels);
    out->rate = static_cast<int>(block->data.stream_info.sample_rate);
    out->bits = static_cast<int>(block->data.stream_info.bits_per_sample);
    out->streamInfoFrames = block->data.stream_info.total_samples;
  };
  // libFLAC can report damage here, find the next frame and still finish processing successfully.
  // Without this flag a file with a broken frame could pass as processed.
  auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    *static_cast<Client*>(data)->streamError = true;
  };
  if (FLAC__stream_decoder_init_file(decoder, path.c_str(), write, metadata, error, &client) ==
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder);
    // Finishing checks the MD5 of the decoded audio against STREAMINFO's.
    const bool md5Matches = FLAC__stream_decoder_finish(decoder);
    decoded.ok = processed && md5Matches && !streamError;
  }
  FLAC__stream_decoder_delete(decoder);
  return decoded;
}

// Decodes to interleaved 16-bit samples. If the file does not open, pcmTotal is left untouched, so
// a caller should give it a value no real file has.
Decoded DecodeOgg(const fs::path& path, int64_t* pcmTotal = nullptr) {
  Decoded decoded;
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return decoded;
  const vorbis_info* info = ov_info(&file, -1);
  decoded.channels = info->channels;
  decoded.rate = static_cast<int>(info->rate);
  // Vorbis stores no sample depth; 16 is simply what the two-byte words requested from ov_read
  // below amount to.
  decoded.bits = 16;
  if (pcmTotal) *pcmTotal = ov_pcm_total(&file, -1);
  char buffer[8192];
  int section = 0;
  long got;
  // A call may return less than the buffer holds, so reading goes on until the result is 0 at the
  // end of the stream or negative for an error. That last value decides ok below.
  while ((got = ov_read(&file, buffer, sizeof buffer, /*bigendianp=*/0, /*word=*/2, /*sgned=*/1, &section)) > 0) {
    for (long i = 0; i + 1 < got; i += 2) {
      // Each char becomes unsigned before the two are joined. Where char is signed, a low byte of
      // 0x80 or more would otherwise extend its sign over the high byte. The bytes 34, 12 give
      // 0x1234.
      decoded.samples.push_back(
          static_cast<int16_t>(static_cast<uint8_t>(buffer[i]) | static_cast<uint8_t>(buffer[i + 1]) << 8));
    }
  }
  decoded.ok = got == 0;
  ov_clear(&file);
  return decoded;
}

// A WAV file walked chunk by chunk: every chunk, and every INFO text, must
// end exactly where the next begins (sizes and padding right), the RIFF
// size must be the file's.
struct WavFile {
  std::string problem;  // empty when well-formed
  int format = 0, channels = 0, rate = 0, bits = 0;
  std::vector<int16_t> samples;
  std::optional<std::pair<uint32_t, uint32_t>> loop;  // start and last frame, as stored
  std::map<std::string, std::string> info;            // INFO id → text without its NUL
  // Kept apart from info, since a LIST chunk with no entries would leave info just as empty as no
  // LIST at all.
  bool hasList = false;
};

// Reads four bytes, lowest first: 24 08 00 00 is 0x0824, or 2084. There is no bounds check, so the
// caller must know that at + 4 lies within the string.
uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
                               static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint8_t>(s[at + 3]) << 24);
}
uint16_t Le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// Stops at the first thing that makes the walk impossible, but goes on after a fault inside a
// chunk. When several problems turn up, the last one found is the one reported, and the fields
// hold whatever was read by then.
WavFile ReadWav(const fs::path& path) {
  WavFile wav;
  const std::string bytes = Contents(path);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    wav.problem = "not RIFF WAVE";
    return wav;
  }
  // The stored size leaves out the 8 bytes of the RIFF id and of the size itself, so a file of 100
  // bytes must say 92.
  if (Le32(bytes, 4) + 8 != bytes.size()) {
    wav.problem =
        "RIFF size " + std::to_string(Le32(bytes, 4)) + " for " + std::to_string(bytes.size()) + " bytes";
    return wav;
  }
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = Le32(bytes, at + 4);
    const size_t body = at + 8;
    // Leaving here keeps at on the header of the chunk that claims too much, so it cannot equal
    // the file size and the check after the loop reports it.
    if (body + size > bytes.size()) break;
    // The reads below need these lengths: fmt is read up to byte 16, and a smpl chunk with one
    // loop is a 36-byte header plus a 24-byte loop record, 60 in all.
    if ((id == "fmt " && size < 16) || (id == "smpl" && size < 60)) {
      wav.problem = id + " too short";
    } else if (id == "fmt ") {
      wav.format = Le16(bytes, body);
      wav.channels = Le16(bytes, body + 2);
      wav.rate = static_cast<int>(Le32(bytes, body + 4));
      wav.bits = Le16(bytes, body + 14);
    } else if (id == "data") {
      for (size_t i = 0; i + 1 < size; i += 2) wav.samples.push_back(static_cast<int16_t>(Le16(bytes, body + i)));
    } else if (id == "smpl") {
      // The loop count is at byte 28. The first loop record starts at 36, with its start frame 8
      // bytes in, at 44, and its last frame at 48.
      if (Le32(bytes, body + 28) != 1) wav.problem = "smpl without exactly one loop";
      wav.loop = {Le32(bytes, body + 44), Le32(bytes, body + 48)};
    } else if (id == "LIST") {
      wav.hasList = true;
      if (bytes.compare(body, 4, "INFO") != 0) wav.problem = "LIST is not INFO";
      size_t entry = body + 4;
      while (entry + 8 <= body + size) {
        const uint32_t textSize = Le32(bytes, entry + 4);
        // An entry longer than its list ends the walk with entry short of the end, which the
        // comparison after this loop catches.
        if (entry + 8 + textSize > body + size) break;
        if (textSize == 0 || bytes[entry + 8 + textSize - 1] != '\0') wav.problem = "INFO text without its NUL";
        // The stored size counts the NUL, which is dropped here. A size of 0 is handled separately
        // because subtracting 1 from it would wrap around. A repeated id overwrites the earlier
        // text.
        wav.info[bytes.substr(entry, 4)] = bytes.substr(entry + 8, textSize ? textSize - 1 : 0);
        // Entries start on even offsets, but the pad byte is not counted in the size. "Ab" is
        // stored with size 3 and takes 8 + 3 + 1 = 12 bytes; "海" has size 4 and also takes 12,
        // with no pad.
        entry += 8 + textSize + (textSize & 1);
      }
      if (entry != body + size) wav.problem = "INFO entries overrun their LIST";
    }
    // Chunks follow the same even-offset rule. If an odd last chunk lacks its pad byte, at ends
    // one past the file size and the check below fails.
    at = body + size + (size & 1);
  }
  if (at != bytes.size())
    wav.problem = "chunks end at " + std::to_string(at) + " of " + std::to_string(bytes.size());
  return wav;
}

// The frames a file decodes to by its own format's reader; -1 when it does not.
int64_t FramesIn(FileFormat format, const fs::path& path) {
  if (format == FileFormat::kWav) {
    const WavFile wav = ReadWav(path);
    // The channel test also keeps the division from being by zero when a file has no fmt chunk.
    return wav.problem.empty() && wav.channels > 0 ? static_cast<int64_t>(wav.samples.size()) / wav.channels : -1;
  }
  const Decoded decoded = format == FileFormat::kFlac ? DecodeFlac(path) : DecodeOgg(path);
  return decoded.ok && decoded.channels > 0 ? static_cast<int64_t>(decoded.samples.size()) / decoded.channels : -1;
}

// The Vorbis comments as "NAME=value", sorted, the vendor string left out.
std::vector<std::string> CommentsIn(FileFormat format, const fs::path& path) {
  std::vector<std::string> comments;
  if (format == FileFormat::kFlac) {
    FLAC__StreamMetadata* tags = nullptr;
    // A marker string instead of an empty list: the case without tags expects no comments, and a
    // file without the block would otherwise pass it. The Ogg branch does the same for a file that
    // does not open.
    if (!FLAC__metadata_get_tags(path.c_str(), &tags)) return {"(no VORBIS_COMMENT block)"};
    const FLAC__StreamMetadata_VorbisComment& block = tags->data.vorbis_comment;
    for (uint32_t i = 0; i < block.num_comments; ++i) {
      // The length is taken from the block, not from a terminator. The strings are copied, so the
      // block can be freed right after the loop.
      comments.emplace_back(reinterpret_cast<const char*>(block.comments[i].entry), block.comments[i].length);
    }
    FLAC__metadata_object_delete(tags);
  } else {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return {"(not an Ogg Vorbis file)"};
    const vorbis_comment* block = ov_comment(&file, -1);
    for (int i = 0; i < block->comments; ++i) {
      comments.emplace_back(block->user_comments[i], static_cast<size_t>(block->comment_lengths[i]));
    }
    ov_clear(&file);
  }
  // The order in which a writer stores its comments is not part of what is tested; the expected
  // lists are sorted the same way.
  std::sort(comments.begin(), comments.end());
  return comments;
}

std::string FileName(FileFormat format) { return "song." + std::string(ExtensionOf(format)); }

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// which the bare extensions satisfy.
std::string FormatName(const ::testing::TestParamInfo<FileFormat>& info) {
  return std::string(ExtensionOf(info.param));
}

// ---- Names -----------------------------------------------------------------

TEST(FileFormats, EachFormatIsNamedByItsExtensionAndNothingElseNamesOne) {
  for (FileFormat format : kAllFormats) {
    EXPECT_EQ(FileFormatNamed(ExtensionOf(format)), format) << ExtensionOf(format);
    EXPECT_NE(MakeAudioFileWriter(format, {}), nullptr) << ExtensionOf(format);
  }
  // The round trip above would hold for any consistent set of names, so the actual words are
  // pinned here.
  EXPECT_EQ(ExtensionOf(FileFormat::kFlac), "flac");
  EXPECT_EQ(ExtensionOf(FileFormat::kOgg), "ogg");
  EXPECT_EQ(ExtensionOf(FileFormat::kWav), "wav");
  // Near misses: matching is exact, with no change of case, no leading dot and no trailing space
  // allowed.
  for (const char* word : {"", "FLAC", "Ogg", "mp3", "wave", "fla", ".flac", "flac "}) {
    EXPECT_EQ(FileFormatNamed(word), std::nullopt) << '"' << word << '"';
  }
}

// ---- FLAC ------------------------------------------------------------------

TEST(FlacWriter, DecodesToExactlyThePcmWrittenWhateverTheChannelsLevelAndPieces) {
  struct Case {
    int channels, rate, level;
    size_t frames;
    std::vector<size_t> pieces;
  };
  // Together these cover mono and stereo, the lowest and highest compression level, and a file of
  // a single frame, which is far shorter than one FLAC block.
  const Case cases[] = {
      {1, 22050, 0, 12345, {}},
      {2, 44100, 5, 20001, {1, 4095, 7, 10000}},  // one piece larger than the encoder's buffer
      {2, 48000, 8, 9999, {3, 3, 3, 5000}},
      {1, 32000, 8, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rate << " Hz, level " << c.level << ", "
                                    << c.frames << " frames");
    test::TempDir dir;
    const fs::path path = dir.path() / "song.flac";
    EncoderSettings settings;
    settings.flacLevel = c.level;
    // The frame count doubles as the seed, so each case has its own noise and still repeats from
    // run to run.
    const std::vector<int16_t> samples = Noise(c.frames, c.channels, static_cast<uint32_t>(c.frames));
    const Outcome outcome = Write(FileFormat::kFlac, settings, path, c.rate, c.channels, {}, samples, c.pieces);
    ASSERT_TRUE(outcome.finished) << outcome.error;
    const Decoded decoded = DecodeFlac(path);
    ASSERT_TRUE(decoded.ok) << "libFLAC decodes it, MD5 included";
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.rate, c.rate);
    EXPECT_EQ(decoded.bits, 16);
    EXPECT_EQ(decoded.streamInfoFrames, c.frames) << "STREAMINFO rewritten with the total at the end";
    // Compared as a bool so that a mismatch prints the two lengths, not the samples.
    EXPECT_TRUE(decoded.samples == samples)
        << "decoded " << decoded.samples.size() << " samples of " << samples.size() << ", or different ones";
  }
}

// ---- Ogg Vorbis ------------------------------------------------------------

double SnrDb(const std::vector<int16_t>& signal, const std::vector<int16_t>& decoded, int channels, int channel) {
  // Ratio of signal power to error power on one channel, in decibels. If the error is 1% of the
  // signal throughout, the powers differ by 10000 and the result is 40.
  double power = 0, noise = 0;
  // Starts at the channel and steps over whole frames, so channel 1 of a stereo signal reads
  // samples 1, 3, 5. It stops at the shorter vector, so a difference in length goes unnoticed here
  // and has to be checked separately.
  for (size_t i = static_cast<size_t>(channel); i < signal.size() && i < decoded.size();
       i += static_cast<size_t>(channels)) {
    const double value = signal[i], error = value - decoded[i];
    power += value * value;
    noise += error * error;
  }
  // The floor of 1 avoids dividing by zero when both signals are identical.
  return 10 * std::log10(power / std::max(noise, 1.0));
}

TEST(VorbisWriter, DecodesToExactlyTheFramesWrittenAndCloseToTheSignal) {
  struct Case {
    int channels, rate;
    float quality;
    size_t frames;
    std::vector<size_t> pieces;
    // 0: too short to measure. About 40 dB come out; 30 dB is more than a
    // shift of one frame or a swapped channel leaves of these tones.
    double minSnrDb;
  };
  // Quality runs from -0.1 to 1.0, the two ends of libvorbis's scale. The files of 1 and 5 frames
  // are shorter than any Vorbis block, and 2049 leaves a single frame after a piece of 2048.
  const Case cases[] = {
      {2, 44100, 0.6f, 44101, {1, 999, 4097, 3}, 30},
      {1, 22050, 0.2f, 30001, {}, 30},
      {2, 48000, 1.0f, 5, {}, 0},
      {1, 44100, -0.1f, 1, {}, 0},
      {2, 44100, 0.6f, 2049, {2048}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rate << " Hz, quality " << c.quality
                                    << ", " << c.frames << " frames");
    test::TempDir dir;
    const fs::path path = dir.path() / "song.ogg";
    EncoderSettings settings;
    settings.vorbisQuality = c.quality;
    const std::vector<int16_t> samples = Tones(c.frames, c.channels, c.rate);
    const Outcome outcome = Write(FileFormat::kOgg, settings, path, c.rate, c.channels, {}, samples, c.pieces);
    ASSERT_TRUE(outcome.finished) << outcome.error;
    // If decoding never sets it, -1 cannot match a frame count.
    int64_t pcmTotal = -1;
    const Decoded decoded = DecodeOgg(path, &pcmTotal);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.rate, c.rate);
    // Vorbis codes in blocks of fixed sizes, so a length such as 44101 comes back only if the last
    // page's position tells the decoder where to cut. This total comes from those positions, the
    // count below from the decoded audio, and both must agree with the input.
    EXPECT_EQ(pcmTotal, static_cast<int64_t>(c.frames)) << "ov_pcm_total";
    EXPECT_EQ(decoded.samples.size(), samples.size()) << "samples decoded";
    // One frame late at 44100 Hz, the 440 Hz tone is already off by about 6% of its amplitude,
    // which is only some 24 dB and fails the limit of 30.
    if (c.minSnrDb > 0) {
      for (int channel = 0; channel < c.channels; ++channel) {
        EXPECT_GT(SnrDb(samples, decoded.samples, c.channels, channel), c.minSnrDb) << "channel " << channel;
      }
    }
  }
}

// ---- Tags ------------------------------------------------------------------

class VorbisComments : public ::testing::TestWithParam<FileFormat> {};

TEST_P(VorbisComments, SayTheTagsSetAndNothingElse) {
  struct Case {
    const char* name;
    TrackTags tags;
    std::vector<std::string> comments;  // sorted
  };
  // The loop's end is exclusive, so 1000 to 5000 gives a length of 4000. A loop start of 0 is
  // written, while a track number of 0 and empty texts are left out. Both loops end beyond the
  // 4000 frames written below: tags reach Begin before the length is known, and they are expected
  // back unchanged.
  const Case cases[] = {
      {"all",
       {"海の檻歌 – Main Theme", "The Album", 7, engine::SampleLoop{1000, 5000}},
       {"ALBUM=The Album", "LOOPLENGTH=4000", "LOOPSTART=1000", "TITLE=海の檻歌 – Main Theme", "TRACKNUMBER=7"}},
      {"a loop from the first frame, no texts",
       {"", "", 0, engine::SampleLoop{0, 88200}},
       {"LOOPLENGTH=88200", "LOOPSTART=0"}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path path = dir.path() / FileName(GetParam());
    const Outcome outcome = Write(GetParam(), {}, path, 44100, 2, c.tags, Tones(4000, 2, 44100));
    ASSERT_TRUE(outcome.finished) << outcome.error;
    EXPECT_EQ(CommentsIn(GetParam(), path), c.comments);
  }
}

// WAV is absent because it carries its tags in LIST and smpl chunks instead, which have their own
// test below.
INSTANTIATE_TEST_SUITE_P(Formats, VorbisComments, ::testing::Values(FileFormat::kFlac, FileFormat::kOgg),
                         FormatName);

// ---- WAV -------------------------------------------------------------------

TEST(WavTaggedWriter, HoldsThePcmWithTheLoopAsSmplAndTheTagsAsListInfo) {
  struct Case {
    const char* name;
    int channels;
    size_t frames;
    TrackTags tags;
    std::map<std::string, std::string> info;
  };
  const Case cases[] = {
      // "Ab" and "12" take a pad byte after their NUL, "海" (3 bytes) none.
      {"all tags",
       2,
       3001,
       {"Ab", "海", 12, engine::SampleLoop{100, 2900}},
       {{"INAM", "Ab"}, {"IPRD", "海"}, {"ITRK", "12"}}},
      {"album and loop only",
       1,
       2999,
       {"", "Original Soundtrack", 0, engine::SampleLoop{0, 2999}},
       {{"IPRD", "Original Soundtrack"}}},
      {"none", 2, 1001, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path path = dir.path() / "song.wav";
    const std::vector<int16_t> samples = Noise(c.frames, c.channels, 7);
    // For 3001 frames the calls take 1, 500 and 2500 frames.
    const Outcome outcome = Write(FileFormat::kWav, {}, path, 32000, c.channels, c.tags, samples, {1, 500});
    ASSERT_TRUE(outcome.finished) << outcome.error;
    const WavFile wav = ReadWav(path);
    // Checked before the rest, since a malformed file may leave the fields half filled.
    ASSERT_EQ(wav.problem, "");
    // Format code 1 is plain integer PCM.
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, c.channels);
    EXPECT_EQ(wav.rate, 32000);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_TRUE(wav.samples == samples) << wav.samples.size() << " samples of " << samples.size();
    EXPECT_EQ(wav.info, c.info);
    EXPECT_EQ(wav.hasList, !c.info.empty()) << "no empty LIST chunk";
    // The loop from 100 to 2900 is stored as 100 and 2899. The one that spans all 2999 frames ends
    // at 2998, the last frame there is.
    if (c.tags.loop) {
      ASSERT_TRUE(wav.loop.has_value());
      EXPECT_EQ(wav.loop->first, c.tags.loop->start);
      EXPECT_EQ(wav.loop->second, c.tags.loop->end - 1) << "smpl stores the loop's last frame";
    } else {
      EXPECT_FALSE(wav.loop.has_value());
    }
  }
}

// ---- The file and its folder, every format ---------------------------------

class WriterFiles : public ::testing::TestWithParam<FileFormat> {
 protected:
  FileFormat format() const { return GetParam(); }
  fs::path Target() const { return dir.path() / FileName(format()); }

  // GoogleTest builds a new fixture for each test and each format, so every one starts in an empty
  // folder.
  test::TempDir dir;
  const std::vector<int16_t> samples = Tones(6000, 2, 44100);
};

TEST_P(WriterFiles, AFileAtTheTargetStaysWithoutReplaceExistingAndIsReplacedWithIt) {
  const std::string old = "the file that was there first";
  // The other file appears before the writer begins, or while it writes.
  for (const bool appearsWhileWriting : {false, true}) {
    SCOPED_TRACE(appearsWhileWriting ? "appears while writing" : "there before Begin");
    // Clears what the first pass left; otherwise the second pass would also have a file in place
    // before Begin. On the first pass there is nothing to remove, which is not an error.
    fs::remove(Target());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the writer's next step.
    const auto putOld = [&] { std::ofstream(Target(), std::ios::binary) << old; };
    if (!appearsWhileWriting) putOld();
    const std::unique_ptr<AudioFileWriter> writer = MakeAudioFileWriter(format(), {});
    // Begin and Append succeed even with a file at the target; the refusal comes from Finish. A
    // check made only at Begin would miss the file that appears while writing.
    ASSERT_TRUE(writer->Begin(Target(), 44100, 2, {}));
    ASSERT_TRUE(writer->Append(LittleEndian(samples)));
    if (appearsWhileWriting) putOld();
    EXPECT_FALSE(writer->Finish());
    EXPECT_NE(writer->error().find("File exists: " + Target().string()), std::string::npos) << writer->error();
    EXPECT_EQ(Contents(Target()), old);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{FileName(format())}) << "no temporary file left";
  }

  // The old file from the last pass is still at the target, so this write really has something to
  // replace.
  EncoderSettings replacing;
  replacing.replaceExisting = true;
  const Outcome outcome = Write(format(), replacing, Target(), 44100, 2, {}, samples);
  EXPECT_TRUE(outcome.finished) << outcome.error;
  EXPECT_EQ(FramesIn(format(), Target()), 6000) << "the new file is complete";
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{FileName(format())});
}

TEST_P(WriterFiles, AnUnfinishedFileIsHiddenBesideTheTargetAndGoneWithTheWriter) {
  {
    // The inner scope destroys the writer without Finish, as an abandoned export would. Only then
    // is the folder expected to be empty.
    const std::unique_ptr<AudioFileWriter> writer = MakeAudioFileWriter(format(), {});
    ASSERT_TRUE(writer->Begin(Target(), 44100, 2, {"Title", "Album", 1, engine::SampleLoop{0, 10}}));
    ASSERT_TRUE(writer->Append(LittleEndian(samples)));
    const std::vector<std::string> during = Entries(dir.path());
    ASSERT_EQ(during.size(), 1u);
    // The leading dot hides the file, and the single entry also shows that nothing stands under
    // the target's own name before Finish.
    EXPECT_TRUE(during[0].starts_with("." + FileName(format()))) << during[0];
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

TEST_P(WriterFiles, ATargetNameAsLongAsTheFolderTakesIsWritten) {
  // 83 three-byte characters and the extension: 254 or 253 bytes, one or two
  // short of the longest name; the temporary name must still fit.
  std::string name;
  for (int i = 0; i < 83; ++i) name += "あ";
  name += "." + std::string(ExtensionOf(format()));
  // Guards the test itself: a name over 255 bytes would be refused by the file system, whatever
  // the writer did.
  ASSERT_LE(name.size(), 255u);
  const Outcome outcome = Write(format(), {}, dir.path() / name, 44100, 2, {}, samples);
  EXPECT_TRUE(outcome.finished) << outcome.error;
  EXPECT_EQ(FramesIn(format(), dir.path() / name), 6000);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{name});
}

TEST_P(WriterFiles, ATargetThatCannotBeCreatedFailsAtBeginSayingWhatWhyAndWhere) {
  // A path below a regular file: no one may create it, root included.
  std::ofstream(dir.path() / "plain") << "x";
  const fs::path below = dir.path() / "plain" / FileName(format());
  const std::unique_ptr<AudioFileWriter> writer = MakeAudioFileWriter(format(), {});
  EXPECT_FALSE(writer->Begin(below, 44100, 2, {}));
  const std::string& error = writer->error();
  const std::string tail = ": Not a directory: " + below.string();
  // The tail must be the end of the text, something must come before it, and the first colon must
  // be the one that opens the tail. "create: Not a directory: /t/song.ogg" would fit, while a
  // second colon inside the first part would not.
  EXPECT_TRUE(error.size() > tail.size() && error.ends_with(tail) && error.find(':') + tail.size() == error.size())
      << "what: system text: path, got " << error;
  // After a failed Begin, further calls must report failure and create nothing.
  EXPECT_FALSE(writer->Append(LittleEndian(samples)));
  EXPECT_FALSE(writer->Finish());
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"plain"});
}

TEST_P(WriterFiles, AFolderWithoutWritePermissionFailsAtBegin) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root; the regular-file case covers it";
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  // Read and execute still let the folder be listed and its paths looked up; only creating entries
  // in it is denied.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const std::unique_ptr<AudioFileWriter> writer = MakeAudioFileWriter(format(), {});
  EXPECT_FALSE(writer->Begin(locked / FileName(format()), 44100, 2, {}));
  EXPECT_TRUE(writer->error().ends_with(": Permission denied: " + (locked / FileName(format())).string()))
      << writer->error();
  // Had a file been left inside, it could not be removed while the folder lacks write permission.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(Entries(locked), std::vector<std::string>{});
}

TEST_P(WriterFiles, ChannelCountsOtherThanOneOrTwoAndNoRateAreRefused) {
  for (const auto& [rate, channels] : {std::pair{44100, 0}, {44100, 3}, {0, 2}}) {
    const std::unique_ptr<AudioFileWriter> writer = MakeAudioFileWriter(format(), {});
    EXPECT_FALSE(writer->Begin(Target(), rate, channels, {})) << rate << " Hz, " << channels << " channels";
    // No system call need have failed here, but the message must still name the target.
    EXPECT_TRUE(writer->error().ends_with(Target().string())) << writer->error();
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

// A full disk: the child process may write no more than so many bytes to a
// file (RLIMIT_FSIZE, SIGXFSZ ignored), so writes past them fail with EFBIG.
// Filling while the PCM comes in, Append says so at once, not only Finish;
// with no room at all, whatever little was buffered fails by Finish. The
// child's exit status says which expectation failed.
TEST_P(WriterFiles, AFullDiskFailsTheWriteAndLeavesNoFileBehind) {
  // The values index the messages below, so both lists must keep the same order, and
  // kTemporaryLeft must stay last because the lookup is clamped to it.
  enum Exit { kOk, kNoLimit, kAllSucceeded, kFailedOnlyAtFinish, kErrorText, kTargetLeft, kTemporaryLeft };
  const char* const says[] = {"",
                              "setrlimit failed",
                              "every step succeeded",
                              "Append went on succeeding past the full disk",
                              "the error is not \"...: File too large: <target>\"",
                              "a file is at the target",
                              "the temporary file is still there"};
  struct Case {
    const char* name;
    rlim_t limit;
    size_t frames;
    bool failsWhileAppending;
  };
  // Noise is used because the encoders cannot shrink it below the limit. Ten frames are 40 bytes,
  // little enough to sit in a buffer until Finish.
  const Case cases[] = {
      {"fills while appending", 16 * 1024, 88200, true},  // 352 KB of noise, far more than fits
      {"full from the first byte", 0, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> pcm = LittleEndian(Noise(c.frames, 2, 3));
    // The limit applies to a whole process, so it is set in a child and the test program keeps its
    // own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // By default this signal would kill the child before the writer could see its write fail.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      // Read first so that only the soft limit changes and the hard limit is passed back as it
      // was.
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = c.limit;
      // The child leaves through _exit everywhere: returning would run the remaining tests a
      // second time and tear down the folder the parent still uses.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kNoLimit);
      const std::unique_ptr<AudioFileWriter> writer = MakeAudioFileWriter(format(), {});
      bool ok = writer->Begin(Target(), 44100, 2, {"Title", "Album", 3, std::nullopt});
      // Pieces of 16384 bytes, or 4096 stereo frames, so the 352800 bytes of the first case take
      // 22 calls and leave many chances to fail before Finish.
      for (size_t at = 0; ok && at < pcm.size(); at += 4096 * 4) {
        ok = writer->Append(std::span(pcm).subspan(at, std::min<size_t>(4096 * 4, pcm.size() - at)));
      }
      // Also true when Begin failed, since the loop then never ran. With a limit of 0, any of the
      // three steps may be the one that fails.
      const bool failedByAppend = !ok;
      // Finish is called only when nothing has failed yet. After a failed Append, the clean-up
      // checked below must therefore have happened inside that call.
      if (ok && writer->Finish()) _exit(kAllSucceeded);
      if (c.failsWhileAppending && !failedByAppend) _exit(kFailedOnlyAtFinish);
      if (!writer->error().ends_with(": File too large: " + Target().string())) _exit(kErrorText);
      // Checked before the writer is destroyed: the failure itself cleans up.
      if (fs::exists(Target())) _exit(kTargetLeft);
      if (!Entries(dir.path()).empty()) _exit(kTemporaryLeft);
      _exit(kOk);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    // A child that ends with some other status, such as 99, would index past the messages, so the
    // value is clamped to the last one.
    EXPECT_EQ(WEXITSTATUS(status), kOk) << says[std::min(WEXITSTATUS(status), int{kTemporaryLeft})];
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WriterFiles, ::testing::ValuesIn(kAllFormats), FormatName);

}  // namespace
}  // namespace miravo::soundtrack
