// miravo-screenshot: renders the main window while a track plays to a PNG,
// headless, so the look of the window can be reviewed without a desktop.
//
//   miravo-screenshot OUT.png [FILE.ogg] [--seconds S]
//   miravo-screenshot OUT.png --song-list GAME [--row N]
//   miravo-screenshot OUT.png --folders
//   miravo-screenshot OUT.png --playlist
//   miravo-screenshot OUT.png --render
//   miravo-screenshot OUT.png --graph
//   miravo-screenshot OUT.png --streams
//
// Without FILE it plays a generated demo loop. --song-list renders a game's
// song list (with the title file of the program folder, row N selected),
// --folders the folder settings dialog with the folders of the defaults,
// --playlist the playlist window with a few sample rows, --render the
// rendering settings with the defaults, --graph the filter list of a sample
// graph, --streams the audio stream choice of a file with three streams. Runs on Qt's offscreen
// platform and SDL's dummy audio driver unless the environment says otherwise.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/player_root.h"
#include "platform/game_path.h"
#include "platform/sdl_sound_device.h"
#include "platform/utf.h"
#include "tools/testdata/ogg_writer.h"
#include "tools/testdata/tone.h"
#include "games/title_file.h"
#include "settings/settings_record.h"
#include "playlist/playlist.h"
#include "ui/audio_select_dialog.h"
#include "ui/folder_dialog.h"
#include "ui/graph_dialog.h"
#include "ui/playlist_window.h"
#include "ui/render_dialog.h"
#include "ui/song_list_dialog.h"
#include "ui/velune_dlg.h"

namespace {

// Shows `dialog` offscreen for a moment and saves what it draws.
int SaveDialog(QWidget& dialog, const std::string& out) {
  dialog.show();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!dialog.grab().save(QString::fromStdString(out))) {
    std::fprintf(stderr, "miravo-screenshot: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

// A few rows of each kind, the second one current.
miravo::playlist::Playlist SamplePlaylist() {
  struct Row {
    std::u16string_view name, artist, album, path;
    int32_t kind, track, seconds;
  };
  const Row rows[] = {
      {u"銀の意志", u"Falcom Sound Team jdk", u"", u"ED6401", 2, 1, 245},
      {u"Morning Walk", u"Miravo", u"Demo Album", u"/home/user/Music/morning walk.mp3", -10, 0, 3725},
      {u"Loop of the Tower", u"", u"", u"/home/user/Music/tower.ogg", -1, 0, 59},
      {u"Broken file", u"", u"", u"/home/user/Music/broken.ogg", -1, 0, -1},
  };
  miravo::playlist::Playlist list;
  for (const Row& r : rows) {
    miravo::playlist::PlaylistEntry e;
    e.name = r.name;
    e.artist = r.artist;
    e.album = r.album;
    e.path = r.path;
    e.kind = r.kind;
    e.track = r.track;
    e.seconds = r.seconds;
    list.AddEntry(e, false, true);
  }
  return list;
}

// A file played through a demuxer into a decoder and the window's sink.
std::vector<miravo::ui::GraphElementInfo> SampleGraph() {
  return {
      {"/home/user/Videos/opening.mkv", "filesrc", {"matroskademux0"}},
      {"matroskademux0", "matroskademux", {"avdec_h264-0", "avdec_aac-0", "avdec_aac-1"}},
      {"avdec_h264-0", "avdec_h264", {"videoconvert0"}},
      {"videoconvert0", "videoconvert", {"appsink0"}},
      {"avdec_aac-0", "avdec_aac", {"audioconvert0"}},
      {"avdec_aac-1", "avdec_aac", {}},
      {"audioconvert0", "audioconvert", {"autoaudiosink0"}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  setenv("SDL_AUDIODRIVER", "dummy", 0);      // NOLINT(concurrency-mt-unsafe): no other thread runs yet
  std::string out, file;
  double seconds = 2.5;
  int songList = 0, row = 0;
  bool folders = false, playlist = false, multiPlay = false, render = false, graph = false, streams = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (a == "--song-list" && i + 1 < argc)
      songList = std::atoi(argv[++i]);
    else if (a == "--row" && i + 1 < argc)
      row = std::atoi(argv[++i]);
    else if (a == "--folders")
      folders = true;
    else if (a == "--playlist")
      playlist = true;
    else if (a == "--render")
      render = true;
    else if (a == "--graph")
      graph = true;
    else if (a == "--streams")
      streams = true;
    else if (a == "--multi-play")
      multiPlay = true;
    else if (out.empty())
      out = a;
    else if (file.empty())
      file = a;
  }
  if (out.empty()) {
    std::fprintf(
        stderr,
        "usage: miravo-screenshot OUT.png [FILE.ogg] [--seconds S]\n"
        "       miravo-screenshot OUT.png --song-list GAME [--row N]\n"
        "       miravo-screenshot OUT.png --folders\n"
        "       miravo-screenshot OUT.png --playlist\n"
        "       miravo-screenshot OUT.png --render\n"
        "       miravo-screenshot OUT.png --graph\n"
        "       miravo-screenshot OUT.png --streams\n"
        "       miravo-screenshot OUT.png --multi-play [--seconds S]   (every game found, fixed order)\n");
    return 2;
  }
  QApplication app(argc, argv);
  if (songList != 0) {
    miravo::ui::SongListDialog dialog(songList, row,
                                      miravo::games::ReadTitleFile(miravo::settings::ProgramFolder(), songList));
    return SaveDialog(dialog, out);
  }
  if (folders) {
    miravo::settings::SettingsRecord settings = miravo::settings::DefaultSettings();
    miravo::ui::CFolder dialog(settings, miravo::platform::ProcessEnvironment());
    return SaveDialog(dialog, out);
  }
  if (render) {
    miravo::settings::SettingsRecord settings = miravo::settings::DefaultSettings();
    miravo::ui::CRender dialog(settings, [] { return SampleGraph(); });
    return SaveDialog(dialog, out);
  }
  if (graph) {
    miravo::ui::CGraph dialog(SampleGraph());
    return SaveDialog(dialog, out);
  }
  if (streams) {
    miravo::ui::CAudioSelect dialog(3);
    return SaveDialog(dialog, out);
  }
  if (playlist) {
    miravo::playlist::Playlist list = SamplePlaylist();
    miravo::ui::CPlayList window(list);
    window.SetCurrentEntry(1);
    window.SelectRows({2});
    return SaveDialog(window, out);
  }
  const auto demo = std::filesystem::temp_directory_path() / "miravo-screenshot-demo.ogg";
  if (file.empty() && !multiPlay) {
    miravo::testdata::OggSpec spec;
    spec.comments = {"TITLE=Miravo デモ — 銀の意志のループ", "LOOPSTART=88200", "LOOPLENGTH=264600"};
    const auto pcm = miravo::testdata::Melody(7, size_t{12} * 44100, 2, 44100, 44100 / 4);
    if (!miravo::testdata::WriteOggVorbis(demo.string(), pcm, spec)) return 1;
    file = demo.string();
  }
  miravo::settings::SettingsRecord settings = miravo::settings::DefaultSettings();
  miravo::app::PlayerRoot player(std::make_unique<miravo::platform::SdlSoundDevice>(),
                                 miravo::platform::Utf8ToUtf16(file), settings);
  miravo::ui::CVeluneDlg& dialog = player.window();
  dialog.messagePresenter = [](std::u16string_view text, std::u16string_view, miravo::engine::MessageButtons) {
    std::fprintf(stderr, "%s\n", miravo::platform::Utf16ToUtf8(text).c_str());
    return miravo::engine::MessageAnswer::kOk;
  };
  dialog.show();
  if (multiPlay) {
    // The games are found 20 ms after the start; then every game found takes part.
    QElapsedTimer found;
    found.start();
    while (found.elapsed() < 300) app.processEvents(QEventLoop::AllEvents, 10);
    for (const miravo::ui::MultiGameBox& box : miravo::ui::MultiGameBoxes()) {
      auto* check = qobject_cast<QCheckBox*>(dialog.control(box.id));
      check->setChecked(check->isEnabled());
    }
    dialog.SetRandomOrder(false);
    qobject_cast<QPushButton*>(dialog.control(1025))->click();
  }
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < seconds * 1000) app.processEvents(QEventLoop::AllEvents, 10);
  const bool saved = dialog.grab().save(QString::fromStdString(out));
  dialog.done(0);
  std::filesystem::remove(demo);
  if (!saved) {
    std::fprintf(stderr, "miravo-screenshot: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
