// What part of an MP3 game track plays and how long it is.
#include <gtest/gtest.h>

#include "games/game_mp3.h"

namespace miravo::games {
namespace {

TEST(Mp3Rules, FramesFromDurationAndRate) {
  struct Case {
    int64_t durationMs;
    int32_t rate;
    int32_t frames;
  };
  // Duration × rate, truncated: every rate, not only those that divide 44,100.
  for (const Case& c :
       {Case{10000, 44100, 441000}, Case{10000, 22050, 220500}, Case{1234, 44100, 54419}, Case{1234, 22050, 27209},
        Case{1234, 11025, 13604}, Case{10000, 48000, 480000}, Case{10000, 32000, 320000}, Case{1234, 24000, 29616},
        Case{1234, 16000, 19744}, Case{1234, 8000, 9872}, Case{10000, 0, 0}, Case{0, 44100, 0}, Case{-5, 44100, 0},
        Case{int64_t{1} << 50, 48000, 536870911}}) {
    SCOPED_TRACE(testing::Message() << c.durationMs << " ms at " << c.rate);
    EXPECT_EQ(Mp3TrackFrames(c.durationMs, c.rate), c.frames);
  }
}

TEST(Mp3Rules, TheTwoVersionsOfOneFileAndTheTrackThatPlaysOnce) {
  const Mp3Plan japanese = PlanMp3Track(-15, u"041music.mp3", u"★日本語版");
  EXPECT_EQ(japanese.frames, 9922500);
  EXPECT_EQ(japanese.skipBytes, 0);
  const Mp3Plan chinese = PlanMp3Track(-15, u"041music.mp3", u"★中国語版");
  EXPECT_EQ(chinese.frames, 10892700);
  EXPECT_EQ(chinese.skipBytes, 39866400);
  // The word must stand after the first character.
  EXPECT_FALSE(PlanMp3Track(-15, u"041music.mp3", u"日本語").frames);
  EXPECT_FALSE(PlanMp3Track(-15, u"042music.mp3", u"★日本語版").frames);
  EXPECT_TRUE(PlanMp3Track(-14, u"42music.mp3", u"").playsOnce);
  EXPECT_FALSE(PlanMp3Track(-11, u"42music.mp3", u"").playsOnce);
  EXPECT_TRUE(IsMp3Request(u"12music.MP3"));
  EXPECT_FALSE(IsMp3Request(u"12music.wav"));
}

}  // namespace
}  // namespace miravo::games
