#include "tools/demo/demo_music.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace miravo::demo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One sine component of a timbre: its frequency as a multiple of the note's,
// its level and how fast it dies away (per second; 0 holds).
struct Partial {
  double ratio;
  double amplitude;
  double decayPerSecond;
};

struct Timbre {
  std::array<Partial, 5> partials;
  int count;
  double attackSeconds;
  double releaseSeconds;  // before the note's end (held timbres)
};

constexpr Timbre kPluck{{{{1, 1.0, 4.0}, {2, 0.4, 6.0}, {3, 0.15, 8.0}}}, 3, 0.004, 0.0};
constexpr Timbre kBrightPluck{{{{1, 1.0, 5.0}, {2, 0.5, 7.0}, {3, 0.3, 9.0}, {4, 0.15, 11.0}}}, 4, 0.003, 0.0};
constexpr Timbre kMallet{{{{1, 1.0, 4.5}, {3.93, 0.3, 12.0}}}, 2, 0.002, 0.0};
// The arpeggio's instruments.
constexpr const Timbre* kArpeggioTimbres[3] = {&kPluck, &kBrightPluck, &kMallet};
constexpr Timbre kBass{{{{1, 1.0, 1.5}, {2, 0.3, 3.0}}}, 2, 0.006, 0.0};
constexpr Timbre kBell{
    {{{1, 1.0, 1.6}, {2, 0.6, 2.2}, {2.76, 0.45, 3.0}, {4.07, 0.25, 4.0}, {5.4, 0.18, 5.0}}}, 5, 0.002, 0.0};
constexpr Timbre kPad{{{{1, 0.5, 0.0}, {1.003, 0.5, 0.0}, {2, 0.12, 0.0}}}, 3, 0.25, 0.3};
constexpr Timbre kFlute{{{{1, 1.0, 0.8}, {2, 0.1, 1.2}}}, 2, 0.08, 0.15};

// A fade at the edge of every section, so that nothing clicks where a
// section is cut or the loop jumps back.
constexpr double kEdgeSeconds = 0.01;

// What a seed picks.
struct Style {
  int tonic;  // MIDI note of the key's tonic, 50 … 61
  bool minor;
  int bpm;          // 84 … 132
  int progression;  // index into kProgressions
  int figure;       // index into kFigures
  int timbre;       // index into kArpeggioTimbres
  double pan;       // of the arpeggio, −0.5 … 0.5
};

constexpr int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
// Scale degrees (from 0) of the four chords of a cycle.
constexpr int kProgressions[6][4] = {{0, 5, 3, 4}, {0, 3, 4, 0}, {5, 3, 0, 4},
                                     {0, 4, 5, 3}, {0, 2, 3, 4}, {0, 5, 1, 4}};
// Which chord tone each eighth of a bar plays: 0 … 2 the chord, 3 … 5 an octave up.
constexpr int kFigures[8][8] = {{0, 1, 2, 3, 4, 3, 2, 1}, {0, 2, 4, 5, 3, 1, 2, 4}, {3, 2, 1, 0, 1, 2, 4, 5},
                                {0, 1, 2, 1, 3, 2, 4, 3}, {0, 2, 1, 3, 2, 4, 3, 5}, {5, 4, 3, 2, 1, 0, 1, 2},
                                {0, 3, 1, 4, 2, 5, 1, 3}, {0, 1, 0, 2, 0, 3, 0, 4}};
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Style StyleOf(uint32_t seed) {
  uint64_t state = seed;
  Style style{};
  style.tonic = 50 + static_cast<int>(SplitMix(state) % 12);
  style.minor = SplitMix(state) % 2 == 1;
  style.bpm = 84 + 4 * static_cast<int>(SplitMix(state) % 13);
  style.progression = static_cast<int>(SplitMix(state) % 6);
  style.figure = static_cast<int>(SplitMix(state) % 8);
  style.timbre = static_cast<int>(SplitMix(state) % 3);
  style.pan = (static_cast<double>(SplitMix(state) % 11) - 5.0) / 10.0;
  return style;
}

double Hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// The MIDI note of scale degree `degree` (may exceed 6: the next octaves).
int ScaleNote(const Style& style, int degree) {
  const int* scale = style.minor ? kMinor : kMajor;
  const int octave = degree / 7;
  return style.tonic + 12 * octave + scale[degree % 7];
}

// The three notes of the chord on `degree`, from the tonic's octave.
std::array<int, 3> Chord(const Style& style, int degree) {
  return {ScaleNote(style, degree), ScaleNote(style, degree + 2), ScaleNote(style, degree + 4)};
}

// Sums notes into two channels of floating-point samples.
class Score {
 public:
  Score(int rate, int64_t frames)
      : rate_(rate), left_(static_cast<size_t>(frames), 0.0f), right_(static_cast<size_t>(frames), 0.0f) {}

  // A note from `start` that ends by `end` (held timbres release before it)
  // and is faded out before `sectionEnd` whatever its timbre.
  void Note(const Timbre& timbre, int64_t start, int64_t end, int64_t sectionEnd, double midi, double amplitude,
            double pan) {
    end = std::min<int64_t>({end, sectionEnd, static_cast<int64_t>(left_.size())});
    if (start < 0 || start >= end) return;
    const double hz = Hz(midi);
    struct Running {
      double re, im, stepRe, stepIm, level, decay;
    };
    std::array<Running, 5> running{};
    int count = 0;
    for (int p = 0; p < timbre.count; ++p) {
      const Partial& partial = timbre.partials[p];
      const double f = hz * partial.ratio;
      if (f >= 0.45 * rate_) continue;  // keep every component below the Nyquist frequency
      const double w = 2 * kPi * f / rate_;
      running[count++] = {
          1.0, 0.0, std::cos(w), std::sin(w), partial.amplitude, std::exp(-partial.decayPerSecond / rate_)};
    }
    const double attack = std::max(1.0, timbre.attackSeconds * rate_);
    const double release = timbre.releaseSeconds * rate_;
    const double edge = kEdgeSeconds * rate_;
    const double leftGain = amplitude * std::sqrt((1 - pan) / 2);
    const double rightGain = amplitude * std::sqrt((1 + pan) / 2);
    const int64_t length = end - start;
    for (int64_t i = 0; i < length; ++i) {
      double value = 0;
      for (int p = 0; p < count; ++p) {
        Running& r = running[p];
        value += r.level * r.im;
        const double re = r.re * r.stepRe - r.im * r.stepIm;
        r.im = r.im * r.stepRe + r.re * r.stepIm;
        r.re = re;
        r.level *= r.decay;
      }
      const double left = static_cast<double>(length - i);
      double envelope = std::min(1.0, i / attack);
      if (release > 0 && left < release) envelope *= left / release;
      if (left < edge) envelope *= left / edge;
      value *= envelope;
      const size_t at = static_cast<size_t>(start + i);
      left_[at] += static_cast<float>(value * leftGain);
      right_[at] += static_cast<float>(value * rightGain);
      // A decayed note stops early (60 dB down); the test costs little every 256 frames.
      if ((i & 255) == 255 && release == 0) {
        double loudest = 0;
        for (int p = 0; p < count; ++p) loudest = std::max(loudest, running[p].level);
        if (loudest < 1e-3) break;
      }
    }
  }

  // Interleaved 16-bit stereo, gently limited above 0.7 of full scale.
  void MixInto(int16_t* out) const {
    const auto sample = [](float v) {
      double x = v;
      const double a = std::abs(x);
      if (a > 0.7) x = std::copysign(0.7 + 0.29 * std::tanh((a - 0.7) / 0.29), x);
      return static_cast<int16_t>(std::lrint(x * 32767.0));
    };
    for (size_t f = 0; f < left_.size(); ++f) {
      out[2 * f] = sample(left_[f]);
      out[2 * f + 1] = sample(right_[f]);
    }
  }

 private:
  int rate_;
  std::vector<float> left_;
  std::vector<float> right_;
};

// Soft held chords, one per bar, and a slowly rising line on every beat.
void WriteIntro(Score& score, const Style& style, int64_t begin, int64_t end, double eighth) {
  const int64_t bar = static_cast<int64_t>(8 * eighth);
  for (int64_t at = begin, n = 0; at < end; at += bar, ++n) {
    const int degree = kProgressions[style.progression][n % 4];
    for (const int note : Chord(style, degree)) {
      score.Note(kPad, at, at + bar + bar / 4, end, note, 0.07, -0.3);
    }
  }
  const int64_t beat = static_cast<int64_t>(2 * eighth);
  for (int64_t at = begin, n = 0; at < end; at += beat, ++n) {
    score.Note(kFlute, at, at + beat * 2, end, ScaleNote(style, 7 + static_cast<int>(n % 8)), 0.08, 0.3);
  }
}

// The bell, then bass and arpeggio; no note starts in the last beat.
void WriteLoop(Score& score, const Style& style, int64_t begin, int64_t end, double eighth, bool bell) {
  if (bell) score.Note(kBell, begin, end, end, style.tonic + 24, 0.45, 0.0);
  const int64_t rest = end - static_cast<int64_t>(2 * eighth);
  const int64_t bar = static_cast<int64_t>(8 * eighth);
  for (int64_t n = 0;; ++n) {
    const int64_t barStart = begin + n * bar;
    if (barStart >= rest) break;
    const int degree = kProgressions[style.progression][n % 4];
    const auto chord = Chord(style, degree);
    score.Note(kBass, barStart, barStart + bar, end, chord[0] - 12, 0.22, -0.1);
    const int64_t halfBar = barStart + 4 * static_cast<int64_t>(eighth);
    if (halfBar < rest) score.Note(kBass, halfBar, halfBar + bar / 2, end, chord[0] - 12, 0.12, -0.1);
    const bool variation = (n / 4) % 2 == 1;
    for (int e = 0; e < 8; ++e) {
      const int64_t at = barStart + static_cast<int64_t>(e * eighth);
      if (at >= rest) break;
      const int tone = kFigures[style.figure][e];
      const int note = chord[tone % 3] + 12 * (tone / 3) + 12;
      score.Note(*kArpeggioTimbres[style.timbre], at, end, end, note, 0.18, style.pan);
      if (variation && e % 4 == 0) score.Note(kFlute, at, at + bar / 2, end, chord[2] + 24, 0.05, -style.pan);
    }
  }
}

// A closing chord over the tonic.
void WriteTail(Score& score, const Style& style, int64_t begin, int64_t end, double eighth) {
  const auto chord = Chord(style, 0);
  score.Note(kBass, begin, end, end, chord[0] - 12, 0.22, 0.0);
  for (int i = 0; i < 3; ++i) {
    score.Note(kPluck, begin + static_cast<int64_t>(i * eighth / 4), end, end, chord[i] + 12, 0.13,
               -0.4 + 0.4 * i);
  }
}

}  // namespace

std::vector<int16_t> ComposeTrack(uint32_t seed, const TrackShape& shape) {
  std::vector<int16_t> pcm(static_cast<size_t>(shape.TotalFrames()) * 2);
  ComposeTrackInto(seed, shape, pcm.data());
  return pcm;
}

void ComposeTrackInto(uint32_t seed, const TrackShape& shape, int16_t* out) {
  const Style style = StyleOf(seed);
  const double eighth = shape.rate * 60.0 / style.bpm / 2;
  Score score(shape.rate, shape.TotalFrames());
  const int64_t loopStart = shape.introFrames;
  const int64_t loopEnd = loopStart + shape.loopFrames;
  if (shape.introFrames > 0) WriteIntro(score, style, 0, loopStart, eighth);
  if (shape.loopFrames > 0) WriteLoop(score, style, loopStart, loopEnd, eighth, shape.looped);
  if (shape.tailFrames > 0) WriteTail(score, style, loopEnd, shape.TotalFrames(), eighth);
  score.MixInto(out);
}

std::u16string DescribeTrack(uint32_t seed) {
  const Style style = StyleOf(seed);
  char text[48];
  std::snprintf(text, sizeof text, "%s %s, %d bpm", kNoteNames[style.tonic % 12], style.minor ? "minor" : "major",
                style.bpm);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

uint32_t SeedOf(int32_t game, std::u16string_view name) {
  uint32_t hash = 2166136261u ^ static_cast<uint32_t>(game);
  for (const char16_t unit : name) {
    hash = (hash ^ unit) * 16777619u;
  }
  return hash;
}

}  // namespace miravo::demo
