// The jacket window on MP3 files made in the test: a PNG cover of 500 × 300
// shown with its size and saved as the bytes the tag held, a JPEG one named
// for its format, a picture that does not decode, a file without one, and
// the proportions kept while the window is resized.
#include "ui/jacket_window.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/testdata/id3_writer.h"

namespace miravo::ui {
namespace {

namespace fs = std::filesystem;
using testdata::Bytes;

Bytes Encoded(const QImage& image, const char* format) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return Bytes(out.begin(), out.end());
}

// An MP3 file's tag with one cover; a few bytes of "audio" after it.
fs::path WriteMp3(const fs::path& path, const std::string& mime, const Bytes& picture) {
  Bytes content = testdata::EncodedContent(0, {testdata::ByteString(mime), {3}, testdata::ByteString("cover")});
  content.insert(content.end(), picture.begin(), picture.end());
  Bytes file = testdata::Id3v2Tag({3}, {{"APIC", content}});
  file.insert(file.end(), 64, 0xFF);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

TEST(JacketWindow, APngCoverIsShownWithItsSizeAndSavedAsTheTagHeldIt) {
  test::TempDir dir;
  QImage image(500, 300, QImage::Format_RGB32);
  image.fill(QColor(200, 30, 40));
  const Bytes png = Encoded(image, "PNG");
  const fs::path mp3 = WriteMp3(dir.path() / "song.mp3", "image/png", png);
  CMp3Image window;
  ASSERT_TRUE(window.Load(mp3));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("mp3ジャケット"));
  EXPECT_EQ(window.image().size(), QSize(500, 300));
  EXPECT_EQ(qobject_cast<QLabel*>(window.control(1074))->text(), QStringLiteral("X:  500"));
  EXPECT_EQ(qobject_cast<QLabel*>(window.control(1008))->text(), QStringLiteral("Y:  300"));
  EXPECT_EQ(window.SuggestedName(), QStringLiteral("song.png"));
  const fs::path saved = dir.path() / "saved.png";
  ASSERT_TRUE(window.SavePicture(saved));
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), png) << "the tag's bytes, not a new encoding";
  // Nothing left over in the folder: no temporary picture files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(JacketWindow, AJpegCoverIsNamedForItsFormatAndBadOrMissingPicturesCloseTheWindow) {
  test::TempDir dir;
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::blue);
  CMp3Image jpeg;
  ASSERT_TRUE(jpeg.Load(WriteMp3(dir.path() / "a.mp3", "image/jpeg", Encoded(image, "JPG"))));
  EXPECT_EQ(jpeg.SuggestedName(), QStringLiteral("a.jpg"));

  std::vector<QString> messages;
  CMp3Image broken;
  broken.showMessage = [&](const QString& text) { messages.push_back(text); };
  broken.show();
  EXPECT_FALSE(broken.Load(WriteMp3(dir.path() / "b.mp3", "image/png", Bytes(200, 0x42))));
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("プログラムにバグがあるか未対応形式です。")});
  EXPECT_FALSE(broken.isVisible());

  // A frame that claims 200 MB (and holds a few bytes): refused, quietly.
  Bytes huge = testdata::EncodedContent(0, {testdata::ByteString("image/png"), {3}, testdata::ByteString("")});
  huge.insert(huge.end(), 32, 0x42);
  Bytes claiming = testdata::Id3v2Tag({3}, {{"APIC", huge}});
  const uint32_t claimed = 200u << 20;
  for (int i = 0; i < 4; ++i) claiming[14 + i] = static_cast<uint8_t>(claimed >> (24 - 8 * i));
  std::ofstream(dir.path() / "huge.mp3", std::ios::binary)
      .write(reinterpret_cast<const char*>(claiming.data()), static_cast<std::streamsize>(claiming.size()));
  CMp3Image tooBig;
  tooBig.showMessage = [&](const QString& text) { messages.push_back(text); };
  EXPECT_FALSE(tooBig.Load(dir.path() / "huge.mp3"));
  EXPECT_EQ(messages.size(), 1u) << "nothing more is said";

  CMp3Image none;
  none.showMessage = [&](const QString& text) { messages.push_back(text); };
  none.show();
  std::ofstream(dir.path() / "plain.mp3") << "no tag at all";
  EXPECT_FALSE(none.Load(dir.path() / "plain.mp3"));
  EXPECT_FALSE(none.Load({}));
  EXPECT_EQ(messages.size(), 1u) << "no picture closes the window without a word";
  EXPECT_FALSE(none.isVisible());
}

TEST(JacketWindow, ResizingKeepsTheFirstProportions) {
  CMp3Image window;
  window.show();
  const QSize first = window.size();
  window.resize(first.width() * 2, first.height());
  EXPECT_NEAR(window.height(), first.height() * 2, 2) << "the height follows the width";
  window.resize(window.width(), first.height() * 3);
  EXPECT_NEAR(window.width(), first.width() * 3, 2) << "the width follows the height";
  EXPECT_EQ(window.control(1)->x(), window.width() - 50);
}

}  // namespace
}  // namespace miravo::ui
