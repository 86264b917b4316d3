// The cover of the playing MP3 as a file the desktop's media widgets can
// show (MPRIS "mpris:artUrl"): the tag's picture written whole into the
// runtime folder under a name of its own per track, so that a widget that
// caches by URL sees each new cover; the previous one is removed.
//
// UI thread.
#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>

namespace miravo::ui {

class CoverArtFile {
 public:
  // `folder`: where the files go ($XDG_RUNTIME_DIR); empty: none is made.
  explicit CoverArtFile(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~CoverArtFile();
  CoverArtFile(const CoverArtFile&) = delete;
  CoverArtFile& operator=(const CoverArtFile&) = delete;

  // The file:// URL of the cover of `mp3` for the start numbered `serial`,
  // written once per start; empty when it has none (or `mp3` is empty).
  QString UrlFor(const std::filesystem::path& mp3, uint64_t serial);

 private:
  void Remove();

  std::filesystem::path folder_;
  std::filesystem::path current_;
  uint64_t serial_ = 0;
  bool asked_ = false;
  QString url_;
};

}  // namespace miravo::ui
