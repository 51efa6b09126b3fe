/*
 * Builds whole JPEG, PNG, HEIF and BMP files with chosen metadata, writes them to disk and checks
 * the one caption PhotoOwnCaption picks. Small builders make the XMP, IPTC and EXIF payloads, and
 * each format's test puts them in the container in its own way. CaptionOfFile then takes the same
 * route for all of them, from the file's first bytes to the chosen text. The cases fix the order
 * of precedence and what happens when a better source is blank, damaged or out of reach.
 */
#include "imaging/own_caption.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "tests/helpers/heif_maker.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/metadata_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/png_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::imaging {

namespace {

// JPEG markers for the segments that hold EXIF or XMP (APP1) and Photoshop resources (APP13), then
// the TIFF field types for text and for raw bytes.
constexpr int kApp1 = 0xE1, kApp13 = 0xED, kAscii = 2, kByte = 1;

std::string Title(const std::string& text) {
  return XmpPacket(XmpLangAlt("dc:title", {{"x-default", text}}));
}
std::string Description(const std::string& text) {
  return XmpPacket(XmpLangAlt("dc:description", {{"x-default", text}}));
}
// Names UTF-8 in dataset 1:90, so the caption's bytes need no guessing.
std::string Iptc(const std::string& text) {
  return PhotoshopSegmentPayload(
      ImageResourcesWithIptc(IptcDatasets({{{1, 90}, "\x1B%G"}, {{2, 120}, text}})));
}
// An empty argument leaves its entry out altogether. Entries are added in rising tag order
// (0x010E, 0x010F, 0x9C9B), as TIFF wants them in a directory; keep that order when adding one.
// Text entries carry their closing NUL, and the XPTitle is UTF-16LE stored as bytes.
std::string Exif(const std::string& description, const std::u16string& xpTitle = u"",
                 const std::string& make = "") {
  std::vector<TiffEntry> entries;
  if (!description.empty()) entries.push_back({0x010E, kAscii, description + '\0'});
  if (!make.empty()) entries.push_back({0x010F, kAscii, make + '\0'});
  if (!xpTitle.empty()) entries.push_back({0x9C9B, kByte, Utf16LeWithNul(xpTitle)});
  return TiffWithEntries(entries, false);
}

// The ending in `name` does not choose the reader; the file's first bytes do. The InputFile is a
// temporary, so it is gone before `dir` is destroyed.
std::string CaptionOfFile(const std::string& bytes, const std::string& name) {
  TempDir dir;
  WriteFileBytes(dir / name, bytes);
  return PhotoOwnCaption(InputFile(dir / name, "photograph"));
}

TEST(OwnCaption, JpegSegmentsInOrderOfPrecedence) {
  const std::string photo = EncodeJpeg(MakePhotoLike(32, 24, 3));
  // A source that gives no usable text hands over to the next: a title of three spaces trims to
  // nothing, so the IPTC caption is taken. A description equal to the make entry is passed over
  // too. Line breaks and the blanks around them shrink to one space, as in "Harbour at dawn".
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> segments;
    std::string caption;
  } cases[] = {
      {"nothing", {}, ""},
      {"XMP title over everything",
       {{kApp1, ExifSegmentPayload(Exif("exif", u"xp"))},
        {kApp13, Iptc("iptc")},
        {kApp1, XmpSegmentPayload(Title("xmp title"))}},
       "xmp title"},
      {"XMP description",
       {{kApp13, Iptc("iptc")}, {kApp1, XmpSegmentPayload(Description("described"))}},
       "described"},
      {"IPTC over EXIF",
       {{kApp1, ExifSegmentPayload(Exif("exif"))}, {kApp13, Iptc("Caf\xC3\xA9")}},
       "Caf\xC3\xA9"},
      {"EXIF description",
       {{kApp1, ExifSegmentPayload(Exif("  Harbour\r\n at dawn "))}},
       "Harbour at dawn"},
      {"XPTitle behind a camera's description",
       {{kApp1, ExifSegmentPayload(Exif("OLYMPUS DIGITAL CAMERA", u"Ski trip"))}},
       "Ski trip"},
      {"the camera's make is no caption",
       {{kApp1, ExifSegmentPayload(Exif("NIKON", u"", "NIKON"))}},
       ""},
      {"blank title, then IPTC",
       {{kApp1, XmpSegmentPayload(Title("   "))}, {kApp13, Iptc("iptc")}},
       "iptc"},
      {"damaged XMP, then EXIF",
       {{kApp1, XmpSegmentPayload("<x:xmpmeta><<<")}, {kApp1, ExifSegmentPayload(Exif("exif"))}},
       "exif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts again from the bare photograph, so segments do not pile up from one case
    // to the next.
    std::string jpeg = photo;
    // Each inserted after the start: the first listed ends up last.
    for (const auto& [marker, payload] : c.segments) jpeg = WithSegment(jpeg, marker, payload);
    EXPECT_EQ(CaptionOfFile(jpeg, "p.jpg"), c.caption);
  }
}

TEST(OwnCaption, JpegHeadLongerThanTheFirstRead) {
  // Large segments before the XMP push it past the first bytes read.
  std::string jpeg =
      WithSegment(EncodeJpeg(MakePhotoLike(32, 24, 4)), kApp1, XmpSegmentPayload(Title("far")));
  // Four fillers put 240,000 bytes ahead of the XMP. Reads of 65,536 and 131,072 bytes end too
  // early and the third, of 262,144, gets there. Each filler stays below the 65,533 bytes a JPEG
  // segment can hold.
  for (int i = 0; i < 4; ++i) jpeg = WithSegment(jpeg, 0xE5, std::string(60000, 'x'));
  EXPECT_EQ(CaptionOfFile(jpeg, "p.jpg"), "far");
  // A head cut short inside a segment is read as far as it goes.
  EXPECT_EQ(CaptionOfFile(jpeg.substr(0, 150000), "p.jpg"), "");
}

TEST(OwnCaption, PngTextChunks) {
  PngLayout layout;
  layout.width = 8;
  layout.height = 6;
  const std::string png =
      EncodePng(layout, [](int x, int y, int c) { return static_cast<unsigned>(x * 20 + y + c); });
  // The plain iTXt row gives its length, 17, because the data holds five NULs between the 7-letter
  // keyword and the 5-letter text. Cutting the compressed packet to 30 bytes leaves a stream that
  // cannot be unpacked whole, which must give no caption rather than an error.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> chunks;
    std::string caption;
  } cases[] = {
      {"XMP", {{"iTXt", XmpITxtData(Title("png title"), false)}}, "png title"},
      {"compressed XMP", {{"iTXt", XmpITxtData(Description("packed"), true)}}, "packed"},
      {"eXIf", {{"eXIf", Exif("from exif")}}, "from exif"},
      {"XMP over eXIf",
       {{"eXIf", Exif("from exif")}, {"iTXt", XmpITxtData(Title("xmp"), false)}},
       "xmp"},
      {"other iTXt", {{"iTXt", std::string("Comment\0\0\0\0\0hello", 17)}}, ""},
      {"damaged compressed XMP", {{"iTXt", XmpITxtData(Title("t"), true).substr(0, 30)}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptionOfFile(InsertPngChunks(png, c.chunks), "p.png"), c.caption);
  }
  // A chunk whose length runs past the file ends the walk.
  std::string cut = InsertPngChunks(png, {{"iTXt", XmpITxtData(Title("cut"), false)}});
  // The signature and IHDR take 33 bytes, leaving 27, too few for the chunk with the packet.
  EXPECT_EQ(CaptionOfFile(cut.substr(0, 60), "p.png"), "");
}

TEST(OwnCaption, HeifItems) {
  const Image image = MakePhotoLike(64, 48, 5);
  const std::string withXmp = EncodeHeifWithMetadata(image, Exif("exif"), Title("heif title"));
  // An empty result means the picture could not be encoded, so the test is skipped, not failed.
  // This has to come before the other encodings are used.
  if (withXmp.empty()) GTEST_SKIP() << "libheif has no HEVC encoder here";
  EXPECT_EQ(CaptionOfFile(withXmp, "p.heic"), "heif title");
  EXPECT_EQ(CaptionOfFile(EncodeHeifWithMetadata(image, Exif("", u"xp heif"), ""), "p.heic"),
            "xp heif");
  EXPECT_EQ(CaptionOfFile(EncodeHeifWithMetadata(image, "", ""), "p.heic"), "");
}

TEST(OwnCaption, OtherFormatsHaveNone) {
  // A BMP is recognised but has no metadata reader, so its fields stay empty and the caption is
  // "".
  EXPECT_EQ(CaptionOfFile(MakeBmp32(4, 4, [](int, int) { return 0u; }), "p.bmp"), "");
  // Opening and reading sit in one expression, so an Error from either step passes.
  EXPECT_THROW(PhotoOwnCaption(InputFile("no such photograph.jpg", "photograph")), Error);
}

}  // namespace

}  // namespace kvref::imaging
