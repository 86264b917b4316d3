// What each game's demo installation holds: the first keys of its song list
// and every track its format treats in a special way, stored the way that
// game stores them.
#include <stdexcept>

#include "games/loop_files.h"
#include "platform/utf.h"
#include "tools/demo/demo_formats.h"
#include "tools/demo/demo_plan.h"

namespace miravo::demo {
namespace {

constexpr int k44 = 44100;
constexpr int k22 = 22050;

std::string Name(const std::u16string& name) { return platform::Utf16ToUtf8(name); }

void OggTracks(InstallationPlan& plan, const std::string& dir, std::initializer_list<const char16_t*> names) {
  for (const char16_t* name : names) AddOggTrack(plan, dir, name);
}

// Game 19 in "WAVEDV": the request is the key; the files add "DV".
void Ed4Track(InstallationPlan& plan, const std::u16string& key) {
  AddPosWavTrack(plan, "WAVEDV", key, key + u"DV.wav", key + u"DV.pos", k44);
}

void FillMainInstallation(InstallationPlan& plan) {
  switch (plan.game) {
    case 1:
      OggTracks(plan, "bgm", {u"ED6001.ogg", u"ED6010.ogg", u"ED6011.ogg"});
      // Row 99 plays "ED6011.ogg" with this movie beside it.
      AddMovie(plan, "ED6_2_OP.avi", 3, true);
      break;
    case 2: OggTracks(plan, "bgm", {u"ED6001.ogg", u"ED6100.ogg", u"ED6101.ogg"}); break;
    // Row 21 of game 3 plays "y3bg22a.ogg".
    case 3: OggTracks(plan, "RELEASE/MUSIC", {u"y3bg01.ogg", u"y3bg02.ogg", u"y3bg03.ogg", u"y3bg22a.ogg"}); break;
    case 4: OggTracks(plan, "RELEASE/MUSIC", {u"Ys6_01.ogg", u"Ys6_02.ogg", u"Ys6_03.ogg"}); break;
    case 5: OggTracks(plan, "RELEASE/MUSIC", {u"YSO_001.ogg", u"YSO_002.ogg", u"YSO_003.ogg"}); break;
    case 6: OggTracks(plan, "bgm", {u"ED6001.ogg", u"ED6020.ogg", u"ED6021.ogg"}); break;
    case 7: OggTracks(plan, "bgm", {u"ZW2_000.ogg", u"ZW2_001.ogg", u"ZW2_002.ogg"}); break;
    // Games 8 and 9 share the folder "YSC", each with its own sub-folder.
    case 8: OggTracks(plan, "bgm/ys1", {u"p_00ys1.ogg", u"p_01ys1.ogg", u"p_02ys1.ogg"}); break;
    case 9: OggTracks(plan, "bgm/ys2", {u"p_01ys2.ogg", u"p_02ys2.ogg", u"p_03ys2.ogg"}); break;
    case 10:
      for (const int number : {3, 0, 4}) AddDecTrack(plan, "data/bgm", number);
      break;
    case 11:
      // The first row's key "YS1&2" is a file name like any other.
      for (const std::u16string key : {u"YS1&2", u"ys100", u"ys101"}) {
        AddPosWavTrack(plan, "wave/wave_44", key + u"_44.wav", key + u"_44.wav", key + u"_44.pos", k44);
      }
      // Row 25 is this movie alone, without music.
      AddMovie(plan, "data/YS12OP.avi", 2, true);
      break;
    case 12:
      for (const std::u16string key : {u"01ys248", u"02ys236", u"03ys205"}) {
        AddPosWavTrack(plan, "wave/wave_44", key + u".wav", key + u".wav", key + u".pos", k44);
      }
      break;
    case 13:
      // The loop list lies two folders above the music, in the installation folder.
      AddLoopListTracks(plan, "WAVE/WAVE44", "WAVE_DVD.DAT", {u"SSO001", u"SSO002", u"SSO003"},
                        games::kLoopListFactor44, k44);
      break;
    case 14: AddWavDat(plan, 2, {"bgm44", "bgm35", "bgm03"}, {"bgm75", "bgm76"}); break;
    case 15:
      // "bgm01" has no catalog loop: it plays once.
      for (const std::u16string key : {u"bgm01", u"bgm08", u"bgm03"}) AddDe2Track(plan, "bgm", key, 64);
      break;
    case 16: AddBgmArc(plan, 2, {"dinow_01", "dinow_02", "dinow_03"}); break;
    case 17:
      AddWholeWavTrack(plan, "wave/VT01DA.wav", u"VT01DA.wav", k22, Playing::kOnce);
      AddWholeWavTrack(plan, "wave/VT03DA.wav", u"VT03DA.wav", k22, Playing::kLoopsWhole);
      AddWholeWavTrack(plan, "wave/VT05DA.wav", u"VT05DA.wav", k22, Playing::kLoopsWhole);
      AddWholeWavTrack(plan, "wave/VT02DA.wav", u"VT02DA.wav", k22, Playing::kOnce);
      break;
    case 18:
      AddEd3TwoRowFile(plan, "wave");
      AddTrailerWavTrack(plan, "wave/ED3200DA.wav", u"ED3200DA.wav", k22, TrailerLoop::kIntroThenLoop);
      // Missing from "wave": read from the installation folder's DAT files.
      AddTrailerWavTrack(plan, "ED3_DT09.DAT", u"ED3119DA.wav", k22, TrailerLoop::kIntroThenLoop);
      AddTrailerWavTrack(plan, "ED3_DT10.DAT", u"ED3603DA.wav", k22, TrailerLoop::kIntroThenLoop);
      break;
    case 19:
      for (const std::u16string key : {u"E4S00", u"E4B01", u"E4N28"}) Ed4Track(plan, key);
      break;
    case 20:
      for (const std::u16string key : {u"ED5WV002", u"ED5WV065", u"ED5WV020"}) {
        AddTrailerWavTrack(plan, "WAVEDVD/" + Name(key) + ".wav", key + u".wav", k44, TrailerLoop::kIntroThenLoop);
      }
      AddTrailerWavTrack(plan, "WAVEDVD/ED5WV001.wav", u"ED5WV001.wav", k44, TrailerLoop::kWholeFile);
      break;
    case -11:
      for (const std::u16string key : {u"Mc000", u"Mc001", u"Mc003"}) {
        AddMp3Track(plan, "MUSIC/" + Name(key) + ".mp3", key + u".mp3", Playing::kLoopsWhole);
      }
      break;
    case -12:
      for (const std::u16string key : {u"z001", u"z002", u"z003"}) {
        AddWholeWavTrack(plan, "bgm/" + Name(key) + ".wav", key + u".wav", k44, Playing::kLoopsWhole);
      }
      break;
    case -13: AddMusicPak(plan, {"02", "03", "04"}, k22); break;
    case -14:
      // "42" plays once; "01" exists only as MP3; "49" … "51" lie in "Cmusic".
      AddWholeWavTrack(plan, "music/42music.wav", u"42music.wav", k22, Playing::kOnce);
      AddMp3Track(plan, "music/01music.mp3", u"01music.mp3", Playing::kLoopsWhole);
      AddWholeWavTrack(plan, "music/27music.wav", u"27music.wav", k22, Playing::kLoopsWhole);
      AddWholeWavTrack(plan, "Cmusic/49music.wav", u"49music.wav", k22, Playing::kLoopsWhole);
      AddWholeWavTrack(plan, "Cmusic/51music.wav", u"51music.wav", k22, Playing::kLoopsWhole);
      AddWholeWavTrack(plan, "Cmusic/50music.wav", u"50music.wav", k22, Playing::kLoopsWhole);
      break;
    case -15:
      AddSan2Theme(plan, "music");
      AddMp3Track(plan, "music/045music.mp3", u"045music.mp3", Playing::kLoopsWhole);
      AddMp3Track(plan, "music/044music.mp3", u"044music.mp3", Playing::kLoopsWhole);
      // Row 49 is this movie alone, a Bink movie as the game's are.
      AddBinkMovie(plan, "Image/falcom.bik", 2);
      break;
    default: throw std::invalid_argument("no game has the number " + std::to_string(plan.game));
  }
}

}  // namespace

InstallationPlan PlanMainInstallation(games::GameId game) {
  const games::GameInfo* info = games::FindGame(game);
  if (!info) throw std::invalid_argument("no game has the number " + std::to_string(game));
  InstallationPlan plan;
  plan.game = game;
  plan.folder = std::u16string(info->defaultFolder);
  FillMainInstallation(plan);
  return plan;
}

std::vector<InstallationPlan> PlanAlternateInstallations() {
  std::vector<InstallationPlan> plans;

  InstallationPlan dino;
  dino.game = 16;
  dino.folder = u"C:\\FALCOM\\DIN_v1";
  dino.description = u"bgm.arc of version 1: WAV entries, the index at offset 20";
  // The first and last records play once; "dinow_29" has a catalog loop.
  AddBgmArc(dino, 1, {"dinow_08", "dinow_29", "dinow_33"});
  plans.push_back(std::move(dino));

  InstallationPlan zwei;
  zwei.game = 14;
  zwei.folder = u"C:\\FALCOM\\ZWEI_ADPCM";
  zwei.description = u"wav.dat of version 3: MS-ADPCM entries, the index at offset 44";
  AddWavDat(zwei, 3, {"bgm44", "bgm35", "bgm03"}, {"bgm75", "bgm76"});
  plans.push_back(std::move(zwei));

  return plans;
}

}  // namespace miravo::demo
