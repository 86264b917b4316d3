// The command line of the renderer: what each argument list asks for, and
// which are usage errors.
#include <gtest/gtest.h>

#include "tools/render/render_options.h"

namespace miravo::render {
namespace {

TEST(RenderCommandLine, ReadsEveryOptionInBothSpellings) {
  const auto parsed =
      ParseRenderCommandLine({"--game", "-13", "--folder=/games/arc", "-l", "5", "--no-fade", "--out=x.wav",
                              "--quiet", "--row-title", "二つ目", "02.adp(music.pak)"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const RenderOptions& o = *parsed.options;
  EXPECT_EQ(o.game, -13);
  EXPECT_EQ(o.folder, "/games/arc");
  EXPECT_EQ(o.loops, 5);
  EXPECT_FALSE(o.fade);
  EXPECT_EQ(o.output, "x.wav");
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.rowTitle, "二つ目");
  EXPECT_EQ(o.input, "02.adp(music.pak)");
  EXPECT_FALSE(o.keepLoop);
  EXPECT_FALSE(o.info);

  const auto defaults = ParseRenderCommandLine({"-o", "out.wav", "song.ogg"});
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->loops, 2);
  EXPECT_TRUE(defaults.options->fade);
  EXPECT_FALSE(defaults.options->game);

  // --info needs no output; "--" ends the options.
  const auto info = ParseRenderCommandLine({"--info", "--", "-odd name.ogg"});
  ASSERT_TRUE(info.options) << info.error;
  EXPECT_EQ(info.options->input, "-odd name.ogg");
}

TEST(RenderCommandLine, ListAndRowNameTheTrackWithoutARequest) {
  const auto list = ParseRenderCommandLine({"--game", "-14", "--list", "--json", "--folder", "/g"});
  ASSERT_TRUE(list.options) << list.error;
  EXPECT_TRUE(list.options->list);
  EXPECT_TRUE(list.options->json);
  EXPECT_FALSE(list.options->row);
  EXPECT_EQ(list.options->input, "");

  const auto row = ParseRenderCommandLine({"--game=19", "--row=0", "--info"});
  ASSERT_TRUE(row.options) << row.error;
  EXPECT_EQ(row.options->row, 0);
  EXPECT_FALSE(row.options->list);
  EXPECT_EQ(row.options->input, "");

  const auto rendered = ParseRenderCommandLine({"--game", "1", "--row", "99", "-o", "x.wav"});
  ASSERT_TRUE(rendered.options) << rendered.error;
  EXPECT_EQ(rendered.options->row, 99);
  EXPECT_EQ(rendered.options->output, "x.wav");
}

TEST(RenderCommandLine, AllExportsIntoAFolderWithItsOwnOptions) {
  const auto all = ParseRenderCommandLine({"--game", "-12", "--all", "-o", "music", "--format=ogg", "--quality",
                                           "4.5", "--jobs", "3", "--overwrite", "--keep-loop", "--json"});
  ASSERT_TRUE(all.options) << all.error;
  EXPECT_TRUE(all.options->all);
  EXPECT_EQ(all.options->output, "music");
  EXPECT_EQ(all.options->format, "ogg");
  EXPECT_EQ(all.options->quality, 4.5f);
  EXPECT_EQ(all.options->jobs, 3);
  EXPECT_TRUE(all.options->overwrite && all.options->keepLoop && all.options->json);

  const auto defaults = ParseRenderCommandLine({"--game", "3", "--all", "-o", "music"});
  ASSERT_TRUE(defaults.options) << defaults.error;
  EXPECT_EQ(defaults.options->format, "flac");
  EXPECT_FALSE(defaults.options->jobs || defaults.options->quality || defaults.options->overwrite);
  EXPECT_EQ(defaults.options->loops, 2);
  EXPECT_TRUE(defaults.options->fade);
  EXPECT_EQ(ParseRenderCommandLine({"--game", "3", "--all", "-o", "m", "--format", "flac", "--quality", "8"})
                .options->quality,
            8.0f);
}

TEST(RenderCommandLine, HelpStopsReadingTheRest) {
  EXPECT_TRUE(ParseRenderCommandLine({"--help", "--loops", "0"}).help);
  EXPECT_TRUE(ParseRenderCommandLine({"-o", "x.wav", "-h", "--frobnicate"}).help);
  const auto parsed = ParseRenderCommandLine({"--loops", "0", "-h"});
  EXPECT_FALSE(parsed.help) << "an error before it is reported";
  EXPECT_FALSE(parsed.options);
}

TEST(RenderCommandLine, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},                                                                             // nothing to render
      {"-o", "x.wav"},                                                                // no FILE
      {"song.ogg"},                                                                   // no output
      {"-o", "x.wav", "a.ogg", "b.ogg"},                                              // two inputs
      {"-o", "x.wav", "-l", "0", "a.ogg"},                                            // fewer than one loop
      {"-o", "x.wav", "-l", "two", "a.ogg"},                                          // not a number
      {"-o", "x.wav", "-l", "3x", "a.ogg"},                                           // trailing text
      {"-o", "x.wav", "-l"},                                                          // value missing
      {"-o", "x.wav", "--game", "ten", "X.dec"},                                      // game not a number
      {"-o", "x.wav", "--folder", "/g", "a.ogg"},                                     // folder without a game
      {"-o", "x.wav", "--frobnicate", "a.ogg"},                                       // unknown option
      {"-o", "x.wav", "--no-fade=1", "a.ogg"},                                        // a flag with a value
      {"-o", "", "a.ogg"},                                                            // empty output
      {"--list"},                                                                     // a list of no game
      {"--game", "1", "--json"},                                                      // JSON without a list
      {"--game", "1", "--list", "ED6001.ogg"},                                        // a list takes no REQUEST
      {"--game", "1", "--list", "-o", "x.wav"},                                       // a list writes no audio
      {"--game", "1", "--list", "--info"},                                            // nor facts
      {"--game", "1", "--list=yes"},                                                  // a flag with a value
      {"--game", "1", "--list", "--row", "2"},                                        // one or the other
      {"-o", "x.wav", "--row", "2"},                                                  // a row of no game
      {"-o", "x.wav", "--game", "1", "--row", "-1"},                                  // no negative row
      {"-o", "x.wav", "--game", "1", "--row", "2x"},                                  // not a number
      {"-o", "x.wav", "--game", "1", "--row"},                                        // value missing
      {"-o", "x.wav", "--game", "1", "--row", "2", "ED6001.ogg"},                     // a row and a REQUEST
      {"--game", "1", "--row", "2"},                                                  // no output
      {"-o", "x.wav", "--game", "18", "--row", "1", "--row-title", "t"},              // the row has its title
      {"--all", "-o", "out"},                                                         // every row of no game
      {"--game", "1", "--all"},                                                       // no folder to export into
      {"--game", "1", "--all", "-o", "out", "ED6001.ogg"},                            // --all takes no REQUEST
      {"--game", "1", "--all", "--row", "2", "-o", "out"},                            // one or the other
      {"--game", "1", "--all", "--list"},                                             // one or the other
      {"--game", "1", "--all", "--info", "-o", "out"},                                // nor facts
      {"--game", "1", "--all", "--format", "mp3", "-o", "out"},                       // no such format
      {"--game", "1", "--all", "--jobs", "0", "-o", "out"},                           // no workers
      {"--game", "1", "--all", "--jobs", "1000", "-o", "out"},                        // too many
      {"--game", "1", "--all", "--format", "ogg", "--quality", "11", "-o", "out"},    // past Vorbis's scale
      {"--game", "1", "--all", "--format", "flac", "--quality", "2.5", "-o", "out"},  // FLAC levels are whole
      {"--game", "1", "--all", "--format", "wav", "--quality", "5", "-o", "out"},     // WAV has none
      {"--game", "1", "--row", "2", "--format", "ogg", "-o", "x.wav"},                // formats are for --all
      {"-o", "x.wav", "--overwrite", "a.ogg"},                                        // so is --overwrite
      {"--game", "1", "--all", "--overwrite=yes", "-o", "out"},                       // a flag with a value
  };
  for (const auto& args : cases) {
    const auto parsed = ParseRenderCommandLine(args);
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_FALSE(parsed.options) << line;
    EXPECT_FALSE(parsed.help) << line;
    EXPECT_FALSE(parsed.error.empty()) << line;
  }
}

}  // namespace
}  // namespace miravo::render
