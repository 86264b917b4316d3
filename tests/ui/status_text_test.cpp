// The status lines' texts for the cases that matter.
#include <gtest/gtest.h>

#include "ui/status_text.h"

namespace miravo::ui {
namespace {

namespace kind = engine::kind;

TEST(StatusText, TimeLineFormatsAndTheirThresholds) {
  struct Case {
    double position, length;
    std::u16string text;
  };
  for (const Case& c : {
           // The length keeps its dot at .50, so only the position blinks.
           Case{5.37, 192.50, u"time: 0:05.37/ 3:12.50"},
           Case{5.62, 192.50, u"time: 0:05 62/ 3:12.50"},   // the dot blinks
           Case{62.10, 4500.0, u"time: 1:02.10/ 1:15:00"},  // the length reaches an hour
           Case{62.75, 4500.0, u"time: 1:02 75/ 1:15:00"},
           Case{3700.0, 200.0, u"time: 1:01:40/ 3:20.00"},  // the position reaches an hour
           Case{3700.0, 7261.0, u"time: 1:01:40/ 2:01:01"},
           Case{0.0, 0.0, u"time: 0:00.00/ 0:00.00"},
           Case{-1.0, 0.009, u"time: 0:00.00/ 0:00.00"},
       }) {
    EXPECT_EQ(TimeLine(c.position, c.length), c.text) << c.position << " / " << c.length;
  }
}

// One StatusInputs is changed step by step, so each block inherits what the earlier ones set, and
// ComputeTimes has to run again after every change.
TEST(StatusText, TimesFromTheEngineCounters) {
  StatusInputs in;
  in.kind = kind::kOggFile;
  in.rate = 44100;
  in.channels = 2;
  // Four bytes a frame (two channels of 16 bits) for ten seconds.
  in.totalBytes = 44100 * 4 * 10;
  in.position = 236817;  // 5.37 s
  in.loopStart = 44100;
  // The loop line shows start and end, not length: 44100 + 441000 = 485100 frames, or 11 s. The
  // end is not cut to the ten-second total.
  in.loopLength = 441000;
  // 264600 bytes at four a frame are 1.5 s. The line below shows them as 0:01 50, so the dot is
  // already gone at exactly half a second.
  in.outputBytes = 44100 * 4 * 3 / 2;
  StatusTimes t = ComputeTimes(in);
  EXPECT_EQ(TimeLine(t.position, t.length), u"time: 0:05.37/ 0:10.00");
  EXPECT_EQ(InformationLines(in, t).first, u"Loop: 0:01.00  0:11.00");
  EXPECT_EQ(LoopCountLine(3, t.elapsed), u"Loop数:  3 G:  0:01 50");
  in.channels = 1;  // mono positions count frames of one sample
  in.totalBytes = 44100 * 2 * 10;
  t = ComputeTimes(in);
  EXPECT_EQ(TimeLine(t.position, t.length), u"time: 0:05.37/ 0:10.00");
  in.kind = kind::kMpegFile;  // MPEG positions count output bytes
  in.channels = 2;
  // For stereo MPEG the total is taken as frames despite its name: 441000 / 44100 = 10 s.
  in.totalBytes = 44100 * 10;
  in.position = 44100 * 4 * 2;
  t = ComputeTimes(in);
  EXPECT_EQ(TimeLine(t.position, t.length), u"time: 0:02.00/ 0:10.00");
  // A mono MP3: two bytes a frame; its length comes in units of two frames.
  in.channels = 1;
  in.rate = 22050;
  // 110250 units of two frames make 220500 frames, 10 s at 22050 Hz.
  in.totalBytes = 22050 * 10 / 2;
  in.position = 22050 * 2 * 2;
  t = ComputeTimes(in);
  EXPECT_EQ(TimeLine(t.position, t.length), u"time: 0:02.00/ 0:10.00");
}

TEST(StatusText, FileTitleAndInformationLinesByKind) {
  struct Case {
    const char* name;
    StatusInputs in;
    std::u16string title, file, first, second;
  };
  // Both titles are filled in, so the expected title shows which one a kind prefers: Ogg and MPEG
  // take the tag's, the other kinds here the play title.
  auto make = [](engine::SourceKind k, std::u16string target) {
    StatusInputs in;
    in.kind = k;
    in.playTarget = std::move(target);
    in.playTitle = u"PlayTitle";
    in.tagTitle = u"TagTitle";
    return in;
  };
  std::vector<Case> cases;
  {
    auto in = make(kind::kOggFile, u"/m/a.ogg");
    // One frame short of 53.19 s at 44100 Hz, so rounding would show in the start; twelve frames
    // more carry the end over to 53.19.
    in.loopStart = 2345678;
    in.loopLength = 12;
    cases.push_back({"ogg with a tag title", in, u"TagTitle", u"file:oggファイル", u"Loop: 0:53.18  0:53.19",
                     u"    :2345678-       12"});
  }
  {
    auto in = make(kind::kOggFile, u"/m/a.ogg");
    in.tagTitle.clear();
    // An eighth digit in the start takes a column from the length's field, so the line keeps its
    // width. With no loop length, start and end are the same.
    in.loopStart = 23456789;
    cases.push_back({"ogg without a tag title", in, u"PlayTitle", u"file:oggファイル", u"Loop: 8:51.89  8:51.89",
                     u"    :23456789-       0"});
  }
  {
    auto in = make(kind::kMpegFile, u"/m/SONG.MP3");
    in.mp3BitRate = 192;
    in.mp3SampleRate = 44100;
    cases.push_back(
        {"mp3 upper case", in, u"TagTitle", u"file:音声ファイル(mp3)", u"data:192k 44100Hz", u"Arti:"});
  }
  {
    // An extension other than mp3 puts the whole path, in lower case, into the file line. The
    // two-digit bit rate is padded to three places.
    auto in = make(kind::kMpegFile, u"/m/Song.Mpa");
    in.mp3Vbr = true;
    in.mp3BitRate = 97;
    in.mp3SampleRate = 22050;
    cases.push_back({"mpeg other name", in, u"TagTitle", u"file:音声ファイル/m/song.mpa",
                     u"data: 97k(VBR) 22050Hz", u"Arti:"});
  }
  {
    auto in = make(kind::kPluginFile, u"/chip/x.nsf");
    in.rate = 32000;
    in.channels = 1;
    // Only the module's file name is shown, while the extension in the file line comes from the
    // play target.
    in.pluginModulePath = u"/plugins/nsf.kpi";
    cases.push_back(
        {"plug-in mono", in, u"PlayTitle", u"file:kpiファイル(nsf)", u"data:32000Hz mono", u"kpi :nsf.kpi"});
  }
  {
    // Save to WAV's notice follows the title, whichever title that is.
    auto in = make(kind::kMpegFile, u"/m/song.mp3");
    in.mp3BitRate = 128;
    in.mp3SampleRate = 44100;
    in.wavNotice = u"WAV: /home/u/Music/Miravo/song.mp3.wav";
    cases.push_back({"mpeg saved elsewhere", in, u"TagTitle　WAV: /home/u/Music/Miravo/song.mp3.wav",
                     u"file:音声ファイル(mp3)", u"data:128k 44100Hz", u"Arti:"});
  }
  {
    auto in = make(kind::kMediaFile, u"/v/a.m4a");
    in.rate = 48000;
    in.channels = 6;
    cases.push_back({"sound-only media 5.1", in, u"PlayTitle", u"file:音声ファイル(m4a)", u"sample:48000Hz",
                     u"channel:5.1ch"});
  }
  {
    auto in = make(kind::kMediaFile, u"/v/a.wav");
    // A rate of zero makes the channel line unknown as well, whatever the channel count holds.
    in.rate = 0;
    cases.push_back(
        {"media rate unknown", in, u"PlayTitle", u"file:音声ファイル(wav)", u"sample:不明", u"channel:不明"});
  }
  {
    auto in = make(kind::kMediaFile, u"/v/movie.mp4");
    in.videoFrameRate = 29.97;
    in.videoWidth = 640;
    in.videoHeight = 480;
    in.nativeVideoHeight = 480;
    cases.push_back({"video", in, u"PlayTitle", u"file:動画ファイル(mp4)", u"size:640 x 480", u"rate:29.970fps"});
  }
  {
    auto in = make(1, u"★");
    // The size is known but no frame rate is set, so the rate line shows its waiting text. The
    // target has no extension, so the file line names none.
    in.moviePlaying = true;
    in.videoWidth = 640;
    in.videoHeight = 480;
    cases.push_back(
        {"game movie before its rate", in, u"PlayTitle", u"file:動画", u"size:640 x 480", u"rate:算出中……"});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseTitle(c.in), c.title) << c.name;
    EXPECT_EQ(FileLine(c.in), c.file) << c.name;
    const InfoLines lines = InformationLines(c.in, ComputeTimes(c.in));
    EXPECT_EQ(lines.first, c.first) << c.name;
    EXPECT_EQ(lines.second, c.second) << c.name;
  }
}

}  // namespace
}  // namespace miravo::ui
