/*
 * Turns one tick's snapshot of playback values into the strings of the status display.
 * ComputeTimes first brings the counters to seconds, through TrackClock for audio and straight
 * from the inputs for video. The line builders then take those seconds or the snapshot itself, and
 * SplitTime does the cutting into minutes, seconds and hundredths for all of them. Nothing is kept
 * between calls, so the blinking separator comes from the time value alone.
 */
#include "ui/status_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/utf.h"
#include "ui/track_clock.h"
#include "platform/text_fields.h"

namespace miravo::ui {

namespace {

using engine::SourceKind;
namespace kind = engine::kind;

// printf into UTF-16 (the formats are ASCII apart from the Japanese words,
// which go through UTF-8).
std::u16string Format(const char* format, ...) {
  // Longer output is cut to fit. Only numbers and short fixed words pass through here; file and
  // module names are joined on afterwards as UTF-16.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return platform::Utf8ToUtf16(buffer);
}

std::u16string AfterLastDot(const std::u16string& s) {
  const size_t dot = s.rfind(u'.');
  // Without a dot the whole string comes back; a trailing dot gives an empty one.
  return dot == std::u16string::npos ? s : s.substr(dot + 1);
}

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s) {
    // Only ASCII letters change, which is enough for comparing extensions.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return s;
}

bool IsVideoSide(const StatusInputs& in) { return in.kind == kind::kMediaFile || in.moviePlaying; }

// "2.1ch" ... "7.1ch" for 3 to 8 channels.
const char* SurroundName(int channels) {
  static const char* kNames[] = {"2.1ch", "3.1ch", "4.1ch", "5.1ch", "6.1ch", "7.1ch"};
  // Null for mono, stereo and more than 8 channels, so each caller must supply its own wording. 6
  // channels pick index 3, "5.1ch".
  return channels >= 3 && channels <= 8 ? kNames[channels - 3] : nullptr;
}

}  // namespace

ClockTime SplitTime(double seconds) {
  if (!(seconds > 0)) seconds = 0;  // also NaN
  // Truncates, never rounds up: 83.456 s becomes 8345, which splits into 1 min, 23 s and 45
  // hundredths.
  const auto h = static_cast<int64_t>(seconds * 100);
  ClockTime t;
  t.minutes = (h / 100) / 60;
  t.seconds = (h / 100) % 60;
  t.hundredths = h - 100 * (h / 100);
  return t;
}

StatusTimes ComputeTimes(const StatusInputs& in) {
  StatusTimes t;
  if (IsVideoSide(in)) {
    t.length = in.videoDuration;
    t.position = in.videoPosition;
  } else {
    const TrackClock clock{in.kind, in.totalBytes, in.rate, in.channels};
    t.length = clock.LengthSeconds();
    t.position = clock.PositionSeconds(in.position);
    // Two bytes per sample, so 44100 Hz stereo gives 176400 bytes a second. Starting from a double
    // keeps the product out of 32-bit arithmetic.
    const double bytesPerSecond = double{1} * in.channels * in.rate * 2;
    if (bytesPerSecond > 0) t.elapsed = in.outputBytes / bytesPerSecond;
  }
  if (in.rate > 0) {
    t.loopStart = double(in.loopStart) / in.rate;
    // Widened before adding, since the sum of two 32-bit frame counts may not fit in 32 bits.
    t.loopEnd = (double(in.loopStart) + in.loopLength) / in.rate;
  }
  return t;
}

std::u16string ChooseTitle(const StatusInputs& in) {
  std::u16string title = in.playTitle;
  // MPEG audio takes the tag title even when it is empty, while Ogg falls back to the play title.
  if (in.kind == kind::kMpegFile) title = in.tagTitle;
  if (in.kind == kind::kOggFile && !in.tagTitle.empty()) title = in.tagTitle;
  if (!in.wavNotice.empty()) title += (title.empty() ? u"" : u"　") + in.wavNotice;
  return title;
}

std::u16string FileLine(const StatusInputs& in) {
  std::u16string line = u"file:" + in.playTarget;
  // The kind checks below run later and replace this text when they match.
  if (in.playTarget == u"★") line = u"file:動画";
  if (in.kind == kind::kMpegFile) {
    const std::u16string lower = Lower(in.playTarget);
    std::u16string s = lower;
    // Guards the subtraction, which would wrap around for shorter names.
    if (lower.size() >= 4) {
      const std::u16string ext = lower.substr(lower.size() - 4);
      // "Song.MP3" ends as "(mp3)"; with another ending the whole lower-cased target is shown.
      if (ext == u".mp3" || ext == u".rmp" || ext == u".mp2" || ext == u".mp1") s = u"(" + ext.substr(1) + u")";
    }
    line = u"file:音声ファイル" + s;
  }
  if (in.kind == kind::kPluginFile) line = u"file:kpiファイル(" + AfterLastDot(in.playTarget) + u")";
  if (in.kind == kind::kOggFile) line = u"file:oggファイル";
  if (in.kind == kind::kMediaFile) {
    line = (in.videoFrameRate != 0 ? u"file:動画ファイル(" : u"file:音声ファイル(") + AfterLastDot(in.playTarget) +
           u")";
  }
  return line;
}

std::u16string TimeLine(double position, double length) {
  const ClockTime c = SplitTime(position), t = SplitTime(length);
  const long long cm = c.minutes, cs = c.seconds, ch = c.hundredths;
  const long long tm = t.minutes, ts = t.seconds, th = t.hundredths;
  // The last rule that applies wins.
  if (cm > 59 && tm > 59)
    return Format("time:%2lld:%02lld:%02lld/%2lld:%02lld:%02lld", cm / 60, cm % 60, cs, tm / 60, tm % 60, ts);
  // The hour form drops the position's hundredths: 3725 s reads " 1:02:05".
  if (cm > 59) return Format("time:%2lld:%02lld:%02lld/%2lld:%02lld.%02lld", cm / 60, cm % 60, cs, tm, ts, th);
  if (tm > 59 && ch > 49)
    return Format("time:%2lld:%02lld %02lld/%2lld:%02lld:%02lld", cm, cs, ch, tm / 60, tm % 60, ts);
  if (tm > 59) return Format("time:%2lld:%02lld.%02lld/%2lld:%02lld:%02lld", cm, cs, ch, tm / 60, tm % 60, ts);
  // From hundredth 50 on, a space replaces the dot, so the separator blinks once a second as the
  // position advances.
  if (ch > 49) return Format("time:%2lld:%02lld %02lld/%2lld:%02lld.%02lld", cm, cs, ch, tm, ts, th);
  return Format("time:%2lld:%02lld.%02lld/%2lld:%02lld.%02lld", cm, cs, ch, tm, ts, th);
}

InfoLines InformationLines(const StatusInputs& in, const StatusTimes& times) {
  const bool video = IsVideoSide(in);
  if (video && in.videoFrameRate != 0 && in.nativeVideoHeight != 0) {
    return {Format("size:%d x %d", in.videoWidth, in.videoHeight), Format("rate:%3.3ffps", in.videoFrameRate)};
  }
  // Size known, but frame rate or native height still zero. Narrower video falls through to the
  // texts chosen by kind.
  if (video && in.videoWidth > 1) return {Format("size:%d x %d", in.videoWidth, in.videoHeight), u"rate:算出中……"};
  if (in.kind == kind::kMediaFile) {
    if (in.rate == 0) return {u"sample:不明", u"channel:不明"};
    const char* surround = SurroundName(in.channels);
    return {Format("sample:%dHz", in.rate),
            surround ? Format("channel:%s", surround) : Format("channel:%dch", in.channels)};
  }
  if (in.kind == kind::kPluginFile) {
    const char* surround = SurroundName(in.channels);
    const char* layout = surround ? surround : (in.channels == 1 ? "mono" : "stereo");
    return {Format("data:%dHz %s", in.rate, layout),
            u"kpi :" + std::u16string(platform::AfterLastSeparator(in.pluginModulePath))};
  }
  if (in.kind == kind::kMpegFile) {
    return {Format(in.mp3Vbr ? "data:%3dk(VBR) %dHz" : "data:%3dk %dHz", in.mp3BitRate, in.mp3SampleRate),
            u"Arti:"};
  }
  const ClockTime s = SplitTime(times.loopStart), e = SplitTime(times.loopEnd);
  const std::u16string loop =
      Format("Loop:%2lld:%02lld.%02lld %2lld:%02lld.%02lld", (long long)s.minutes, (long long)s.seconds,
             (long long)s.hundredths, (long long)e.minutes, (long long)e.seconds, (long long)e.hundredths);
  // Each format totals 17 characters after the colon, trading start digits for length digits, so
  // the column keeps its width while both numbers fit.
  const char* widths = "    :%10d-%6d";
  if (in.loopStart < 10000000)
    widths = "    :%7d-%9d";
  else if (in.loopStart < 100000000)
    widths = "    :%8d-%8d";
  else if (in.loopStart < 1000000000)
    widths = "    :%9d-%7d";
  return {loop, Format(widths, in.loopStart, in.loopLength)};
}

std::u16string LoopCountLine(int32_t loopCount, double elapsed) {
  const ClockTime g = SplitTime(elapsed);
  // Minutes run on past 59 here: 3725.75 s shows as " 62:05 75".
  return Format(g.hundredths > 49 ? "Loop数:%3d G:%3lld:%02lld %02lld" : "Loop数:%3d G:%3lld:%02lld.%02lld",
                loopCount, (long long)g.minutes, (long long)g.seconds, (long long)g.hundredths);
}

}  // namespace miravo::ui
