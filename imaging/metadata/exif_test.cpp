/*
 * Checks the EXIF readers at two levels: whole JPEGs built with an APP1 segment go through
 * jpeg::ReadExifOrientation, and bare TIFF structures go straight to ReadTiffOrientation and
 * ReadTiffCaptionFields. Offsets differ accordingly, counting from the start of the JPEG in the
 * first case and from the TIFF header in the second. The cases cover both byte orders, cut or
 * mistyped entries, and rewriting the orientation in place.
 */
#include "imaging/jpeg/exif_segment.h"
#include "imaging/metadata/exif.h"

#include <gtest/gtest.h>

#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/metadata_maker.h"

namespace kvref::imaging {

namespace {

// The pointer is into `s` and is good only while that string lives unchanged, so the tests keep
// their bytes in named variables.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Photo() { return EncodeJpeg(Image(16, 16)); }

TEST(Exif, ReadsEveryOrientationInBothByteOrdersAndRewritesItInPlace) {
  for (bool big : {false, true}) {
    for (int value = 1; value <= 8; ++value) {
      SCOPED_TRACE(std::to_string(value) + (big ? " big-endian" : " little-endian"));
      std::string jpeg = WithSegment(Photo(), 0xE1, ExifPayload(value, big));
      const ExifOrientation tag = jpeg::ReadExifOrientation(Bytes(jpeg), jpeg.size());
      EXPECT_EQ(tag.value, value);
      EXPECT_EQ(tag.bigEndian, big);
      const std::string before = jpeg;
      // The offset in `tag` counts from the start of the JPEG, so the whole file can be passed
      // here without adjustment.
      WriteExifOrientation(&jpeg, tag, 1);
      EXPECT_EQ(jpeg::ReadExifOrientation(Bytes(jpeg), jpeg.size()).value, 1);
      // Only the value's two bytes changed.
      size_t changed = 0;
      for (size_t i = 0; i < jpeg.size(); ++i) changed += jpeg[i] != before[i];
      // This is an upper bound because the high byte is 0 before and after, and rewriting a stored
      // 1 as 1 changes nothing.
      EXPECT_LE(changed, 2u);
    }
  }
}

// The TIFF structure after "Exif\0\0", little-endian, IFD0 at 8 holding
// only the orientation (6).
std::string Tiff() { return ExifPayload(6, false).substr(6); }

// The cut lengths add up the layout: 6 bytes of EXIF header, 8 of TIFF header, 2 of entry count,
// then 12 an entry. The first cut leaves 10 bytes of the second entry: its value is there, but an
// entry that is not whole is not read. The next cut leaves half of the entry count.
TEST(Exif, DamagedOrMissingBlocksGiveNoOrientation) {
  struct Case {
    const char* what;
    std::string payload;  // of the APP1 segment
  } cases[] = {
      {"no orientation tag", ExifPayload(0, false)},
      {"cut inside the entry", ExifPayload(6, false).substr(0, 6 + 8 + 2 + 12 + 10)},
      {"cut before the entries", ExifPayload(6, false).substr(0, 6 + 8 + 1)},
      {"IFD past the end", "Exif\0\0" + Tiff().replace(4, 4, std::string("\xF0\xFF\xFF\xFF", 4))},
      {"IFD offset at the very end", "Exif\0\0" + Tiff().replace(4, 4, std::string("\x31\0\0\0", 4))},
      {"wrong magic", "Exif\0\0" + Tiff().replace(2, 1, "\x2B")},
      {"unknown byte order", "Exif\0\0" + Tiff().replace(0, 2, "XX")},
      {"orientation as a long", "Exif\0\0" + Tiff().replace(8 + 2 + 12 + 2, 1, "\x04")},
      {"two orientation values", "Exif\0\0" + Tiff().replace(8 + 2 + 12 + 4, 1, "\x02")},
      {"not EXIF", std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string jpeg = WithSegment(Photo(), 0xE1, c.payload);
    EXPECT_EQ(jpeg::ReadExifOrientation(Bytes(jpeg), jpeg.size()).value, 0);
  }
}

TEST(Exif, EntryCountLargerThanTheBlockReadsWhatIsThere) {
  std::string tiff = Tiff();
  // Both count bytes are 0xFF. The reader checks that an entry fits before reading it and returns
  // at the orientation tag, so an excessive count alone does not reject the block.
  tiff[8] = '\xFF', tiff[9] = '\xFF';  // 65535 entries claimed
  EXPECT_EQ(ReadTiffOrientation(Bytes(tiff), tiff.size()).value, 6);
}

TEST(Exif, TheFirstExifSegmentCountsAndOthersAreSkipped) {
  std::string jpeg = WithSegment(Photo(), 0xE1, ExifPayload(3, true));
  jpeg = WithSegment(jpeg, 0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
  jpeg = WithSegment(jpeg, 0xFE, "comment");
  const ExifOrientation tag = jpeg::ReadExifOrientation(Bytes(jpeg), jpeg.size());
  EXPECT_EQ(tag.value, 3);
  // The value lies at the offset given.
  EXPECT_EQ(jpeg[tag.offset], '\0');
  // Big-endian 3 is stored as 0 then 3. The cut below ends between these two bytes, so half a
  // value must not be reported.
  EXPECT_EQ(jpeg[tag.offset + 1], '\3');
  // Cut inside the segment: no orientation, no read past the end.
  EXPECT_EQ(jpeg::ReadExifOrientation(Bytes(jpeg), tag.offset + 1).value, 0);
}

TEST(Exif, ReadsTheTextThatMayBeACaption) {
  constexpr int kAscii = 2, kByte = 1, kShort = 3;
  // U+1F600 needs a surrogate pair, D83D DE00, which the reader joins as 0x10000 + (0x3D << 10) +
  // 0x200.
  const std::string xp = Utf16LeWithNul(u"Ski \u2603 \U0001F600");
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    // The values are raw bytes, the same for both byte orders. XPTitle therefore stays
    // little-endian even in a big-endian block, and the orientation bytes 0 and 1 read as 1 or as
    // 256. "Cam" with its NUL is four bytes and is read from the entry itself; the longer texts
    // are read through an offset.
    const std::string tiff =
        TiffWithEntries({{0x010E, kAscii, std::string("Harbour at dawn\0", 16)},
                         {0x010F, kAscii, std::string("Cam\0", 4)},
                         {0x0110, kAscii, std::string("Model 7\0", 8)},
                         {0x0112, kShort, std::string("\0\1", 2)},
                         {0x9C9B, kByte, xp}},
                        big);
    CaptionFields f;
    ReadTiffCaptionFields(Bytes(tiff), tiff.size(), &f);
    EXPECT_EQ(f.exifDescription, "Harbour at dawn");
    EXPECT_EQ(f.make, "Cam");
    EXPECT_EQ(f.model, "Model 7");
    EXPECT_EQ(f.xpTitle, "Ski \xE2\x98\x83 \xF0\x9F\x98\x80");
    // The orientation is still found beside them.
    EXPECT_EQ(ReadTiffOrientation(Bytes(tiff), tiff.size()).value, big ? 1 : 256);
  }
}

TEST(Exif, DamagedOrMistypedTextIsLeftOut) {
  constexpr int kAscii = 2, kByte = 1, kLong = 4;
  const struct {
    const char* name;
    std::string tiff;
    // Absent and empty differ here: an entry of the wrong type leaves the field unset, while a
    // value past the end sets it to "". A surrogate followed by an ordinary letter becomes U+FFFD
    // and the letter is kept. The expected literal is split before "b" because the hex escape
    // would otherwise take it as another digit.
    std::optional<std::string> description, xpTitle;
  } cases[] = {
      {"Latin-1", TiffWithEntries({{0x010E, kAscii, "Caf\xE9 noir"}}, false), "Caf\xC3\xA9 noir",
       std::nullopt},
      {"not ASCII type", TiffWithEntries({{0x010E, kLong, "abcdefgh"}}, false), std::nullopt,
       std::nullopt},
      {"XPTitle unpaired surrogate",
       TiffWithEntries(
           {{0x9C9B, kByte, Utf16LeWithNul(std::u16string{u'a', char16_t{0xD800}, u'b'})}}, false),
       std::nullopt,
       "a\xEF\xBF\xBD"
       "b"},
      {"value past the end",
       TiffWithEntries({{0x010E, kAscii, "A description long enough"}}, true).substr(0, 30), "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptionFields f;
    ReadTiffCaptionFields(Bytes(c.tiff), c.tiff.size(), &f);
    EXPECT_EQ(f.exifDescription, c.description);
    EXPECT_EQ(f.xpTitle, c.xpTitle);
  }
}

}  // namespace

}  // namespace kvref::imaging
