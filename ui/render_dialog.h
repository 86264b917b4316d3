// The rendering settings dialog (template 138): the video options of the
// settings record, stored on OK, and the output gains of plug-in and MP3
// playback, stored at each click (so a cancel keeps them). Whoever opened it
// writes the settings file afterwards, whichever button closed it.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "settings/settings_record.h"
#include "ui/dialog_builder.h"
#include "ui/graph_lines.h"
#include "ui/plugin_dialogs.h"

namespace miravo::ui {

class CRender : public QDialog {
  Q_OBJECT

 public:
  // The current media graph's elements; nullopt while no graph exists.
  using GraphReader = std::function<std::optional<std::vector<GraphElementInfo>>()>;
  // The plug-ins found; nullopt until they have been looked for.
  using PluginReader = std::function<std::optional<std::vector<PluginListRow>>()>;

  // One gain group: its boxes (x1.0 … x5.0) and the value each stores.
  struct GainGroup {
    int32_t settings::SettingsRecord::*field;
    std::array<int, 5> boxes;
    std::array<int32_t, 5> values;
  };
  static const std::array<GainGroup, 3>& GainGroups();

  // `settings` outlives the dialog. `graph` reads the media graph for the
  // filter list; without one (or while it reports none) button 3 is disabled.
  // `plugins` reads the plug-in list; button 4 is enabled once there is one.
  explicit CRender(settings::SettingsRecord& settings, GraphReader graph = {}, QWidget* parent = nullptr,
                   PluginReader plugins = {});

  QWidget* control(int id) const { return built_.Find(id); }

 private:
  void OnGainBox(const GainGroup& group, int box);
  void StoreOnOk();

  settings::SettingsRecord& settings_;
  GraphReader graph_;
  PluginReader plugins_;
  BuiltDialog built_;
};

}  // namespace miravo::ui
