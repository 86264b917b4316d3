// The texts of the status display, as pure functions of what plays: the time
// arithmetic, the title choice and the file, time, information and loop
// lines. Drawing them is StatusDisplay's job.
#pragma once

#include <cstdint>
#include <string>

#include "engine/source_kind.h"

namespace miravo::ui {

// What the status display shows, gathered from the engine (and, for media
// files, the video side) once per tick.
struct StatusInputs {
  engine::SourceKind kind = engine::kind::kNothing;
  std::u16string playTarget, playTitle, tagTitle, tagArtist, tagAlbum;
  int64_t position = 0;  // frames, or output bytes for MPEG audio
  int64_t totalBytes = 0;
  int32_t loopStart = 0, loopLength = 0, loopCount = 0;
  int32_t rate = 44100, channels = 2;
  int64_t outputBytes = 0;
  // MPEG audio
  int32_t mp3BitRate = 0, mp3SampleRate = 0;
  bool mp3Vbr = false;
  // Plug-in file: the loaded module's path.
  std::u16string pluginModulePath;
  // What saving to WAV has to say (where the file goes, why it stopped);
  // shown after the title.
  std::u16string wavNotice;
  // Media files and game movies.
  bool moviePlaying = false;
  double videoDuration = 0, videoPosition = 0, videoFrameRate = 0;
  int32_t videoWidth = 0, videoHeight = 0, nativeVideoHeight = 0;
};

// A time as whole minutes, seconds and hundredths (truncated to hundredths).
struct ClockTime {
  int64_t minutes = 0, seconds = 0, hundredths = 0;
};
ClockTime SplitTime(double seconds);

struct StatusTimes {
  double length = 0, position = 0, elapsed = 0, loopStart = 0, loopEnd = 0;
};
StatusTimes ComputeTimes(const StatusInputs& in);

std::u16string ChooseTitle(const StatusInputs& in);
std::u16string FileLine(const StatusInputs& in);
// "time:..." with the blinking separator and the hour forms.
std::u16string TimeLine(double position, double length);
// Lines at y = 48 and y = 64. For MPEG audio the second is only the "Arti:"
// label: the artist itself is drawn as a marquee.
struct InfoLines {
  std::u16string first, second;
};
InfoLines InformationLines(const StatusInputs& in, const StatusTimes& times);
// The line at y = 80 of every kind but MPEG audio.
std::u16string LoopCountLine(int32_t loopCount, double elapsed);

}  // namespace miravo::ui
