// The plug-in list (template 176), opened from the rendering settings, and
// the PVI search path (template 178), opened from the folder settings.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_builder.h"

namespace miravo::ui {

// One plug-in as the list shows it.
struct PluginListRow {
  std::u16string library;                  // its path
  std::vector<std::u16string> extensions;  // as stored, dots included
  bool windows = false;                    // played through Wine
  std::u16string problem;                  // not empty: broken, and why
};

// The list's columns: the library's name after its last separator (the
// whole path when there is none), the extensions joined by "/", and how the
// plug-in runs ("Linux", "Windows (Wine)", or why it cannot).
std::u16string PluginListName(const std::u16string& library);
std::u16string PluginListExtensions(const std::vector<std::u16string>& extensions);
std::u16string PluginListKind(const PluginListRow& row);

class CKpilist : public QDialog {
  Q_OBJECT

 public:
  explicit CKpilist(const std::vector<PluginListRow>& rows, QWidget* parent = nullptr);
  QWidget* control(int id) const { return built_.Find(id); }

 private:
  BuiltDialog built_;
};

// Where the PVI path lives. Read: nullopt when it cannot be read (the edit
// starts empty); Write: false when it could not be stored (nothing is said).
struct PviStore {
  std::function<std::optional<std::u16string>()> read;
  std::function<bool(const std::u16string&)> write;
};

class CPVI : public QDialog {
  Q_OBJECT

 public:
  explicit CPVI(PviStore store, QWidget* parent = nullptr);
  QWidget* control(int id) const { return built_.Find(id); }

 private:
  PviStore store_;
  BuiltDialog built_;
};

}  // namespace miravo::ui
