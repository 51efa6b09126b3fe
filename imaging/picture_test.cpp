/*
 * Checks that pictures are told apart by content alone, and that a file which cannot be read fails
 * with the right message. The first test calls PictureKindOf on short byte strings; the second
 * goes through ScalePicture with real files whose names promise a picture.
 */
#include "imaging/picture.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "tests/helpers/scale_picture.h"
#include "tests/helpers/test_util.h"

namespace kvref::imaging {

namespace {

TEST(PictureKind, IsToldByTheFirstBytes) {
  // HEIF rows give their length because a literal would otherwise end at its first NUL. They are
  // split before "ftyp" since the f would be read as part of the hex escape. A box of 0x14 = 20
  // bytes has room for one listed brand, so the mif1 at byte 20 lies outside and does not count.
  const struct { std::string head; PictureKind kind; } cases[] = {
      {"\xFF\xD8\xFF\xE0", PictureKind::kJpeg},
      {"\xFF\xD8\xFF", PictureKind::kJpeg},
      {"\xFF\xD8\x00\xE0", PictureKind::kUnknown},
      {"\x89PNG\r\n\x1A\n", PictureKind::kPng},
      {"\x89PNG\r\n\x1A", PictureKind::kUnknown},  // signature cut short
      {"\x89PNG\n\x1A\n\n", PictureKind::kUnknown},  // line ends mangled
      {"BM\x36\x00", PictureKind::kBmp},
      {"BA", PictureKind::kUnknown},
      {"GIF89a", PictureKind::kUnknown},
      {"", PictureKind::kUnknown},
      // HEIF: the brands of the first box, as a HEIF encoder writes them.
      {std::string("\0\0\0\x1C" "ftypheic\0\0\0\0" "mif1heicmiaf", 28), PictureKind::kHeif},
      {std::string("\0\0\0\x18" "ftypmif1\0\0\0\0" "mif1heic", 24), PictureKind::kHeif},
      {std::string("\0\0\0\x1C" "ftypavif\0\0\0\0" "avifmif1miaf", 28), PictureKind::kHeif},
      {std::string("\0\0\0\x1C" "ftypXXXX\0\0\0\0" "isommsf1hevc", 28), PictureKind::kHeif},
      // Video in the same box format, and a brand past the box's end.
      {std::string("\0\0\0\x18" "ftypmp42\0\0\0\0" "isommp42", 24), PictureKind::kUnknown},
      {std::string("\0\0\0\x14" "ftypisom\0\0\0\0" "isommif1", 24), PictureKind::kUnknown},
      {std::string("\0\0\0\x08" "ftypheic", 12), PictureKind::kUnknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PictureKindOf(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()), c.kind)
        << c.head;
}

TEST(ScalePicture, RefusesWhatIsNoPicture) {
  TempDir dir;
  // Unknown content, an empty file and a single byte must all give the same message, despite the
  // .jpg name.
  for (const std::string& content : {std::string("GIF89a........"), std::string(), std::string("B")}) {
    WriteFileBytes(dir / "x.jpg", content);
    InputFile file(dir / "x.jpg", "photograph");
    try {
      ScalePicture(file, 80, 60);
      // ADD_FAILURE records the failure without throwing, so the loop goes on to the next content.
      ADD_FAILURE() << "no error for " << content;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()),
                "the photograph '" + (dir / "x.jpg") +
                    "' is not a picture this program can read (JPEG, PNG, BMP or HEIF)");
    }
  }
  // The first box is 0x18 = 24 bytes, the whole file: enough to be recognised as HEIF, with no
  // picture behind it to decode.
  WriteFileBytes(dir / "x.heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0" "mif1heic", 24));
  InputFile file(dir / "x.heic", "photograph");
  try {
    ScalePicture(file, 80, 60);
    ADD_FAILURE() << "no error for HEIF";
  } catch (const Error& e) {
    // A HEIF is read, so its damage is what is reported.
    EXPECT_NE(std::string(e.what()).find("' cannot be decoded: "), std::string::npos) << e.what();
  }
}

}  // namespace

}  // namespace kvref::imaging
