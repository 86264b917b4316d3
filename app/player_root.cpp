#include "app/player_root.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QSlider>
#include <QTableView>
#include <QUrl>
#include <QStandardPaths>

#include "app/pvi_store.h"
#include "engine/playback_control.h"
#include "games/game_availability.h"
#include "games/installed_game_search.h"
#include "games/game_registry.h"
#include "games/game_track_loader.h"
#include "games/title_file.h"
#include "platform/game_path.h"
#include "platform/sound_device.h"
#include "platform/utf.h"
#include "resources/texts.h"
#include "ui/cover_art.h"
#include "ui/jacket_window.h"
#include "ui/launcher_entry.h"
#include "ui/master_volume_slider.h"
#include "ui/mpris.h"
#include "ui/music_folder.h"
#include "ui/playlist_window.h"
#include "ui/song_list_dialog.h"
#include "ui/soundtrack_export_dialog.h"
#include "ui/velune_dlg.h"

namespace miravo::app {

PlayerRoot::PlayerRoot(std::unique_ptr<platform::SoundDevice> device, std::u16string commandLineText,
                       settings::SettingsRecord& settings, std::function<void()> saveSettings,
                       std::filesystem::path programFolder, engine::FeederTiming feederTiming,
                       video::GraphChoices mediaChoices)
    : settings_(settings), device_(std::move(device)) {
  // Desktops find the launcher entry, and with it the icon and the actions,
  // for every window of the process by this name.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));

  gameLoader_ = std::make_unique<games::GameTrackLoader>(settings_, platform::ProcessEnvironment());
  window_ = std::make_unique<ui::CVeluneDlg>(settings_);
  ui::CVeluneDlg& window = *window_;

  engine_ = std::make_unique<engine::PlaybackEngine>(*device_, window, feederTiming);
  engine_->seams.loadGameTrack = gameLoader_->AsSeam();
  engine_->mpegOptions.mp3Gain = settings_.mp3Gain;
  engine_->mpegOptions.mp3DecoderPath = settings_.mp3DecoderPath;
  dispatcher_ = std::make_unique<PlayRequestDispatcher>(*engine_, window);
  dispatcher_->targets.openFolderSettings = [&window] { window.RunFolderSettings(); };
  dispatcher_->targets.openRenderingSettings = [&window] { window.RunRenderSettings(); };
  engine_->seams.replayOtherFile = [this] { dispatcher_->DispatchPlayRequest(engine_->state.PlayTarget); };

  // Plug-in files: the registry finds the plug-in, its host plays it.
  const std::filesystem::path settingsFolder = programFolder.empty() ? settings::ProgramFolder() : programFolder;
  pluginHosts_ = std::make_unique<PluginHosts>(PluginHosts::DefaultHostFolder(platform::ProcessEnvironment()),
                                               platform::ProcessEnvironment(), settingsFolder);
  dispatcher_->targets.findPlugin = [this](const std::u16string& lookupName) -> std::optional<std::u16string> {
    const std::optional<std::filesystem::path> library = plugins_->FindPlugin(lookupName);
    if (!library) return std::nullopt;
    return platform::Utf8ToUtf16KeepingBytes(library->native());
  };
  // Resume positions follow box 1019 of the playlist, kept in the record
  // whether or not the playlist is open.
  engine_->seams.savePlayPosition = [this] { return settings_.savePlayPosition != 0; };
  engine_->resumeFolder = engine::ResumeStateFolder(platform::ProcessEnvironment());
  // Save to WAV beside a track that lives in a folder the user cannot
  // write: the music folder's "Miravo" instead.
  engine_->seams.wavFallbackFolder = [] { return ui::UserMusicFolder() / "Miravo"; };
  engine_->seams.loadPlugin = [this](const std::u16string& module) {
    return pluginHosts_->Load(std::filesystem::path(platform::Utf16ToUtf8(module)),
                              {settings_.spcKpiGain, settings_.kpiGain});
  };

  // Files the built-in sources do not play: the media graph in the video
  // window, whose keys and menu act as the main window's controls do.
  ui::VideoWindowLinks videoLinks;
  videoLinks.seekBy = [this](int64_t deltaMs) { engine_->SeekBy(deltaMs < 0 ? -1 : 1); };
  videoLinks.togglePause = [this] { engine_->TogglePause(); };
  videoLinks.stepVolume = [&window](int delta) {
    if (auto* slider = qobject_cast<QSlider*>(window.control(1033))) slider->setValue(slider->value() + delta);
  };
  videoLinks.dropFiles = [&window](const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
      if (url.isLocalFile()) paths << url.toLocalFile();
    }
    window.DropFiles(paths);
  };
  // The desktop's close button of the video window stops what plays in it.
  videoLinks.closeRequested = [this] { engine_->StopPlayback(); };
  media_ = std::make_unique<MediaPlayback>(
      *engine_, settings_, [] { return video::CreateMediaGraph(); }, std::move(videoLinks),
      std::move(mediaChoices));
  engine_->seams.media = media_.get();
  dispatcher_->targets.playMedia = [this](const std::u16string& path) { media_->PlayFile(path); };
  window.videoStatus = [this](ui::StatusInputs& in) {
    in.moviePlaying = media_->moviePlaying();
    const video::MediaGraph* graph = media_->graph();
    if (!graph || !graph->IsBuilt()) return;
    in.videoDuration = graph->VideoDuration();
    in.videoPosition = static_cast<double>(graph->Position()) / video::kUnitsPerSecond;
    in.videoFrameRate = graph->VideoFrameRate();
    if (const ui::CDouga* shown = media_->window()) {
      in.videoWidth = shown->VideoSize().width;
      in.videoHeight = shown->VideoSize().height;
    }
    in.nativeVideoHeight = graph->NativeHeight();
    if (in.kind == engine::kind::kMediaFile && graph->NativeWidth() == 0) {
      in.rate = graph->rate();
      in.channels = graph->channels();
    }
  };
  // The rendering dialog's filter list: what feeds what in the running graph.
  window.readMediaGraph = [this]() -> std::optional<std::vector<ui::GraphElementInfo>> {
    const video::MediaGraph* graph = media_->graph();
    if (!graph || !graph->IsBuilt()) return std::nullopt;
    std::vector<ui::GraphElementInfo> elements;
    for (const video::ElementInfo& element : graph->Elements()) {
      ui::GraphElementInfo info{element.name, element.factory, {}};
      for (const video::PadLink& pad : element.pads) {
        if (pad.output && !pad.peerElement.empty()) info.feeds.push_back(pad.peerElement);
      }
      elements.push_back(std::move(info));
    }
    return elements;
  };

  // The game buttons: each opens its game's song list; every start of a game
  // track asks the starter where it lies.
  if (programFolder.empty()) programFolder = settings::ProgramFolder();
  const std::filesystem::path playlistFile = programFolder / settings::kPlaylistFileName;
  const std::filesystem::path pluginProgramFolder = programFolder;
  programFolder_ = programFolder;
  gameTracks_ = std::make_unique<GameTrackStarter>(*engine_, *gameLoader_, settings_,
                                                   platform::ProcessEnvironment(), std::move(programFolder));
  // The list's "export all" opens the game's export window once the list has closed.
  gameTracks_->runSongList = [this, &window](games::GameId game, int32_t lastRow, const games::TitleFile& titles) {
    return ui::RunSongList(game, lastRow, titles, &window, [this, game] { OpenSoundtrackExport(game); });
  };
  gameTracks_->showVideo = [&window] { return window.IsChecked(engine::control::kShowVideo); };
  // A movie row's movie plays in the video window, beside the music or alone.
  gameTracks_->playMovie = [this](const std::filesystem::path& movie) { media_->PlayMovie(movie); };
  engine_->seams.prepareGameTrack = [this](engine::EngineState& state) {
    return gameTracks_->PrepareGameTrack(state);
  };
  window.onGameButton = [this](int buttonId) { gameTracks_->OnGameButton(buttonId); };

  // Multi-game play reads the window's boxes as they are at each tick.
  multiPlay_ =
      std::make_unique<MultiGamePlayer>(*engine_, *gameTracks_, settings_, platform::ProcessEnvironment());
  multiPlay_->gameChecked = [&window](games::GameId game) {
    const games::GameInfo* info = games::FindGame(game);
    return info && window.IsChecked(info->checkId);
  };
  multiPlay_->randomOrder = [&window] { return window.RandomOrder(); };
  multiPlay_->runningChanged = [&window](bool running) { window.ShowMultiPlayRunning(running); };
  window.startMultiPlay = [this] { multiPlay_->Start(); };
  window.stopMultiPlay = [this] { multiPlay_->Stop(); };
  window.multiPlayActive = [this] { return multiPlay_ && multiPlay_->running(); };

  // The playlist lives while its window does; the engine records every start
  // there and continuous play takes its next row from it.
  playlist_ = std::make_unique<PlaylistKeeper>(*engine_, playlistFile);
  playlist_->plugins = [this]() -> std::shared_ptr<const tags::PluginRegistry> { return plugins_; };
  playlist_->post = [&window](std::function<void()> task) { window.PostToUiThread(std::move(task)); };
  playlist_->playFile = [this](std::u16string_view path) { dispatcher_->DispatchPlayRequest(path); };
  playlist_->continuousPlay = [this] {
    return playlistWindow_ && playlistWindow_->IsChecked(engine::control::kContinuous);
  };
  playlist_->windowState = [this] {
    return playlistWindow_ ? playlistWindow_->CurrentState() : playlist::PlaylistWindowState{};
  };
  playlist_->rowsChanged = [this](int32_t row) {
    if (!playlistWindow_) return;
    playlistWindow_->Refresh(row);
    playlistWindow_->ShowDropProgress(playlist_->dropRows());
  };
  playlist_->dropEnded = [this] {
    if (playlistWindow_) playlistWindow_->ShowDropProgress(-1);
  };
  // The row a start makes current is scrolled into view; the next row of
  // continuous play is also selected alone.
  engine_->seams.recordStart = [this](int32_t seconds) {
    playlist_->RecordStart(seconds);
    ShowCurrentRow(false);
  };
  engine_->seams.playlistNextRow = [this] {
    if (!playlist_->NextRow()) return false;
    ShowCurrentRow(true);
    return true;
  };
  window.togglePlaylist = [this] { TogglePlaylist(); };
  window.playlistShown = [this] { return playlist_ && playlist_->shown(); };
  window.playlistChecked = [this](int id) { return playlistWindow_ && playlistWindow_->IsChecked(id); };
  window.playSelectedPlaylistRow = [this] {
    if (playlistWindow_) playlistWindow_->PlaySelected();
  };
  window.dropToPlaylist = [this](const QList<QByteArray>& paths) { DropOnPlaylist(paths); };
  dispatcher_->targets.togglePlaylistWindow = [this] { TogglePlaylist(); };

  window.detectGames = [this] {
    games::RefreshGameAvailability(settings_, platform::ProcessEnvironment(), *window_);
    // Open at the last exit: open again.
    if (settings_.playlistOpen != 0 && !playlistWindow_) OpenPlaylist();
  };
  // Button 1073: the cover of the MPEG file that plays.
  window.openJacket = [this] {
    jacket_ = std::make_unique<ui::CMp3Image>(window_.get());
    jacket_->show();
    const bool mpeg = engine_->state.CurrentKind == engine::kind::kMpegFile && !engine_->state.PlayTarget.empty();
    if (!jacket_->Load(mpeg ? std::filesystem::path(engine_->TargetPath()) : std::filesystem::path()))
      jacket_.reset();
  };
  window.closeJacket = [this] { jacket_.reset(); };
  window.saveSettings = std::move(saveSettings);
  // Every MPEG open may rewrite the decoder path; the record keeps the last.
  QObject::connect(&window, &QDialog::finished, &window,
                   [this] { settings_.mp3DecoderPath = engine_->mpegOptions.mp3DecoderPath; });

  // Master volume: the desktop's default output, found in the background;
  // until a backend answers (or when none does) the fallback range shows.
  masterVolume_ = std::make_unique<ui::MasterVolumeSlider>(*qobject_cast<QSlider*>(window.control(1007)),
                                                           *qobject_cast<QLabel*>(window.control(1008)));
  masterVolume_->UseBackends(ui::MasterVolumeSlider::DesktopBackends());

  // The desktop's media controls and the launcher's progress bar.
  mpris_ = std::make_unique<ui::MprisService>(
      *engine_,
      [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
      },
      [&window] { window.done(QDialog::Accepted); });
  mpris_->media.active = [this] { return media_->HasGraph(); };
  mpris_->media.length = [this] { return static_cast<double>(media_->Duration()) / video::kUnitsPerSecond; };
  mpris_->media.position = [this] { return static_cast<double>(media_->Position()) / video::kUnitsPerSecond; };
  // The playing MP3's cover for the desktop's media widgets.
  coverArt_ = std::make_unique<ui::CoverArtFile>(
      QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString());
  mpris_->artUrl = [this] {
    const engine::EngineState& s = engine_->state;
    const bool mpeg = s.CurrentKind == engine::kind::kMpegFile && s.playing == 1 && !s.PlayTarget.empty();
    return coverArt_->UrlFor(mpeg ? std::filesystem::path(engine_->TargetPath()) : std::filesystem::path(),
                             mpeg ? engine_->playSerial() : 0);
  };
  mpris_->sequence.running = [this] { return multiPlay_->running(); };
  mpris_->sequence.next = [this] { multiPlay_->Next(); };
  mpris_->sequence.randomOrder = [&window] { return window.RandomOrder(); };
  mpris_->sequence.setRandomOrder = [&window](bool random) { window.SetRandomOrder(random); };
  launcher_ = std::make_unique<ui::LauncherEntry>(*engine_);

  ui::MainWindowLinks links;
  links.engine = engine_.get();
  links.playRequest = [this](std::u16string_view text) { dispatcher_->DispatchPlayRequest(text); };
  links.seeked = [this] { mpris_->NotifySeeked(); };
  links.statusTick = [this](bool playing) {
    multiPlay_->Tick();  // after the display, so the desktop hears of its start in this tick
    mpris_->Refresh();
    launcher_->Refresh();
    masterVolume_->Tick(playing);
  };
  links.commandLineText = std::move(commandLineText);
  StartPluginScan(pluginProgramFolder);
  StartGameSearch(pluginProgramFolder);
  window.foundFolderWhere = [this](const games::GameInfo& game) -> std::optional<std::string> {
    const games::FoundFolder* found = foundFolders_.Find(game.id);
    if (!found || games::UserChoseFolder(game, settings_, foundFolders_)) return std::nullopt;
    if (settings::GetString(settings_.*game.folderField) !=
        platform::Utf8ToUtf16KeepingBytes(found->folder.native())) {
      return std::nullopt;
    }
    return found->where;
  };
  window.readPlugins = [this]() -> std::optional<std::vector<ui::PluginListRow>> {
    if (!pluginsScanned_) return std::nullopt;
    std::vector<ui::PluginListRow> rows;
    for (const engine::PluginEntry& e : plugins_->entries())
      rows.push_back({platform::Utf8ToUtf16KeepingBytes(e.library.native()), e.extensions, e.windows, e.problem});
    return rows;
  };
  window.pviStore = [pluginProgramFolder] {
    return MakePviStore(pluginProgramFolder, platform::ProcessEnvironment());
  };
  window.Start(std::move(links));
}

void PlayerRoot::StartPluginScan(const std::filesystem::path& programFolder) {
  std::vector<std::filesystem::path> folders =
      engine::PluginFolders(programFolder, platform::ProcessEnvironment());
  pluginScan_ = std::thread([this, folders = std::move(folders)] {
    auto registry = std::make_shared<const engine::PluginRegistry>(engine::ScanPlugins(
        folders, [this](const std::filesystem::path& library) { return pluginHosts_->Describe(library); },
        [this] { return pluginScanStop_.load(); }));
    if (pluginScanStop_) return;
    window_->PostToUiThread([this, registry] {
      plugins_ = registry;
      pluginsScanned_ = true;
    });
  });
}

void PlayerRoot::StartGameSearch(const std::filesystem::path& programFolder) {
  foundFolders_ = games::LoadFoundFolders(programFolder);
  // The thread works on a copy; the changes are made only where a setting
  // still holds what it held when the search began.
  gameSearch_ = std::thread([this, record = settings_, programFolder] {
    std::vector<games::FolderChange> changes =
        games::FindGameFolders(record, platform::ProcessEnvironment(), programFolder);
    if (gameSearchStop_) return;
    window_->PostToUiThread([this, programFolder, changes = std::move(changes)] {
      gameSearchDone_ = true;
      if (changes.empty()) return;
      foundFolders_ = games::LoadFoundFolders(programFolder);
      if (games::ApplyFolderChanges(settings_, changes).empty()) return;
      games::RefreshGameAvailability(settings_, platform::ProcessEnvironment(), *window_);
      if (window_->saveSettings) window_->saveSettings();
    });
  });
}

void PlayerRoot::StopPluginScan() {
  pluginScanStop_ = true;
  if (pluginScan_.joinable()) pluginScan_.join();
}

void PlayerRoot::DropOnPlaylist(const QList<QByteArray>& paths) {
  std::vector<std::filesystem::path> dropped;
  for (const QByteArray& path : paths) dropped.emplace_back(path.toStdString());
  if (playlist_->Drop(std::move(dropped)) && playlistWindow_)
    playlistWindow_->ShowDropProgress(playlist_->dropRows());
}

void PlayerRoot::ShowCurrentRow(bool select) {
  if (!playlistWindow_ || !playlist_->shown()) return;
  const int32_t row = playlist_->list().currentIndex();
  if (row < 0) return;
  if (select) playlistWindow_->SelectRows({row});
  playlistWindow_->table()->scrollTo(playlistWindow_->model()->index(row, 0));
}

void PlayerRoot::OpenSoundtrackExport(games::GameId game) {
  if (ui::SoundtrackExportDialog* open = soundtrackExport(game)) {
    open->showNormal();
    open->raise();
    open->activateWindow();
    return;
  }
  // The export reads a copy of the settings as they are when it starts, so
  // the player may change them meanwhile.
  auto source = [this, game] {
    soundtrack::ExportSource source;
    source.game = game;
    source.record = settings_;
    source.env = platform::ProcessEnvironment();
    source.titles = games::ReadTitleFile(programFolder_, game);
    return source;
  };
  auto* dialog = new ui::SoundtrackExportDialog(game, std::move(source), window_.get());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  exportDialogs_[game] = dialog;
  dialog->show();
}

ui::SoundtrackExportDialog* PlayerRoot::soundtrackExport(games::GameId game) const {
  const auto open = exportDialogs_.find(game);
  return open == exportDialogs_.end() ? nullptr : open->second.data();
}

void PlayerRoot::TogglePlaylist() { playlistWindow_ ? ClosePlaylist() : OpenPlaylist(); }

void PlayerRoot::OpenPlaylist() {
  if (playlistWindow_) return;
  const playlist::PlaylistWindowState state = playlist_->Open();
  playlistWindow_ = std::make_unique<ui::CPlayList>(playlist_->list());
  ui::CPlayList& list = *playlistWindow_;
  list.SetChecked(1019, settings_.savePlayPosition != 0);
  list.ApplyState(state);
  // The record follows box 1019 as it changes: at exit the record is written
  // before the window is taken down.
  if (auto* savePosition = qobject_cast<QAbstractButton*>(list.control(1019))) {
    QObject::connect(savePosition, &QAbstractButton::toggled, &list,
                     [this](bool on) { settings_.savePlayPosition = on ? 1 : 0; });
  }
  QObject::connect(&list, &ui::CPlayList::playRow, &list, [this](int index) { playlist_->PlayRow(index); });
  QObject::connect(&list, &ui::CPlayList::dropPaths, &list,
                   [this](const QList<QByteArray>& paths) { DropOnPlaylist(paths); });
  QObject::connect(&list, &ui::CPlayList::exportM3u8, &list, [this](const QByteArray& path) {
    if (playlist_->ExportM3u8(path.toStdString())) return;
    window_->ShowMessage(
        u"プレイリストを書き出せませんでした。\n" + platform::Utf8ToUtf16KeepingBytes(path.toStdString()), u"",
        engine::MessageButtons::kOk);
  });
  QObject::connect(&list, &ui::CPlayList::cancelDrop, &list, [this] { playlist_->CancelDrop(); });
  QObject::connect(&list, &ui::CPlayList::minimiseTogether, &list,
                   [this](bool minimised) { minimised ? window_->showMinimized() : window_->showNormal(); });
  QObject::connect(&list, &ui::CPlayList::raiseTogether, &list, [this] { window_->raise(); });
  // Closed by its own close box: the list is written and released later, not
  // inside the window's own event.
  QObject::connect(&list, &ui::CPlayList::closed, &list, [this] {
    QMetaObject::invokeMethod(
        window_.get(), [this] { ClosePlaylist(); }, Qt::QueuedConnection);
  });
  list.show();
  // The window counts as shown, and the engine talks to it, from 500 ms on.
  QTimer::singleShot(500, &list, [this] { playlist_->SetShown(true); });
}

void PlayerRoot::ClosePlaylist() {
  if (!playlistWindow_) return;
  settings_.savePlayPosition = playlistWindow_->IsChecked(1019) ? 1 : 0;
  playlist_->Close(playlistWindow_->CurrentState());
  playlistWindow_.reset();
}

PlayerRoot::~PlayerRoot() {
  StopPluginScan();
  gameSearchStop_ = true;
  if (gameSearch_.joinable()) gameSearch_.join();
  // A running export is cancelled and waited for; it reads only its copies.
  for (auto& [game, dialog] : exportDialogs_) delete dialog.data();
  exportDialogs_.clear();
  window_->closeJacket = nullptr;
  jacket_.reset();
  // No tick may run into parts being taken down while the stop pumps events.
  window_->StopTimers();
  engine_->StopPlayback();
  mpris_.reset();
  coverArt_.reset();
  launcher_.reset();
  masterVolume_.reset();
  ClosePlaylist();
  playlist_.reset();
  dispatcher_.reset();
  multiPlay_.reset();
  gameTracks_.reset();
  engine_.reset();  // before the window it reports to and the loader it uses
  media_.reset();   // after the engine, which closes it at its last stop
  window_.reset();
  gameLoader_.reset();
  device_.reset();
}

}  // namespace miravo::app
