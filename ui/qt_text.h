// Our UTF-16 texts and Qt's strings: both hold UTF-16 code units, so the
// conversion is a copy (to Qt) or a view (from Qt).
#pragma once

#include <QString>

#include <string_view>

namespace miravo::ui {

inline QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

}  // namespace miravo::ui
