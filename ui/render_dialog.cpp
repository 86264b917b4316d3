/*
 * Shows a settings record in check boxes and a combo box and writes changes back by two routes.
 * Gain boxes act as radio groups and change the record at each click, while the renderer and the
 * boxes of kBoxFields wait for button 1. The two list buttons ask their reader once at
 * construction, to decide whether they are enabled, and again at each click, to show what holds
 * then.
 */
#include "ui/render_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "resources/dialog_template.h"
#include "ui/graph_dialog.h"

namespace miravo::ui {

namespace {

using settings::SettingsRecord;

// The check boxes stored on OK, with their fields.
struct BoxField {
  int id;
  int32_t SettingsRecord::*field;
};
// One table drives both loading and storing, so a box added here is handled in both directions.
constexpr BoxField kBoxFields[] = {
    {1011, &SettingsRecord::useEvrByDefault}, {1003, &SettingsRecord::useDesktopComposition},
    {1004, &SettingsRecord::useGlass},        {1005, &SettingsRecord::useFfdshow},
    {1006, &SettingsRecord::vobMultiStream},  {1007, &SettingsRecord::noHaali},
    {1025, &SettingsRecord::askAudioStream},
};

}  // namespace

// Boxes and values pair up by index, not by id order: in the first group box 1009 stores 4 and
// 1010 stores 8. The array is static because the click handlers keep references to its groups.
const std::array<CRender::GainGroup, 3>& CRender::GainGroups() {
  static const std::array<GainGroup, 3> kGroups = {{
      {&SettingsRecord::spcKpiGain, {1012, 1008, 1009, 1010, 1013}, {1, 2, 4, 8, 16}},
      {&SettingsRecord::mp3Gain, {1017, 1014, 1015, 1016, 1018}, {1, 2, 3, 4, 5}},
      {&SettingsRecord::kpiGain, {1022, 1019, 1020, 1021, 1023}, {1, 2, 3, 4, 5}},
  }};
  return kGroups;
}

CRender::CRender(settings::SettingsRecord& settings, GraphReader graph, QWidget* parent, PluginReader plugins)
    : QDialog(parent), settings_(settings), graph_(std::move(graph)), plugins_(std::move(plugins)) {
  const resources::DialogTemplate& t = resources::RenderDialogTemplate();
  built_ = BuildDialog(t, this);
  setFixedSize(built_.units.X(t.width), built_.units.Y(t.height));

  // Linux has no older system whose renderer list differs: the list always
  // names the current default.
  auto* renderer = built_.As<QComboBox>(1035);
  renderer->addItems({QStringLiteral("デフォルト(普通/EVR)"), QStringLiteral("VMR7"), QStringLiteral("VMR9")});
  // A value outside the list selects nothing, and OK then keeps it.
  renderer->setCurrentIndex(
      settings_.videoRenderer >= 0 && settings_.videoRenderer < renderer->count() ? settings_.videoRenderer : -1);

  for (const BoxField& b : kBoxFields) built_.As<QCheckBox>(b.id)->setChecked(settings_.*b.field != 0);
  built_.As<QCheckBox>(1024)->setChecked(settings_.mp3DecoderPath != 0);
  for (const GainGroup& group : GainGroups()) {
    for (size_t i = 0; i < group.boxes.size(); ++i) {
      auto* box = built_.As<QCheckBox>(group.boxes[i]);
      // A stored gain that matches none of the five values leaves the whole group unchecked, and
      // it stays in the record until a box is clicked.
      box->setChecked(settings_.*group.field == group.values[i]);
      const int id = group.boxes[i];
      // clicked, unlike toggled, is not emitted by setChecked, so OnGainBox can set the boxes
      // without calling itself again.
      connect(box, &QCheckBox::clicked, this, [this, &group, id] { OnGainBox(group, id); });
    }
  }

  auto* filters = built_.As<QPushButton>(3);
  filters->setEnabled(graph_ && graph_().has_value());
  connect(filters, &QPushButton::clicked, this, [this] {
    // The graph may have gone since the button was enabled, so the filter list can also be given
    // nullopt.
    CGraph dialog(graph_ ? graph_() : std::nullopt, this);
    dialog.exec();
  });
  auto* pluginList = built_.As<QPushButton>(4);
  pluginList->setEnabled(plugins_ && plugins_().has_value());
  connect(pluginList, &QPushButton::clicked, this, [this] {
    CKpilist dialog(plugins_ ? plugins_().value_or(std::vector<PluginListRow>{}) : std::vector<PluginListRow>{},
                    this);
    dialog.exec();
  });
  connect(built_.As<QPushButton>(1), &QPushButton::clicked, this, [this] {
    StoreOnOk();
    accept();
  });
  connect(built_.As<QPushButton>(2), &QPushButton::clicked, this, &QDialog::reject);
}

void CRender::OnGainBox(const GainGroup& group, int box) {
  // A click always checks the box (clicking a checked one keeps it checked).
  for (size_t i = 0; i < group.boxes.size(); ++i) {
    const bool chosen = group.boxes[i] == box;
    built_.As<QCheckBox>(group.boxes[i])->setChecked(chosen);
    if (chosen) settings_.*group.field = group.values[i];
  }
}

void CRender::StoreOnOk() {
  const int renderer = built_.As<QComboBox>(1035)->currentIndex();
  if (renderer >= 0) settings_.videoRenderer = renderer;
  // Any nonzero field loads as checked, and OK writes it back as 1.
  for (const BoxField& b : kBoxFields) settings_.*b.field = built_.As<QCheckBox>(b.id)->isChecked() ? 1 : 0;
}

}  // namespace miravo::ui
