/*
 * Keeps at most one cover picture on disk for the current start: UrlFor answers repeat calls from
 * the stored URL, and a new serial first deletes the old file.
 */
#include "ui/cover_art.h"

#include <QUrl>

#include <system_error>
#include <unistd.h>

#include "platform/replace_file.h"
#include "ui/jacket_window.h"

namespace miravo::ui {

namespace fs = std::filesystem;

CoverArtFile::~CoverArtFile() { Remove(); }

void CoverArtFile::Remove() {
  if (current_.empty()) return;
  std::error_code ignored;
  fs::remove(current_, ignored);
  current_.clear();
  url_.clear();
}

QString CoverArtFile::UrlFor(const fs::path& mp3, uint64_t serial) {
  // A start without a usable picture is remembered too, so its empty URL comes back without
  // reading the tag again; asked_ lets serial 0 count as new the first time.
  if (asked_ && serial == serial_) return url_;
  asked_ = true;
  serial_ = serial;
  Remove();
  if (mp3.empty() || folder_.empty()) return url_;
  const std::optional<JacketPicture> picture = ReadJacketPicture(mp3);
  if (!picture) return url_;
  const char* extension = picture->format == tags::ApicPicture::Format::kPng ? ".png" : ".jpg";
  const fs::path file =
      folder_ / ("miravo-cover-" + std::to_string(getpid()) + "-" + std::to_string(serial) + extension);
  if (!platform::ReplaceFileContents(file, std::as_bytes(std::span<const uint8_t>(picture->bytes)))) return url_;
  current_ = file;
  url_ = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
  return url_;
}

}  // namespace miravo::ui
