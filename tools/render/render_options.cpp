/*
 * Turns an argument list into either a complete RenderOptions or one error message. A first pass
 * walks the arguments in order, checks each value on its own and stores it; a second pass, after
 * the loop, checks which options may stand together, since that can't depend on the order they
 * were typed in. The --all branch has rules of its own and returns before those for a single track
 * or a list. The first problem found ends the parse, and the options reach the caller only from
 * the two successful returns at the ends of those branches.
 */
#include "tools/render/render_options.h"

#include <charconv>

namespace miravo::render {

// Ranges and defaults are repeated here by hand. The ones in effect are the checks in
// ParseRenderCommandLine and the initializers of RenderOptions, so a change there needs one here.
const char kRenderUsage[] =
    "usage: miravo-render [options] FILE\n"
    "       miravo-render [options] --game ID [--folder DIR] REQUEST\n"
    "       miravo-render [options] --game ID [--folder DIR] --row N\n"
    "       miravo-render --game ID [--folder DIR] --list [--json]\n"
    "       miravo-render [options] --game ID [--folder DIR] --all -o DIR\n"
    "\n"
    "Renders an Ogg Vorbis or MPEG audio file, or a track of an installed game,\n"
    "to a 16-bit PCM WAV file, with its loops as the player plays them; with\n"
    "--all, every music row of the game's song list into DIR/<game name>/ as\n"
    "\"NNN <title>.<ext>\" files (FLAC, Ogg Vorbis or WAV) with their tags.\n"
    "\n"
    "  -o, --out PATH     the WAV file to write (the stream's own rate and channels)\n"
    "  -l, --loops N      loop jumps before the end, N >= 1 (default 2)\n"
    "      --no-fade      end at the N-th loop jump instead of fading out\n"
    "      --keep-loop    write the track once up to its loop end, with a \"smpl\"\n"
    "                     chunk holding the loop for samplers and other players\n"
    "      --info         print the track's facts as JSON and write no audio\n"
    "      --game ID      render REQUEST of game ID (1 ... 20, -11 ... -15)\n"
    "      --folder DIR   the game's installation folder (default: the player's setting)\n"
    "      --row-title T  the song-list title of the row, where two rows share a request\n"
    "      --row N        render row N of the game's song list (from 0) as its button would\n"
    "      --list         print the game's song list: row, key, request, loop source, title\n"
    "      --json         with --list: the list as a JSON array of objects;\n"
    "                     with --all: one JSON object per line for each row and at the end\n"
    "      --all          export every music row of the game (movie rows left out);\n"
    "                     -o names the folder, --keep-loop writes the loop as tags\n"
    "      --format F     with --all: flac (default), ogg or wav\n"
    "      --quality Q    with --all: Ogg Vorbis quality -1 ... 10 (default 6),\n"
    "                     or FLAC compression level 0 ... 8 (default 5)\n"
    "      --jobs N       with --all: rows rendered at once (default: one per core)\n"
    "      --overwrite    with --all: replace files already there (else they are kept)\n"
    "      --quiet        no progress line\n"
    "  -h, --help         this text\n"
    "\n"
    "Exit status: 0 done, 1 failed (not found, not writable), 2 usage error,\n"
    "3 --all wrote some rows but not all (missing data, files kept).\n";

namespace {

// Accepts the text only when the number uses all of it: "12x" stops at the x, so `at` is not
// `end`. Empty text, a leading space or plus sign, and a value too large for int fail too; a minus
// sign is allowed, which game numbers such as -11 need.
std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end) return std::nullopt;
  return value;
}

// A Vorbis quality on oggenc's scale, −1 … 10.
std::optional<float> ParseQuality(const std::string& text) {
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  // The range test is negated on purpose. from_chars also reads "nan", for which both comparisons
  // are false, so this form rejects it, while `value < -1 || value > 10` would let it through.
  if (ec != std::errc() || at != end || !(value >= -1.0f && value <= 10.0f)) return std::nullopt;
  return value;
}

}  // namespace

// An option given twice is no error: the later value replaces the earlier one.
ParsedCommandLine ParseRenderCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  RenderOptions options;
  std::vector<std::string> positional;
  bool formatGiven = false;
  // Leaves parsed.options empty, which is how the caller recognises a failure; what `options` had
  // gathered so far is dropped.
  const auto fail = [&parsed](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "--name=value" or "--name value"; "-x value".
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only double-dash arguments are split, and at the first equals sign: "--out=a=b" gives the
    // name "--out" and the value "a=b". "-o=x" stays whole and ends as an unknown option.
    if (arg.rfind("--", 0) == 0) {
      if (const size_t equals = arg.find('='); equals != std::string::npos) {
        name = arg.substr(0, equals);
        inlineValue = arg.substr(equals + 1);
      }
    }
    // Moves `i` past the argument it takes, so an option must call it just once. The next argument
    // is taken even if it begins with a dash, as "--game -11" and "--quality -1" require. "--out="
    // yields a present but empty string, hence the separate empty() checks below.
    const auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    // Returns false, with the target untouched, for a form such as "--all=1".
    const auto flag = [&](bool& target, bool set) {
      if (inlineValue) return false;
      target = set;
      return true;
    };

    if (name == "-h" || name == "--help") {
      // Later arguments are not looked at, but an error before this point has already won:
      // "--bogus -h" fails, "-h --bogus" shows the help.
      parsed.help = true;
      return parsed;
    } else if (name == "-o" || name == "--out") {
      const auto v = value();
      if (!v || v->empty()) return fail(name + " needs a path");
      options.output = *v;
    } else if (name == "-l" || name == "--loops") {
      const auto v = value();
      const auto n = v ? ParseInt(*v) : std::nullopt;
      if (!n || *n < 1) return fail(name + " needs a whole number of at least 1");
      options.loops = *n;
    } else if (name == "--game") {
      const auto v = value();
      const auto n = v ? ParseInt(*v) : std::nullopt;
      if (!n) return fail("--game needs a game number");
      options.game = *n;
    } else if (name == "--folder") {
      const auto v = value();
      if (!v || v->empty()) return fail("--folder needs a folder");
      options.folder = *v;
    } else if (name == "--row-title") {
      const auto v = value();
      if (!v) return fail("--row-title needs a title");
      options.rowTitle = *v;
    } else if (name == "--row") {
      const auto v = value();
      const auto n = v ? ParseInt(*v) : std::nullopt;
      if (!n || *n < 0) return fail("--row needs a row number, 0 or more");
      options.row = *n;
    } else if (name == "--all") {
      if (!flag(options.all, true)) return fail("--all takes no value");
    } else if (name == "--overwrite") {
      if (!flag(options.overwrite, true)) return fail("--overwrite takes no value");
    } else if (name == "--format") {
      const auto v = value();
      if (!v || (*v != "flac" && *v != "ogg" && *v != "wav")) return fail("--format needs flac, ogg or wav");
      options.format = *v;
      // The format has a default, so its value alone can't tell whether the user named one; the
      // check after the --all branch needs to know.
      formatGiven = true;
    } else if (name == "--jobs") {
      const auto v = value();
      const auto n = v ? ParseInt(*v) : std::nullopt;
      if (!n || *n < 1 || *n > 256) return fail("--jobs needs a whole number from 1 to 256");
      options.jobs = *n;
    } else if (name == "--quality") {
      const auto v = value();
      const auto q = v ? ParseQuality(*v) : std::nullopt;
      // Only the wider Ogg Vorbis range is checked here, because --format may still follow.
      if (!q) return fail("--quality needs a number from -1 to 10");
      options.quality = *q;
    } else if (name == "--list") {
      if (!flag(options.list, true)) return fail("--list takes no value");
    } else if (name == "--json") {
      if (!flag(options.json, true)) return fail("--json takes no value");
    } else if (name == "--no-fade") {
      if (!flag(options.fade, false)) return fail("--no-fade takes no value");
    } else if (name == "--keep-loop") {
      if (!flag(options.keepLoop, true)) return fail("--keep-loop takes no value");
    } else if (name == "--info") {
      if (!flag(options.info, true)) return fail("--info takes no value");
    } else if (name == "--quiet") {
      if (!flag(options.quiet, true)) return fail("--quiet takes no value");
    } else if (name == "--") {
      // Everything after "--" is positional, so a file name may begin with a dash. The + 1 skips
      // the "--" itself.
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return fail("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }

  if (options.all) {
    if (!options.game) return fail("--all goes with --game");
    // `row` and `game` are tested for being given, not for being nonzero: "--row 0" is refused
    // here as well.
    if (options.list || options.row || options.info || options.rowTitle) {
      return fail("--all exports every row: no --list, --row, --info or --row-title");
    }
    if (!positional.empty()) return fail("--all takes no REQUEST");
    if (options.output.empty()) return fail("--all needs -o DIR, the folder to export into");
    if (options.quality) {
      const float q = *options.quality;
      if (options.format == "wav") return fail("--quality goes with --format flac or ogg");
      // The cast drops the fraction, so 5.5 becomes 5, differs from q and is refused, while 5
      // passes. -1 got through ParseQuality but fails here.
      if (options.format == "flac" && (q < 0 || q > 8 || q != static_cast<float>(static_cast<int>(q)))) {
        return fail("--quality with --format flac is a compression level, 0 ... 8");
      }
    }
    parsed.options = std::move(options);
    return parsed;
  }
  // Reached only without --all, so any of these options is misplaced, whatever its value.
  if (formatGiven || options.jobs || options.overwrite || options.quality) {
    return fail("--format, --jobs, --overwrite and --quality go with --all");
  }
  if (options.folder && !options.game) return fail("--folder goes with --game");
  if (options.rowTitle && !options.game) return fail("--row-title goes with --game");
  if (options.row && !options.game) return fail("--row goes with --game");
  if (options.list && !options.game) return fail("--list goes with --game");
  // --json with --all has already returned above, so only --list can justify it here.
  if (options.json && !options.list) return fail("--json goes with --list or --all");
  if (options.list && options.row) return fail("--list and --row do not go together");
  if (options.row && options.rowTitle) return fail("--row-title goes with a REQUEST: a row has its own title");
  // At most one of the two is set by now, so the message below names the right option.
  if (options.list || options.row) {
    // The row (or the whole list) names the track: no REQUEST.
    if (!positional.empty()) return fail(std::string(options.list ? "--list" : "--row") + " takes no REQUEST");
  } else {
    // Without --game the single argument is a file path; with it, the same field carries the
    // request.
    if (positional.empty()) return fail(options.game ? "a REQUEST is needed" : "a FILE is needed");
    if (positional.size() > 1) return fail("one FILE or REQUEST only");
    options.input = positional.front();
  }
  if (options.list) {
    // --list needs no output path, so it is handled before the check that demands one.
    if (options.info || !options.output.empty() || options.keepLoop) {
      return fail("--list renders nothing: no -o, --info or --keep-loop");
    }
  } else if (!options.info && options.output.empty()) {
    // Outside --list, --info is the only run allowed to go without a path.
    return fail("-o PATH is needed");
  }
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace miravo::render
