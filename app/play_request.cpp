/*
 * Turns one text into either a remote command or the start of a file. A file's text goes into the
 * engine's state, what plays is stopped, and the source is then picked in a fixed order: built-in
 * by file name, plug-in, media graph. A hand-over takes two calls, with PlayTarget holding the
 * text between them.
 */
#include "app/play_request.h"

#include "platform/text_fields.h"

namespace miravo::app {

std::optional<engine::SourceKind> BuiltInFileKind(std::u16string_view target) {
  if (engine::IsOggFileName(target)) return engine::kind::kOggFile;
  if (engine::IsMpegFileName(target)) return engine::kind::kMpegFile;
  return std::nullopt;
}

// Cuts at the last "::", so "a.zip::0012" gives "a.zip"; a name without one comes back whole.
std::u16string PluginLookupName(const std::u16string& target) {
  const size_t mark = target.rfind(u"::");
  if (mark == std::u16string::npos) return target;
  return target.substr(0, mark);
}

PlayRequestDispatcher::PlayRequestDispatcher(engine::PlaybackEngine& engine, engine::EngineWindow& window,
                                             PlayRequestTargets targets)
    : targets(std::move(targets)), engine_(engine), window_(window) {}

void PlayRequestDispatcher::Unavailable() {
  window_.ShowMessage(resources::kWindowNotAvailableYet, u"Miravo", engine::MessageButtons::kOk);
}

// True means the text was recognised, even when its target is empty and only the message was
// shown.
bool PlayRequestDispatcher::RunRemoteCommand(std::u16string_view text) {
  if (text == u"*1") {
    engine_.Replay();
  } else if (text == u"*2") {
    engine_.TogglePause();
  } else if (text == u"*3") {
    engine_.StopPlayback();
  } else if (text == u"*4") {
    targets.togglePlaylistWindow ? targets.togglePlaylistWindow() : Unavailable();
  } else if (text == u"*5") {
    targets.openRenderingSettings ? targets.openRenderingSettings() : Unavailable();
  } else if (text == u"*6") {
    targets.openFolderSettings ? targets.openFolderSettings() : Unavailable();
  } else {
    return false;
  }
  return true;
}

void PlayRequestDispatcher::DispatchPlayRequest(std::u16string_view text) {
  if (!text.empty() && text[0] == u'*') {
    RunRemoteCommand(text);  // anything else beginning with "*" is ignored
    return;
  }
  auto& state = engine_.state;
  std::u16string target(text);
  // Either quote is removed on its own, so an unpaired one goes too. Emptiness is checked again
  // because a text of a single quote is used up by the first step.
  if (!target.empty() && target.front() == u'"') target.erase(0, 1);
  if (!target.empty() && target.back() == u'"') target.pop_back();
  state.PlayTarget = target;
  state.PlayFileName = std::u16string(platform::AfterLastSeparator(target));
  engine_.StopPlayback();

  auto startAs = [&](engine::SourceKind kind) {
    state.PlayTitle = state.PlayFileName;
    state.RequestedKind = kind;
    state.CurrentKind = kind;
    engine_.StartPlayback();
  };
  if (const auto kind = BuiltInFileKind(target)) {
    startAs(*kind);
    return;
  }
  if (window_.IsPlaylistShown() && targets.findPlugin) {
    // Only the lookup drops the suffix; PlayTarget keeps it.
    if (std::optional<std::u16string> module = targets.findPlugin(PluginLookupName(target))) {
      state.pluginModule = std::move(*module);
      startAs(engine::kind::kPluginFile);
      return;
    }
  }
  state.PlayTitle = state.PlayFileName;
  // Set before playMedia, since MediaPlayback reads CurrentKind when it opens a file.
  state.RequestedKind = engine::kind::kMediaFile;
  state.CurrentKind = engine::kind::kMediaFile;
  if (targets.playMedia) {
    targets.playMedia(target);
  } else {
    window_.ShowMessage(kMediaNotPlayableYet, u"Miravo", engine::MessageButtons::kOk);
  }
}

void PlayRequestDispatcher::OnCopyData(std::u16string_view text) {
  // An unknown command such as "*9" is stored like a file name, then ignored when the play request
  // dispatches it.
  if (RunRemoteCommand(text)) return;
  engine_.state.PlayTarget = std::u16string(text);
}

void PlayRequestDispatcher::OnPlayRequest() {
  // A copy, because dispatching assigns PlayTarget while the view passed in must stay valid.
  const std::u16string target = engine_.state.PlayTarget;
  DispatchPlayRequest(target);
}

void PlayRequestDispatcher::OnReplayRequest() { engine_.Replay(); }

}  // namespace miravo::app
