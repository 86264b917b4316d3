// Dialog templates as data: each control with its numeric id, kind, caption,
// rectangle in dialog units and creation flags, in tab order; and the
// tooltips. The UI builds widgets from these (ui/dialog_builder.h).
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace miravo::resources {

enum class ControlKind {
  kPush,         // push button
  kDefaultPush,  // the default push button
  kCheck,        // check box
  kToggle,       // check box drawn as a push button
  kGroup,        // group box
  kStatic,       // static text
  kEdit,         // single-line edit
  kSlider,       // trackbar
  kList,         // list box: one column of rows, one selected at a time
  kTable,        // list view in report style: rows of columns, the window fills it
  kIconButton,   // push button that shows a picture instead of a caption
  kMultiLine,    // multi-line edit box wrapping at any character
  kDropDown,     // drop-down list: one of fixed items, not editable
};

enum ControlFlags : unsigned {
  kNoFlags = 0,
  kHidden = 1 << 0,
  kDisabled = 1 << 1,
  kNoTabStop = 1 << 2,
  kSliderSelection = 1 << 3,  // the slider shows a selection range
  kReadOnly = 1 << 4,         // an edit box the user can read and select in, not change
  kCentred = 1 << 5,          // a static text centred on each line
};

struct DialogRect {
  int x, y, width, height;
};

struct ControlTemplate {
  int id;  // -1: unnamed static text or group box
  ControlKind kind;
  std::u16string_view caption;
  DialogRect rect;
  unsigned flags;
};

struct TooltipTemplate {
  int id;
  std::u16string_view text;
};

// A control placed elsewhere than its template rectangle says: the template
// stays as it was made, and the builder applies these. Found by id and
// caption (unnamed controls share the id -1).
struct RectCorrection {
  int id;
  std::u16string_view caption;
  DialogRect rect;
};

struct DialogTemplate {
  int id;
  std::u16string_view caption;
  int width, height;  // dialog units
  std::u16string_view fontFace;
  int fontPoints;
  std::span<const ControlTemplate> controls;
  std::span<const TooltipTemplate> tooltips;
  std::span<const RectCorrection> corrections = {};
};

// Where `c` of `t` is placed: its correction's rectangle, else its own.
DialogRect PlacedRect(const DialogTemplate& t, const ControlTemplate& c);

// Template 102: the main window.
const DialogTemplate& MainDialogTemplate();

// Template 131: the folder settings dialog.
const DialogTemplate& FolderDialogTemplate();

// The song-list template `templateId` (129, 132 … 137, 139 … 156) with the
// window title `title`, which must outlive the template (the game registry's
// titles do); nullopt for any other number.
std::optional<DialogTemplate> SongListTemplate(int templateId, std::u16string_view title);

// Template 157: the playlist window.
const DialogTemplate& PlaylistDialogTemplate();
// Template 175: renaming a playlist row.
const DialogTemplate& RenameDialogTemplate();
// Template 173: the details of a playlist row.
const DialogTemplate& ListDetailDialogTemplate();

// Template 138: the rendering settings.
const DialogTemplate& RenderDialogTemplate();
// Template 168: the media graph's elements and links.
const DialogTemplate& GraphDialogTemplate();
// Template 177: choosing one of several audio streams.
const DialogTemplate& AudioSelectDialogTemplate();
// Template 179: the jacket picture of the playing MP3 file.
const DialogTemplate& JacketDialogTemplate();
// Template 176: the plug-in list.
const DialogTemplate& PluginListDialogTemplate();
// Template 178: the search path of the PVI files a plug-in reads.
const DialogTemplate& PviDialogTemplate();

}  // namespace miravo::resources
