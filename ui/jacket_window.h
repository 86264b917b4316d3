// The jacket window (template 179): the cover picture of the MPEG file that
// plays, drawn into a square as high as the window, its size beside it; the
// window keeps the proportions it opened with, and the picture can be saved
// as the file it was in the tag (".png" or ".jpg").
#pragma once

#include <QDialog>
#include <QImage>

#include <filesystem>
#include <vector>

#include "tags/apic_picture.h"
#include "ui/dialog_builder.h"

namespace miravo::ui {

// The picture of `file`: its format and bytes as the tag holds them;
// nullopt when the file has no APIC frame in its first 2,000 bytes or
// cannot be read.
struct JacketPicture {
  tags::ApicPicture::Format format = tags::ApicPicture::Format::kJpeg;
  std::vector<uint8_t> bytes;
};
std::optional<JacketPicture> ReadJacketPicture(const std::filesystem::path& file);

class CMp3Image : public QDialog {
  Q_OBJECT

 public:
  explicit CMp3Image(QWidget* parent = nullptr);

  // Shows the picture of `file`. False when the window has closed itself
  // (no picture, or one that does not decode, which says so first).
  bool Load(const std::filesystem::path& file);

  QWidget* control(int id) const { return built_.Find(id); }
  const QImage& image() const { return image_; }
  // Writes the picture as it was in the tag to `target`.
  bool SavePicture(const std::filesystem::path& target) const;
  // The picture's own name: the MP3's name with the picture's extension.
  QString SuggestedName() const;

  // A message box stands in for tests.
  std::function<void(const QString&)> showMessage;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void PlaceControls();

  BuiltDialog built_;
  QSize first_;  // the client size the window opened with
  QImage image_;
  JacketPicture picture_;
  std::filesystem::path file_;
  bool adjusting_ = false;
};

}  // namespace miravo::ui
