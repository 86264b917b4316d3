// The main window, built from template 102. It is the engine's window:
// captions, the seek bar, message boxes, and the timers that drive everything
// (17 ms status tick, analyzer peaks, 100 ms end-of-track check, the one-shot
// command-line dispatch and game-data detection). It shows and forwards: the
// engine and everything around it are made and connected by the composition
// root (app/player_root.*), which hands them over with Start. Every control
// keeps its numeric id as object name.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QImage>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine_window.h"
#include "engine/playback_control.h"
#include "games/game_availability.h"
#include "platform/game_path.h"
#include "settings/settings_record.h"
#include "ui/dialog_builder.h"
#include "ui/render_dialog.h"
#include "ui/due_steps.h"
#include "ui/band_analyzer.h"
#include "ui/status_display.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace miravo::ui {

class SeekBar;
class StatusPanel;

// What the window forwards to, handed over once by the composition root.
struct MainWindowLinks {
  // Driven by the buttons, the seek bar, the keys and the timers; outlives
  // the window's timers (the root stops them before it goes).
  engine::PlaybackEngine* engine = nullptr;
  // A file or remote command from the window: a drop, the command line.
  std::function<void(std::u16string_view text)> playRequest;
  // After every seek the window makes (seek bar, arrow keys), so the desktop
  // hears of the jump.
  std::function<void()> seeked;
  // Each status tick, after the engine's own checks; `playing` as the engine
  // has it.
  std::function<void(bool playing)> statusTick;
  // Played once, 400 ms after the start (the command line of the first start).
  std::u16string commandLineText;
};

class CVeluneDlg : public QDialog, public engine::EngineWindow, public games::GameAvailabilitySink {
  Q_OBJECT

 public:
  // Timer ids.
  static constexpr int kStatusTimer = 1233;
  static constexpr int kEndOfTrackTimer = 1250;
  static constexpr int kPeakReleaseTimer = 5656;
  static constexpr int kDetectGamesTimer = 5211;
  static constexpr int kCommandLineTimer = 9998;

  // The message shown for a drop of zero or several files.
  static constexpr char16_t kDropOneFileText[] =
      u"ファイルは1つだけドロップしてください。\nプレイリストが開いている時は複数でもokです。";

  // Builds the controls; nothing runs until Start.
  explicit CVeluneDlg(settings::SettingsRecord& settings, QWidget* parent = nullptr);
  ~CVeluneDlg() override;

  // Connects the window to its parts and starts it: the controls take the
  // settings, the sound device opens, the timers start.
  void Start(MainWindowLinks links);
  // No timer fires after this (the root calls it before it takes the parts down).
  void StopTimers();

  engine::PlaybackEngine& engine() { return *engine_; }
  QWidget* control(int id) const { return built_.Find(id); }
  const DialogUnits& units() const { return built_.units; }
  bool panelOpen() const;
  // Multi-game play runs (button 1025 to the stop button or its own end).
  bool multiPlayRunning() const { return multiPlayActive && multiPlayActive(); }
  // The order of multi-game play: 1019 "ランダム再生" (true) or 1020
  // "順次再生", one choice; setting it acts as a click on the box would.
  bool RandomOrder() const;
  void SetRandomOrder(bool random);
  // Button 1025 is enabled while multi-game play does not run.
  void ShowMultiPlayRunning(bool running);
  // The visible part of the status display as last drawn.
  QImage StatusImage() const;
  // The widget that shows the status display's visible part.
  const QWidget& statusPanelWidget() const;

  // Subsystems that plug in later. Empty: the window says they are not there.
  std::function<void(int buttonId)> onGameButton;  // a game's song list
  std::function<void()> startMultiPlay;            // button 1025
  std::function<void()> stopMultiPlay;             // button 1001, before its stop
  std::function<bool()> multiPlayActive;           // whether multi-game play runs
  std::function<void()> openJacket;                // button 1073, the current file's picture
  std::function<void()> closeJacket;               // every start closes the jacket window
  CRender::GraphReader readMediaGraph;             // the rendering dialog's filter list
  CRender::PluginReader readPlugins;               // the rendering dialog's plug-in list
  std::function<PviStore()> pviStore;              // the folder dialog's PVI path
  std::function<void(StatusInputs&)> videoStatus;  // the media graph's lines of the status display
  std::function<void()> togglePlaylist;            // button 1068: the playlist window opens or closes
  std::function<bool()> playlistShown;             // the playlist window exists and counts as shown
  std::function<bool(int id)> playlistChecked;     // its check boxes 1011 and 1012
  std::function<void()> playSelectedPlaylistRow;   // Enter here while it is shown
  std::function<void(const QList<QByteArray>&)>
      dropToPlaylist;                  // a drop while it is shown: local paths, bytes kept
  std::function<void()> detectGames;   // game-data detection
  std::function<void()> saveSettings;  // write the settings record
  // Where Windows folders of the settings lie (the Wine prefix), for the
  // folder settings dialog.
  platform::EnvironmentLookup environment = platform::ProcessEnvironment();
  // The folder chooser of the folder settings dialog: (owner, caption, start
  // folder) -> the chosen folder, empty when cancelled. Empty: the desktop's.
  std::function<QString(QWidget*, const QString&, const QString&)> chooseFolder;
  // Where the search for installed games found a game's folder, for the
  // folder settings dialog's tooltips (game -> "Lutris prefix ..."); empty:
  // nothing was found.
  std::function<std::optional<std::string>(const games::GameInfo&)> foundFolderWhere;
  // Replaces the message box (tests, headless tools).
  std::function<engine::MessageAnswer(std::u16string_view, std::u16string_view, engine::MessageButtons)>
      messagePresenter;

  // Closing stops playback, copies the window's state into the settings.
  void done(int result) override;
  // Button 1015 (and the remote command "*6"): the folder settings dialog,
  // modally; then the games are probed again and the settings saved.
  void RunFolderSettings();
  // Button 1036: the rendering settings dialog, modally; then the settings
  // are saved, whichever button closed it.
  void RunRenderSettings();
  // The expansion panel (button 1017): open <-> closed.
  void TogglePanel();
  // A drop of these local files, as the window receives it.
  void DropFiles(const QStringList& paths);

  // GameAvailabilitySink: a game's button and multi-game check box.
  void SetGameAvailable(games::GameId game, bool available) override;

  // EngineWindow
  void EnableReplayButton(bool enabled) override;
  void EnableJacketButton(bool enabled) override;
  void CloseJacketWindow() override;
  void SetPauseCaption(std::u16string_view caption) override;
  void SetSeekRange(int32_t min, int32_t max, bool redraw) override;
  void SetSeekPosition(int32_t position, bool redraw) override;
  int32_t SeekPosition() const override;
  void SetSeekSelection(int32_t start, int32_t end, bool redraw) override;
  engine::MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                                    engine::MessageButtons buttons) override;
  void PumpMessages() override;
  void PostToUiThread(std::function<void()> task) override;
  bool IsPlaylistShown() const override { return playlistShown && playlistShown(); }
  bool IsChecked(int controlId) const override;
  int32_t LoopCountSetting() const override;
  bool IsMultiGamePlaying() const override { return multiPlayRunning(); }
  int32_t StreamVolumePosition() const override;
  void SetStreamVolumeLabel(std::u16string_view text) override;
  void SetEndOfTrackTimer(bool running) override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Enter anywhere in this window plays the playlist's selected row while
  // the playlist is shown; true when it did.
  bool PlaylistEnter(const QKeyEvent& key);

 private:
  void Initialise();
  void ConnectControls();
  void StartTimer(int id, int milliseconds);
  void KillTimer(int id);
  void StatusTick();
  StatusInputs GatherStatusInputs() const;
  void UpdateSeekBar();
  // The hot keys' ten seconds forward (+1) or back (-1).
  void SeekBy(int direction);
  void ShowAbout();
  void NotThereYet();
  QPushButton* Button(int id) const;
  QCheckBox* Check(int id) const;

  settings::SettingsRecord& settings_;
  BuiltDialog built_;
  engine::PlaybackEngine* engine_ = nullptr;  // from Start
  MainWindowLinks links_;
  std::map<int, int> timers_;  // our id -> Qt's id
  bool inStatusTick_ = false;
  bool firstTick_ = true;
  bool closing_ = false;
  QString lastFolderStart_;  // where the folder chooser started last
  uint64_t shownTrack_ = 0;  // marquees restart when a new track starts
  StatusDisplay status_;
  SpectrumAnalyzer analyzer_;
  // The held peaks fall every 50 ms. Nothing shows them between ticks, so the
  // tick lowers them by the periods that passed instead of a 50 ms timer
  // waking the event loop twenty more times a second.
  DueSteps peakFall_{std::chrono::milliseconds(50)};
  void LowerDuePeaks();

  SeekBar* seekBar_ = nullptr;
  StatusPanel* statusPanel_ = nullptr;  // shows the status display; owned by the dialog
  QSlider* streamVolume_ = nullptr;
  QLineEdit* loopCount_ = nullptr;
};

// The multi-game check boxes and the settings flag each one keeps.
struct MultiGameBox {
  int id;
  int32_t settings::SettingsRecord::*flag;
};
const std::array<MultiGameBox, 20>& MultiGameBoxes();

// The program's icon (resources/miravo.svg), for the window and its dialogs.
QIcon ProgramIcon();

// Leading decimal digits of `text` (0 when there are none).
int32_t LeadingNumber(const QString& text);

}  // namespace miravo::ui
