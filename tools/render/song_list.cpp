/*
 * Collects the rows of one game's catalog and writes them as tabbed text or JSON. Each row is
 * turned into the request its button would build, and both the loop and the name of its source are
 * taken from that request. The two writers need nothing but the collected rows, whose texts stay
 * UTF-16 until they are written as UTF-8.
 */
#include "tools/render/song_list.h"

#include "games/game_mp3.h"
#include "games/wav_tracks.h"
#include "platform/utf.h"
#include "tools/render/json_text.h"

namespace miravo::render {

using platform::Utf16ToUtf8;

// The order of the tests matters: a movie row answers "movie" even when its request is empty, and
// an empty request answers "none" whatever the game. The results are string literals, so a row may
// keep the view after the call.
std::string_view LoopSourceOf(const games::CatalogRow& row, const games::GameRequest& request) {
  if (row.movie) return "movie";
  if (request.playTarget.empty()) return "none";
  switch (row.game) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: return "ogg tags";
    // The length alone decides: a loop start without a length still counts as no loop.
    case 10:
    case 15:
    case 16: return request.loop.length > 0 ? "catalog" : "none";
    case 11:
    case 12:
    case 19: return ".pos";
    case 13: return "loop list";
    case 14: return "wav.dat";
    case 18:
    case 20: return "trailer";
    case 17:
    case -12: return games::LooseWavPlaysOnce(request.playTarget) ? "once" : "whole file";
    // This game's request may name an MP3 or a WAV, each with its own rule; the MP3 rule needs the
    // row's title as well.
    case -14: {
      const bool once = games::IsMp3Request(request.playTarget)
                            ? games::PlanMp3Track(-14, request.playTarget, row.title).playsOnce
                            : games::LooseWavPlaysOnce(request.playTarget);
      return once ? "once" : "whole file";
    }
    case -11:
    case -13:
    case -15: return "whole file";
    default: return "none";
  }
}

std::vector<ListedRow> ListSongRows(games::GameId game, const settings::SettingsRecord& record,
                                    const platform::EnvironmentLookup& env, const games::TitleFile& titles) {
  std::vector<ListedRow> rows;
  const size_t count = games::CatalogTexts(game).size();
  for (size_t i = 0; i < count; ++i) {
    const auto row = games::ReadRow(game, static_cast<int32_t>(i));
    // A row that cannot be read ends the list instead of leaving a gap in it.
    if (!row) break;
    const games::GameRequest request = games::BuildRequest(*row, record, env);
    ListedRow listed;
    listed.index = row->row;
    listed.key = row->key;
    listed.request = request.playTarget;
    listed.title = games::ShownTitle(*row, titles);
    listed.loopSource = LoopSourceOf(*row, request);
    listed.loop = request.loop;
    listed.movie = row->movie;
    rows.push_back(std::move(listed));
  }
  return rows;
}

std::string SongListText(const std::vector<ListedRow>& rows) {
  std::string text;
  for (const ListedRow& row : rows) {
    text += std::to_string(row.index) + '\t' + (row.key.empty() ? std::string("-") : Utf16ToUtf8(row.key)) + '\t' +
            (row.request.empty() ? std::string("-") : Utf16ToUtf8(row.request)) + '\t' +
            std::string(row.loopSource) + '\t' + Utf16ToUtf8(row.title) + '\n';
  }
  return text;
}

// The comma goes before each object except the first, so none trails the last one; an empty list
// gives "[", a line break and "]". Empty keys and requests stay empty strings here, without the
// "-" of the text form.
std::string SongListJson(const std::vector<ListedRow>& rows) {
  std::string json = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    const ListedRow& row = rows[i];
    json += i == 0 ? "\n" : ",\n";
    json += "{\"index\":" + std::to_string(row.index) + ",\"key\":" + JsonString(Utf16ToUtf8(row.key)) +
            ",\"request\":" + JsonString(Utf16ToUtf8(row.request)) +
            ",\"title\":" + JsonString(Utf16ToUtf8(row.title)) + ",\"loop\":" + JsonString(row.loopSource) +
            ",\"loopStart\":" + std::to_string(row.loop.start) +
            ",\"loopLength\":" + std::to_string(row.loop.length) + ",\"movie\":" + (row.movie ? "true" : "false") +
            "}";
  }
  return json + "\n]\n";
}

}  // namespace miravo::render
