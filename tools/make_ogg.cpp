// miravo-make-ogg: writes a tagged Ogg Vorbis file with a synthetic melody,
// for trying the player and for building demo data.
//
//   miravo-make-ogg OUT [--seconds S] [--rate R] [--channels C]
//                       [--loop-start FRAMES] [--loop-length FRAMES] [--title TEXT]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/testdata/ogg_writer.h"
#include "tools/testdata/tone.h"

int main(int argc, char** argv) {
  using namespace miravo::testdata;
  std::string out;
  double seconds = 12;
  OggSpec spec;
  // -1 stands for "not given". A loop start of 0 is a real value and gets its tag, since the test
  // below is >= 0.
  long loopStart = -1, loopLength = -1;
  std::string title;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Moves i onto the value, so the loop does not read it again as an argument. An option that
    // ends the command line has no value and exits with status 2.
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "miravo-make-ogg: %s needs a value\n", argv[i]);
        std::exit(2);  // NOLINT(concurrency-mt-unsafe): the tool runs one thread
      }
      return argv[++i];
    };
    if (a == "--seconds")
      seconds = std::atof(next());
    else if (a == "--rate")
      spec.rate = std::atoi(next());
    else if (a == "--channels")
      spec.channels = std::atoi(next());
    else if (a == "--loop-start")
      loopStart = std::atol(next());
    else if (a == "--loop-length")
      loopLength = std::atol(next());
    else if (a == "--title")
      title = next();
    else if (!a.empty() && a[0] != '-' && out.empty())
      out = std::string(a);
    else {
      // Reached by an unknown option, an empty argument or a second output name, as out takes the
      // first name and then stays as it is.
      std::fprintf(stderr,
                   "usage: miravo-make-ogg OUT [--seconds S] [--rate R] [--channels C]\n"
                   "       [--loop-start FRAMES] [--loop-length FRAMES] [--title TEXT]\n");
      return 2;
    }
  }
  // atoi and atof give 0 for text that is no number, so "--rate abc" is turned down here too.
  if (out.empty() || seconds <= 0 || spec.rate <= 0 || spec.channels < 1 || spec.channels > 2) {
    std::fprintf(stderr, "usage: miravo-make-ogg OUT [--seconds S] ...\n");
    return 2;
  }
  // The fraction of a frame is cut off: 0.5 seconds at 44100 Hz makes 22050 frames.
  const size_t frames = static_cast<size_t>(seconds * spec.rate);
  if (!title.empty()) spec.comments.push_back("TITLE=" + title);
  if (loopStart >= 0) spec.comments.push_back("LOOPSTART=" + std::to_string(loopStart));
  if (loopLength >= 0) spec.comments.push_back("LOOPLENGTH=" + std::to_string(loopLength));
  // The last argument is a quarter of a second in frames, 11025 at 44100 Hz.
  const auto pcm = Melody(7, frames, spec.channels, spec.rate, static_cast<size_t>(spec.rate / 4));
  if (!WriteOggVorbis(out, pcm, spec)) {
    std::fprintf(stderr, "miravo-make-ogg: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
