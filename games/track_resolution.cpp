#include "games/track_resolution.h"

#include <algorithm>
#include <cstdio>

#include "games/bks_movie.h"
#include "games/game_track_loader.h"
#include "games/catalog_loops.h"
#include "games/resolution_loops.h"
#include "games/wav_tracks.h"

namespace miravo::games {
namespace {

// How a row with a movie plays.
enum class MovieUse {
  kBesideAudio,     // the row's audio plays, the movie beside it when shown
  kInsteadOfAudio,  // the movie alone when shown; else the request goes on (and names no track)
};

struct MovieRow {
  GameId game;
  int32_t row;
  std::u16string_view file;  // relative to the music folder
  MovieUse use;
};

constexpr MovieUse kBeside = MovieUse::kBesideAudio;
constexpr MovieUse kInstead = MovieUse::kInsteadOfAudio;

// Every row that has a movie of the game's own, apart from the stage-archive
// movies of games −14 and −15 (kExtractedMovies).
constexpr MovieRow kMovieRows[] = {
    {1, 98, u"..\\ED6_2_LOGO.avi", kBeside},
    {1, 99, u"..\\ED6_2_OP.avi", kBeside},
    {1, 100, u"..\\ED6_DT47.dat", kBeside},
    {1, 101, u"..\\ED6_DT40.dat", kInstead},
    {1, 102, u"..\\ED6_DT41.dat", kInstead},
    {1, 103, u"..\\ED6_DT42.dat", kInstead},
    {1, 104, u"..\\ED6_DT43.dat", kInstead},
    {1, 105, u"..\\ED6_DT44.dat", kInstead},
    {1, 106, u"..\\ED6_DT45.dat", kInstead},
    {1, 107, u"..\\ED6_DT46.dat", kInstead},
    {2, 55, u"..\\ED6_LOGO.avi", kInstead},
    {2, 56, u"..\\ED6_OP.avi", kInstead},
    {2, 57, u"..\\ED6_DT17.dat", kInstead},
    {2, 58, u"..\\ED6_DT18.dat", kInstead},
    {3, 25, u"..\\im03a.dt", kBeside},
    {3, 32, u"..\\opening.avi", kBeside},
    {3, 33, u"..\\im01.dt", kBeside},
    {4, 1, u"..\\opening.avi", kBeside},
    {4, 25, u"..\\im01.dt", kBeside},
    {4, 26, u"..\\im02.dt", kBeside},
    {4, 27, u"..\\im03a.dt", kBeside},
    {4, 28, u"..\\im03b.dt", kBeside},
    {5, 40, u"..\\yso_logo.avi", kBeside},
    {5, 41, u"..\\yso_pro.avi", kBeside},
    {5, 42, u"..\\yso_op.avi", kBeside},
    {5, 43, u"..\\yso_ins01.dat", kBeside},
    {5, 44, u"..\\yso_ins02.dat", kBeside},
    {5, 45, u"..\\yso_ins03.dat", kBeside},
    {5, 46, u"..\\yso_ed01.dat", kBeside},
    {5, 47, u"..\\yso_ed02.dat", kBeside},
    {6, 141, u"..\\ED6_3_LOGO.avi", kInstead},
    {6, 142, u"..\\ED6_3_OP.avi", kBeside},
    {6, 143, u"..\\ED6_DT51.dat", kBeside},
    {6, 144, u"..\\ED6_DT48.dat", kInstead},
    {6, 145, u"..\\ED6_DT49.dat", kInstead},
    {6, 146, u"..\\ED6_DT50.dat", kInstead},
    {7, 65, u"..\\data\\sys\\op.mpg", kBeside},
    {7, 66, u"..\\data\\sys\\ed.mpg", kBeside},
    {8, 72, u"..\\..\\data\\ys1_opwp.dat", kInstead},
    {8, 73, u"..\\..\\data\\ys1_opwo.dat", kInstead},
    {8, 74, u"..\\..\\data\\ys1_opwn.dat", kInstead},
    {9, 93, u"..\\..\\data2\\ys2op2op.dat", kInstead},
    {9, 94, u"..\\..\\data2\\ys2op2oo.dat", kInstead},
    {9, 95, u"..\\..\\data2\\ys2op2on.dat", kInstead},
    {9, 96, u"..\\..\\data2\\ys2ed1op.dat", kInstead},
    {9, 97, u"..\\..\\data2\\ys2ed1oo.dat", kInstead},
    {9, 98, u"..\\..\\data2\\ys2ed1on.dat", kInstead},
    {9, 99, u"..\\..\\data2\\ys2ed1np.dat", kInstead},
    {9, 100, u"..\\..\\data2\\ys2ed1no.dat", kInstead},
    {9, 101, u"..\\..\\data2\\ys2ed1nn.dat", kInstead},
    {10, 24, u"..\\MOVIE\\logo.avi", kBeside},
    {10, 25, u"..\\MOVIE\\opening.avi", kBeside},
    {11, 25, u"..\\..\\data\\YS12OP.avi", kInstead},
    {12, 31, u"..\\..\\data\\YS2OP_1.avi", kInstead},
    {12, 32, u"..\\..\\data\\YS2OP_2.avi", kInstead},
    {15, 40, u"..\\3ddata\\op.avi", kBeside},
    {16, 33, u"op_din.avi", kBeside},
    {19, 1, u"..\\lib\\ED4OP1.AVI", kInstead},
    {19, 2, u"..\\lib\\ED4OP2.AVI", kInstead},
    {-11, 28, u"..\\video\\logo.AVI", kInstead},
    {-11, 29, u"..\\video\\open.AVI", kInstead},
    {-11, 30, u"..\\video\\Team.AVI", kInstead},
    {-11, 31, u"..\\video\\end1.AVI", kInstead},
    {-11, 32, u"..\\video\\end2.AVI", kInstead},
    {-11, 33, u"..\\video\\end3.AVI", kInstead},
    {-11, 34, u"..\\video\\die.AVI", kInstead},
    {-11, 35, u"..\\video\\NLZ-FALL.AVI", kInstead},
    {-11, 36, u"..\\video\\SING.AVI", kInstead},
    {-11, 37, u"..\\video\\YYF-FALL.AVI", kInstead},
    {-11, 38, u"..\\video\\ZX-FIRST.AVI", kInstead},
    {-13, 0, u"movie\\arcturus.avi", kInstead},
};

// The rows whose audio is another track than their request names.
struct ReplacementRow {
  GameId game;
  int32_t row;
  std::u16string_view request;
  bool withoutLoop;  // plays once, whatever loop the row had
};

constexpr ReplacementRow kReplacementRows[] = {
    {1, 98, u"ED6500.ogg", false},        {1, 99, u"ED6011.ogg", false},   {1, 100, u"ED6012.ogg", false},
    {5, 40, u"YSO_020.ogg", false},       {5, 41, u"YSO_019.ogg", false},  {5, 42, u"YSO_032.ogg", false},
    {5, 43, u"YSO_037.ogg", false},       {5, 44, u"YSO_038.ogg", false},  {5, 45, u"YSO_039.ogg", false},
    {5, 46, u"YSO_033.ogg", false},       {5, 47, u"YSO_034.ogg", false},  {6, 142, u"ED6021.ogg", false},
    {6, 143, u"ED6022.ogg", false},       {7, 65, u"ZW2_002.ogg", false},  {7, 66, u"ZW2_003.ogg", false},
    {10, 24, u"XANA300.dec", false},      {10, 25, u"XANA000.dec", false}, {15, 40, u"bgm01.de2", true},
    {16, 33, u"dinow_01(bgm.arc)", true},
};

// Games −14 and −15 keep most of their movies inside stage archives in
// "..\Image"; such a row copies its movie out to a file of its own, shown
// or not, and never plays audio.
struct ExtractedMovie {
  GameId game;
  int32_t row;
  std::u16string_view file;     // relative to the music folder
  std::u16string_view archive;  // likewise; empty: the movie is a file of the game
  uint32_t record;              // the movie's number in the archive, from 1
};

constexpr ExtractedMovie kExtractedMovies[] = {
    {-14, 43, u"..\\Image\\FS43.bik", u"..\\Image\\Stage.BKS", 124},
    {-14, 45, u"..\\Image\\FS45.bik", u"..\\Image\\Stage.BKS", 121},
    {-14, 46, u"..\\Image\\FS46.bik", u"..\\Image\\Stage.BKS", 122},
    {-14, 47, u"..\\Image\\FS47.bik", u"..\\Image\\Stage.BKS4", 1},
    {-15, 49, u"..\\Image\\falcom.bik", u"", 0},
    {-15, 50, u"..\\Image\\FS250.bik", u"..\\Image\\FS2_STAGE.BKS", 1},
    {-15, 51, u"..\\Image\\FS251.bik", u"..\\Image\\FS2_STAGE_2.BKS", 163},
};

template <typename Row, size_t N>
const Row* FindRow(const Row (&table)[N], GameId game, int32_t row) {
  const auto it = std::find_if(std::begin(table), std::end(table),
                               [game, row](const Row& entry) { return entry.game == game && entry.row == row; });
  return it == std::end(table) ? nullptr : &*it;
}

// printf's "%0<width>d" of `value`, as UTF-16.
std::u16string Digits(int32_t value, int width) {
  char text[16] = {};
  const int length = std::snprintf(text, sizeof text, "%0*d", width, value);
  std::u16string out;
  for (int i = 0; i < length && i < static_cast<int>(sizeof text); ++i) out += static_cast<char16_t>(text[i]);
  return out;
}

std::u16string Joined(std::u16string_view a, std::u16string_view b, std::u16string_view c = u"") {
  std::u16string out(a);
  out += b;
  out += c;
  return out;
}

bool OpensInLocation(const MusicLocation& location, std::u16string_view name) {
  if (name.empty()) return false;
  const auto path = location.Resolve(name);
  return path && platform::IsReadableFile(*path);
}

// Game −14: "<key>music.wav", else "<key>music.mp3", in "music" (or, for
// three keys, "..\Cmusic"); empty when neither opens.
std::u16string San1Request(std::u16string_view key, const settings::SettingsRecord& record,
                           const platform::EnvironmentLookup& env) {
  if (key == u"★") return u"★";
  const auto location = EnterMusicLocation(-14, record, env);
  if (!location) return {};
  for (const std::u16string_view extension : {u"music.wav", u"music.mp3"}) {
    std::u16string request = Joined(key, extension);
    if (OpensInLocation(*location, San1TrackName(request))) return request;
  }
  return {};
}

// Game 19's request as a key: a target that already carries a folder's
// suffix loses it, so that the suffix of the folder entered now follows.
std::u16string_view Ed4Key(std::u16string_view target) {
  for (const std::u16string_view suffix : {u"DV.wav", u".wav"}) {
    if (EndsWithIgnoringCase(target, suffix)) return target.substr(0, target.size() - suffix.size());
  }
  return target;
}

PreparedGameTrack Missing() { return PreparedGameTrack{}; }

}  // namespace

bool SongListLocationExists(GameId game, const settings::SettingsRecord& record,
                            const platform::EnvironmentLookup& env) {
  const GameInfo* info = FindGame(game);
  if (!info) return false;
  // Games 1 … 13 and 15 keep their music in a folder without an archive:
  // entering the music location is the whole check.
  if ((game >= 1 && game <= 13) || game == 15) return EnterMusicLocation(game, record, env).has_value();
  return platform::ResolveSettingsFolder(settings::GetString(record.*info->folderField), env).has_value();
}

GameRequest BuildRequest(const CatalogRow& row, const settings::SettingsRecord& record,
                         const platform::EnvironmentLookup& env) {
  GameRequest request;
  request.kind = row.game;
  request.lastRow = row.row;
  const std::u16string_view key = row.key;
  const auto catalogLoop = [&row](std::u16string_view name) {
    if (row.catalogLoop) return *row.catalogLoop;
    return CatalogLoopOfRequest(row.game, name).value_or(LoopPoints{});
  };

  switch (row.game) {
    case 1:
    case 2:
    case 6: request.playTarget = Joined(u"ED6", Digits(row.number, 3), u".ogg"); break;
    case 3:
      // The number is the row here; the 22nd track has a file of its own name.
      request.lastRow = row.number;
      request.playTarget = row.number == 21 ? u"y3bg22a.ogg" : Joined(u"y3bg", Digits(row.number + 1, 2), u".ogg");
      break;
    case 4:
      request.lastRow = row.number;
      request.playTarget = Joined(u"Ys6_", Digits(row.number + 1, 2), u".ogg");
      break;
    case 5: request.playTarget = Joined(u"YSO_", Digits(row.number, 3), u".ogg"); break;
    case 7: request.playTarget = Joined(u"ZW2_", Digits(row.number, 3), u".ogg"); break;
    case 8:
    case 9: request.playTarget = Joined(key, u".ogg"); break;
    case 10:
      request.playTarget = Joined(u"XANA", Digits(row.number, 3), u".dec");
      request.loop = catalogLoop(request.playTarget);
      break;
    case 11:
    case 12:
    case 13: {
      // The folder found now decides game 11's rate suffix, and the loop
      // is read from beside the track (".pos") or from the folder's list.
      const auto location = EnterMusicLocation(row.game, record, env);
      if (row.game == 11) {
        const bool rate22 = location && location->rate == 22050;
        request.playTarget = Joined(key, rate22 ? u"_22" : u"_44", u".wav");
      } else {
        request.playTarget = Joined(key, u".wav");
      }
      if (location) request.loop = ResolutionLoopOf(*location, request.playTarget).value_or(LoopPoints{});
      break;
    }
    case 14: request.playTarget = Joined(key, u"(wav.dat)"); break;
    case 15:
      request.playTarget = Joined(key, u".de2");
      request.loop = catalogLoop(request.playTarget);
      break;
    case 16:
      request.playTarget = Joined(key, u"(bgm.arc)");
      request.loop = catalogLoop(request.playTarget);
      break;
    case 17:
    case 18:
    case 20:
    case -12: request.playTarget = Joined(key, u".wav"); break;
    case 19: request.playTarget = key; break;  // the folder's suffix follows at the start
    case -11: request.playTarget = Joined(key, u".mp3"); break;
    case -13: request.playTarget = Joined(key, u".adp(music.pak)"); break;
    case -14: request.playTarget = San1Request(key, record, env); break;
    case -15: request.playTarget = key == u"★" ? std::u16string(u"★") : Joined(u"0", key, u"music.mp3"); break;
    default: break;
  }
  return request;
}

namespace {

PreparedGameTrack PrepareInLocation(const std::optional<MusicLocation>& location, GameId game, int32_t lastRow,
                                    std::u16string_view playTarget, bool showVideo) {
  if (!location) return Missing();

  PreparedGameTrack prepared;
  prepared.musicFolder = location->musicFolder;
  prepared.playTarget = playTarget;

  if (const ExtractedMovie* extracted = FindRow(kExtractedMovies, game, lastRow)) {
    if (!extracted->archive.empty()) {
      // A missing archive or movie leaves the row silent; the movie path
      // then names nothing, which the caller's video window reports.
      ExtractMovieFromBks(*location, extracted->archive, extracted->record, extracted->file);
    }
    prepared.outcome = GameTrackOutcome::kMovieOnly;
    prepared.movie = location->Resolve(extracted->file, platform::EntryMustExist::kNo);
    return prepared;
  }

  const MovieRow* movieRow = FindRow(kMovieRows, game, lastRow);
  if (movieRow) prepared.movie = location->Resolve(movieRow->file, platform::EntryMustExist::kNo);
  if (movieRow && movieRow->use == MovieUse::kInsteadOfAudio && showVideo) {
    prepared.outcome = GameTrackOutcome::kMovieOnly;
    return prepared;
  }

  if (const ReplacementRow* replacement = FindRow(kReplacementRows, game, lastRow)) {
    prepared.playTarget = replacement->request;
    if (replacement->withoutLoop) prepared.loop = LoopPoints{};
  }
  if (game == 19) prepared.playTarget = Joined(Ed4Key(prepared.playTarget), location->nameSuffix);

  // Games 11 … 13 read a loose WAV the folder must hold; every game needs a
  // request (game −14 has none when neither its WAV nor its MP3 exists).
  const bool mustOpen = game >= 11 && game <= 13;
  if (prepared.playTarget.empty() || (mustOpen && !OpensInLocation(*location, prepared.playTarget))) {
    return Missing();
  }
  prepared.outcome = GameTrackOutcome::kPlayAudio;
  return prepared;
}

}  // namespace

PreparedGameTrack PrepareGameTrack(GameId game, int32_t lastRow, std::u16string_view playTarget, bool showVideo,
                                   const settings::SettingsRecord& record,
                                   const platform::EnvironmentLookup& env) {
  return PrepareInLocation(EnterMusicLocation(game, record, env), game, lastRow, playTarget, showVideo);
}

bool GameTrackDataPresent(const MusicLocation& location, int32_t lastRow, std::u16string_view playTarget,
                          std::u16string_view rowTitle) {
  const PreparedGameTrack prepared = PrepareInLocation(location, location.game, lastRow, playTarget, false);
  if (prepared.outcome != GameTrackOutcome::kPlayAudio) return false;
  if (engine::IsOggGameKind(location.game)) return OpensInLocation(location, prepared.playTarget);
  return TrackOpens(location.game, location, prepared.playTarget, rowTitle);
}

}  // namespace miravo::games
