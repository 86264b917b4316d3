// The storage forms of the games' music, as builders of a demo installation:
// each adds to the plan the files one form needs (the track, its loop file or
// list, its archive) and the tracks as the player will see them. Paths are
// below the installation folder with "/" between components; requests are
// what the player builds from the song-list row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "games/track_layout.h"
#include "tools/demo/demo_music.h"
#include "tools/demo/demo_plan.h"

namespace miravo::demo {

// An intro of about 2 s, a loop of 4 to 6 s and a short tail, by seed.
TrackShape StandardShape(uint32_t seed, int rate);
// The loop alone (4 to 6 s): the whole file repeats, the bell at its start.
TrackShape WholeLoopShape(uint32_t seed, int rate);
// Intro, middle and closing chord, without loop or bell.
TrackShape OnceShape(uint32_t seed, int rate);
// The intro and loop of a catalog loop (44,100 Hz) with a tail after it that
// outlasts what the length estimates of coded data leave out; OnceShape
// when the catalog has no loop.
TrackShape CatalogShape(uint32_t seed, games::LoopPoints loop);

// How a track whose loop is the whole file plays.
enum class Playing { kLoopsWhole, kOnce };

// Games 1 … 9: an Ogg Vorbis file with TITLE, LOOPSTART and LOOPLENGTH tags.
void AddOggTrack(InstallationPlan& plan, const std::string& dir, const std::u16string& fileName);

// A movie of the game (no track: the song list's movie rows play it): a
// small uncompressed AVI of `seconds`, with a tone as its sound when
// `withSound`.
void AddMovie(InstallationPlan& plan, const std::string& path, int seconds, bool withSound);
// A Bink movie of `seconds` (colours changing every frame, silent sound).
void AddBinkMovie(InstallationPlan& plan, const std::string& path, int seconds);

// Games 11, 12 and 19: a WAV file at `rate` and its ".pos" file (loop start,
// loop end; the start is never 0).
void AddPosWavTrack(InstallationPlan& plan, const std::string& dir, const std::u16string& request,
                    const std::u16string& wavName, const std::u16string& posName, int rate);

// Game 13: "<key>.wav" files in `dir` and the loop list at `listPath` (code
// page 932, milliseconds scaled by `factor`).
void AddLoopListTracks(InstallationPlan& plan, const std::string& dir, const std::string& listPath,
                       const std::vector<std::u16string>& keys, float factor, int rate);

// Games 18 and 20: a WAV image with a loop trailer. kIntroThenLoop writes
// the loop's start and end; kWholeFile (the track "ED5WV001") a trailer of
// start 0 and end 0, which the player's rule for that key turns into a loop
// of the whole file.
enum class TrailerLoop { kIntroThenLoop, kWholeFile };
void AddTrailerWavTrack(InstallationPlan& plan, const std::string& path, const std::u16string& request, int rate,
                        TrailerLoop loop);

// Games 17, −12 and −14: a WAV file that loops whole or plays once.
void AddWholeWavTrack(InstallationPlan& plan, const std::string& path, const std::u16string& request, int rate,
                      Playing playing);

// Game 10: "XANA%03d.dec", MS-ADPCM behind a 44-byte header, long enough for
// its catalog loop.
void AddDecTrack(InstallationPlan& plan, const std::string& dir, int number);

// Game 15: "<key>.de2", MS-ADPCM behind a file header and an embedded WAV
// header at `headerOffset`, long enough for its catalog loop.
void AddDe2Track(InstallationPlan& plan, const std::string& dir, const std::u16string& key, uint32_t headerOffset);

// Games −11, −14, −15: an MP3 file of constant bitrate that loops whole or
// plays once. Encoded now: its length as the player computes it follows from
// its size.
void AddMp3Track(InstallationPlan& plan, const std::string& path, const std::u16string& request, Playing playing);

// Game 16: "bgm.arc" with the entries `keys` ("dinow_01"), WAV images in
// version 1, MS-ADPCM in any other; loops from the catalog.
void AddBgmArc(InstallationPlan& plan, uint8_t version, const std::vector<std::string>& keys);

// Game 14: "wav.dat" with the entries `keys` ("bgm44") and the loop text
// entry "bgm" that also covers `dataDatKeys`, whose audio goes to
// "Plugins\data.dat". Version 2 keeps WAV images, any other MS-ADPCM.
void AddWavDat(InstallationPlan& plan, uint8_t version, const std::vector<std::string>& keys,
               const std::vector<std::string>& dataDatKeys);

// Game −13: "music.pak" with ADP entries "m<key>.adp" at `rate`; each loops whole.
void AddMusicPak(InstallationPlan& plan, const std::vector<std::string>& keys, int rate);

// Game 18: "ED3940DA.wav" in `dir`, whose two rows are told apart by title:
// the row titled "白…" from the data start to file offset 28,665,004, the row
// "も…" from 28,753,204 to 39,337,204 (22,050 Hz). Both rows have music at
// their start and share the trailer's loop; the file keeps the rest as holes.
void AddEd3TwoRowFile(InstallationPlan& plan, const std::string& dir);

// Game −15: "041music.mp3" holding two versions of one song: the first
// 9,922,500 frames (row "…日本語…") and 10,892,700 frames after 9,966,600
// (row "…中国…"), each looping whole.
void AddSan2Theme(InstallationPlan& plan, const std::string& dir);

}  // namespace miravo::demo
