/*
 * Reads the cover picture from a file's tag, shows it stretched to a square and saves its bytes
 * unchanged. Load fills image_ for painting and picture_ for saving from the same bytes. Resizing
 * restores the opening proportions and moves the button and the two size labels along with the
 * right edge.
 */
#include "ui/jacket_window.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include "platform/regular_file.h"
#include "platform/replace_file.h"
#include "resources/dialog_template.h"

namespace miravo::ui {

namespace {

// No cover is taken larger than this.
constexpr uint32_t kMaxPictureBytes = 32u << 20;

}  // namespace

// Reads twice: first enough of the start to find the frame, then up to the picture's end. With
// offset 200 and size 50,000 the second read asks for 50,200 bytes and the copy starts at byte
// 200.
std::optional<JacketPicture> ReadJacketPicture(const std::filesystem::path& file) {
  const auto head = platform::ReadRegularFile(file, tags::kApicSearchBytes + 1024);
  if (!head) return std::nullopt;
  const std::optional<tags::ApicPicture> apic = tags::FindApicPicture(*head);
  // The claimed size is checked before the second read, so a damaged tag cannot ask for more than
  // 32 MiB of picture.
  if (!apic || apic->size == 0 || apic->size > kMaxPictureBytes) return std::nullopt;
  const auto whole = platform::ReadRegularFile(file, apic->offset + apic->size);
  // Without this check a file cut short since the first read could make the copy start past its
  // end.
  if (!whole || whole->size() <= apic->offset) return std::nullopt;
  JacketPicture picture;
  picture.format = apic->format;
  // A frame that claims more than the file holds gives what there is.
  picture.bytes.assign(whole->begin() + static_cast<ptrdiff_t>(apic->offset), whole->end());
  return picture;
}

CMp3Image::CMp3Image(QWidget* parent) : QDialog(parent) {
  const resources::DialogTemplate& t = resources::JacketDialogTemplate();
  built_ = BuildDialog(t, this);
  resize(built_.units.X(t.width), built_.units.Y(t.height));
  setWindowFlag(Qt::WindowMinimizeButtonHint, true);
  setSizeGripEnabled(true);
  // Taken after the resize to the template's size, since resizeEvent scales against it.
  first_ = size();
  PlaceControls();
  connect(built_.As<QPushButton>(1), &QPushButton::clicked, this, &QDialog::close);
  showMessage = [this](const QString& text) { QMessageBox::information(this, QStringLiteral("Miravo"), text); };
}

bool CMp3Image::Load(const std::filesystem::path& file) {
  file_ = file;
  std::optional<JacketPicture> picture = file.empty() ? std::nullopt : ReadJacketPicture(file);
  if (!picture) {
    close();
    return false;
  }
  QImage image;
  if (!image.loadFromData(picture->bytes.data(), static_cast<int>(picture->bytes.size()))) {
    showMessage(QStringLiteral("プログラムにバグがあるか未対応形式です。"));
    close();
    return false;
  }
  // Stored only after decoding has worked, so the bytes SavePicture writes belong to the image on
  // screen.
  picture_ = std::move(*picture);
  image_ = std::move(image);
  built_.As<QLabel>(1074)->setText(QString::asprintf("X: %4d", image_.width()));
  built_.As<QLabel>(1008)->setText(QString::asprintf("Y: %4d", image_.height()));
  update();
  return true;
}

void CMp3Image::PlaceControls() {
  for (const auto& [id, y] : {std::pair{1, 50}, {1074, 110}, {1008, 140}}) {
    if (QWidget* w = built_.Find(id)) w->setGeometry(width() - 50, y, 50, 50);
  }
}

void CMp3Image::paintEvent(QPaintEvent* /*event*/) {
  if (image_.isNull()) return;
  QPainter painter(this);
  // Squeezed into a square as high as the window, without smoothing.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(0, 0, height(), height()), image_);
}

void CMp3Image::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The proportions of the first size stay: the side that changed more
  // leads, the other follows.
  if (!adjusting_ && first_.width() > 0 && first_.height() > 0) {
    const QSize now = size();
    // The first resize event has no valid old size; the width leads then.
    const QSize old = event->oldSize();
    const bool widthLeads =
        old.isValid() ? std::abs(now.width() - old.width()) >= std::abs(now.height() - old.height()) : true;
    // Opened at 400 x 300 and dragged to 500 x 310, the width changed more, so the height becomes
    // 300 * 1.25 = 375.
    const QSize kept =
        widthLeads
            ? QSize(now.width(), static_cast<int>(first_.height() * (double(now.width()) / first_.width())))
            : QSize(static_cast<int>(first_.width() * (double(now.height()) / first_.height())), now.height());
    if (kept != now) {
      // resize() can call this handler again before it returns; the flag keeps the nested call
      // from correcting a size that was rounded down.
      adjusting_ = true;
      resize(kept);
      adjusting_ = false;
    }
  }
  PlaceControls();
  update();
}

// Only the last extension is replaced: "disc.one.mp3" with a PNG cover gives "disc.one.png".
QString CMp3Image::SuggestedName() const {
  const char* extension = picture_.format == tags::ApicPicture::Format::kPng ? ".png" : ".jpg";
  return QString::fromStdString(file_.stem().string() + extension);
}

bool CMp3Image::SavePicture(const std::filesystem::path& target) const {
  if (picture_.bytes.empty()) return false;
  return platform::ReplaceFileContents(target, std::as_bytes(std::span<const uint8_t>(picture_.bytes)));
}

void CMp3Image::contextMenuEvent(QContextMenuEvent* event) {
  if (image_.isNull()) return;
  QMenu menu(this);
  QAction* save = menu.addAction(QStringLiteral("名前を付けて保存..."));
  // A dismissed menu returns null, which ends here too.
  if (menu.exec(event->globalPos()) != save) return;
  const QString filter = picture_.format == tags::ApicPicture::Format::kPng
                             ? QStringLiteral("PNG (*.png)")
                             : QStringLiteral("JPEG (*.jpg *.jpeg)");
  const QString start = QString::fromStdString((file_.parent_path() / SuggestedName().toStdString()).string());
  const QString target = QFileDialog::getSaveFileName(this, QStringLiteral("名前を付けて保存"), start, filter);
  if (target.isEmpty()) return;
  if (!SavePicture(target.toStdString())) showMessage(QStringLiteral("保存できませんでした。\n") + target);
}

}  // namespace miravo::ui
