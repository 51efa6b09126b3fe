/*
 * Builds small JPEGs, adds marker segments to them, runs them through EditJpeg and compares the
 * result with the source. Decoded pixels are compared exactly, with no tolerance, because a
 * lossless edit moves or recodes coefficients without quantizing them again. Marker segments are
 * compared as ordered lists, and whole files byte for byte where the transformer should not have
 * run. The tests share only constants and stateless helpers, so they can run in any order.
 */
#include "imaging/jpeg/transform.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/error.h"
#include "imaging/jpeg/exif_segment.h"
#include "imaging/jpeg/segments.h"
#include "imaging/metadata/exif.h"
#include "imaging/resample/turn.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"

namespace kvref::jpeg {

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The application segments and comments, in order: (marker, payload).
std::vector<std::pair<int, std::string>> Metadata(const std::string& jpeg) {
  // Wider than what strip removes: the JFIF header and Adobe's APP14 are listed too, so a header
  // the writer adds or loses shows up as a difference.
  std::vector<std::pair<int, std::string>> found;
  for (const JpegSegment& s : WalkJpeg(Bytes(jpeg), jpeg.size(), true).segments)
    if ((s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE)
      found.emplace_back(s.marker, jpeg.substr(s.payload(), s.payloadSize()));
  return found;
}

// Keeps the top left corner, as trimming cuts only the stored picture's right and bottom. The size
// asked for must not exceed that of `in`, since rows are copied unchecked at three bytes a pixel.
imaging::Image Crop(const imaging::Image& in, int width, int height) {
  imaging::Image out(width, height);
  for (int y = 0; y < height; ++y)
    std::copy(in.row(y), in.row(y) + 3 * width, out.row(y));
  return out;
}

// keepOrientation stays false, so a strip without a turn drops the orientation tag too. The
// picture's name is fixed here because the error and warning tests search messages for it.
std::string Edit(const std::string& jpeg, int orientation, bool baseline, bool strip) {
  JpegEdit edit;
  edit.orientation = orientation;
  edit.baseline = baseline;
  edit.strip = strip;
  return EditJpeg(jpeg, edit, "the photograph 'p.jpg'");
}

// The lengths are given because the identifiers contain zero bytes, at which a plain C string
// would end: here 28 characters, the zero and 12 of XML make 41.
const std::string kXmp("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41);
const std::string kIptc("Photoshop 3.0\0008BIM\4\4\0\0\0\0\0\0", 26);
// Chunk 1 of 1: twelve identifier bytes, the sequence number and the total come before 128 bytes
// of profile.
const std::string kIcc = std::string("ICC_PROFILE\0\1\1", 14) + std::string(128, 'p');

TEST(JpegTransform, TurnsAndFlipsMoveThePixelsAndTrimOnlyPartialEdgeBlocks) {
  struct Case {
    int width, height, lumaH, lumaV;
    bool progressive;
  } cases[] = {
      {48, 32, 2, 2, false},  // whole MCUs: nothing is trimmed
      {37, 29, 2, 2, false},  // 4:2:0, partial MCUs on both edges
      {37, 29, 1, 1, true},   // 4:4:4, progressive
      {41, 23, 2, 1, false},  // 4:2:2
  };
  for (const Case& c : cases) {
    JpegOptions options;
    options.lumaH = c.lumaH, options.lumaV = c.lumaV, options.progressive = c.progressive;
    const std::string plain = EncodeJpeg(MakePhotoLike(c.width, c.height, 3), options);
    const imaging::Image original = DecodeJpegExact(plain);
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " orientation " +
                   std::to_string(orientation));
      const std::string photo = WithSegment(plain, 0xE1, ExifPayload(orientation, orientation & 1));
      const std::string out = Edit(photo, orientation, false, false);
      if (orientation == 1) {
        EXPECT_EQ(out, photo);
      }
      const imaging::Image got = DecodeJpegExact(out);
      // Trimming cuts the stored picture's right and bottom edges.
      const bool swap = imaging::SwapsAxes(orientation);
      // Brings the result's size back to the stored picture's axes. Turning 37 x 29 at 4:2:0 by
      // orientation 6 gives 16 x 37, so 37 columns and 16 of the 29 rows were kept.
      const int keptW = swap ? got.height : got.width, keptH = swap ? got.width : got.height;
      EXPECT_LE(keptW, c.width);
      EXPECT_LE(keptH, c.height);
      // Less than one MCU may be lost on a side: with 16-pixel MCUs a width of 37 may drop to 32,
      // but not to 21.
      EXPECT_GT(keptW, c.width - 8 * c.lumaH);
      EXPECT_GT(keptH, c.height - 8 * c.lumaV);
      if (c.width % (8 * c.lumaH) == 0 && c.height % (8 * c.lumaV) == 0) {
        EXPECT_EQ(keptW, c.width);
        EXPECT_EQ(keptH, c.height);
      }
      EXPECT_TRUE(got.rgb == imaging::Orient(Crop(original, keptW, keptH), orientation).rgb);
      EXPECT_EQ(ReadExifOrientation(Bytes(out), out.size()).value, 1);
      EXPECT_EQ(JpegCodingOf(Bytes(out), out.size()).progressive, c.progressive);
    }
  }
}

TEST(JpegTransform, TurningKeepsEveryOtherMarkerAndAddsNone) {
  const std::string plain = EncodeJpeg(MakePhotoLike(32, 24, 5));
  std::string noJfif = plain;
  ASSERT_EQ(noJfif.substr(2, 2), "\xFF\xE0");
  // The JFIF segment is 18 bytes, a 2-byte marker and 16 of length and payload, right after the
  // 2-byte start of image. Without it, the comparison below shows whether the header libjpeg
  // writes by itself was taken out again.
  noJfif.erase(2, 18);
  for (const std::string& base : {plain, noJfif}) {
    std::string photo = WithSegment(base, 0xFE, "a comment");
    photo = WithSegment(photo, 0xE2, kIcc);
    photo = WithSegment(photo, 0xE1, kXmp);
    photo = WithSegment(photo, 0xE1, ExifPayload(6, true));
    const std::string out = Edit(photo, 6, false, false);
    auto expected = Metadata(photo);
    // Undoing orientation 6 may change nothing but the tag's value.
    expected[0].second = ExifPayload(1, true);
    EXPECT_EQ(Metadata(out), expected);
  }
}

TEST(JpegTransform, BaselineRecodesProgressiveAndArithmeticAndLeavesBaselineAlone) {
  const imaging::Image picture = MakePhotoLike(45, 31, 9);
  struct Case {
    bool progressive, arithmetic;
    int restartRows;
  } cases[] = {{true, false, 0}, {false, true, 0}, {true, true, 0}, {false, false, 0},
               {false, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.progressive) + std::to_string(c.arithmetic));
    JpegOptions options;
    options.progressive = c.progressive, options.arithmetic = c.arithmetic;
    options.restartRows = c.restartRows;
    // A comment after the JFIF header.
    std::string photo = EncodeJpeg(picture, options);
    // Offset 20 is 2 bytes of start of image plus 18 of JFIF. The comment's length field counts
    // itself: 2 + 4 characters = 6.
    photo.insert(20, std::string("\xFF\xFE\0\6kept", 8));
    const std::string out = Edit(photo, 1, true, false);
    const JpegCoding coding = JpegCodingOf(Bytes(out), out.size());
    EXPECT_FALSE(coding.progressive);
    EXPECT_FALSE(coding.arithmetic);
    EXPECT_EQ(out[FindSofSize(out) - 5 + 0], '\xFF');
    // Stricter than the two flags above, which are also false for extended sequential frames
    // (0xC1); only 0xC0 is baseline.
    EXPECT_EQ(out[FindSofSize(out) - 4], '\xC0');
    if (!c.progressive && !c.arithmetic) {
      // Neither a turn nor a recode is due here, so EditJpeg must return its input untouched,
      // restart markers included.
      EXPECT_EQ(out, photo);
    }
    EXPECT_TRUE(DecodeJpegExact(out).rgb == DecodeJpegExact(photo).rgb);
    EXPECT_EQ(Metadata(out), Metadata(photo));
  }
}

TEST(JpegTransform, StripRemovesMetadataAndNothingElse) {
  JpegOptions progressive, restarts;
  progressive.progressive = true;
  restarts.restartRows = 1;
  for (const JpegOptions& options : {JpegOptions(), progressive, restarts}) {
    const std::string plain = EncodeJpeg(MakePhotoLike(40, 30, 2), options);
    std::string photo = WithSegment(plain, 0xFE, "a comment");
    photo = WithSegment(photo, 0xED, kIptc);
    photo = WithSegment(photo, 0xE2, kIcc);
    photo = WithSegment(photo, 0xE1, kXmp);
    photo = WithSegment(photo, 0xE1, ExifPayload(6, false));
    photo += "bytes after the picture";
    // The EXIF tag says 6 but no turn is asked for, so it goes with the rest. Trailing bytes are
    // cut only if the walk reaches the end of the picture, here also past progressive scans and
    // restart markers.
    const std::string out = Edit(photo, 1, false, true);
    // What is left is the plain picture, byte for byte.
    EXPECT_EQ(out, plain);
    EXPECT_EQ(JpegCodingOf(Bytes(out), out.size()).progressive, options.progressive);
  }
  // Adobe's colour marker says how the colours are coded: it stays.
  JpegOptions cmyk;
  cmyk.colour = JpegColour::kCmyk;
  const std::string adobe = EncodeJpeg(MakePhotoLike(16, 16, 1), cmyk);
  EXPECT_EQ(Edit(WithSegment(adobe, 0xE1, kXmp), 1, false, true), adobe);
}

TEST(JpegTransform, AllAtOnce) {
  JpegOptions options;
  options.progressive = true;
  const std::string plain = EncodeJpeg(MakePhotoLike(48, 32, 4), options);
  std::string photo = WithSegment(plain, 0xE1, kXmp);
  photo = WithSegment(photo, 0xE1, ExifPayload(8, false));
  const std::string out = Edit(photo, 8, true, true);
  // Both sides are multiples of 16, so no edge block is trimmed and the whole picture can be
  // compared without Crop.
  EXPECT_TRUE(DecodeJpegExact(out).rgb == imaging::Orient(DecodeJpegExact(plain), 8).rgb);
  const JpegCoding coding = JpegCodingOf(Bytes(out), out.size());
  EXPECT_FALSE(coding.progressive);
  ASSERT_EQ(Metadata(out).size(), 1u);
  EXPECT_EQ(Metadata(out)[0].first, 0xE0);
}

TEST(JpegTransform, PicturesThatCannotBeTransformedAreRefusedWithTheReason) {
  const std::string photo = EncodeJpeg(MakePhotoLike(32, 32, 6));
  std::string huge = photo;
  const size_t sof = FindSofSize(huge);
  // Overwrites the frame's height and width, two bytes each: 0xEA60 is 60000. The 3.6 billion
  // pixels claimed must be refused from the header, before any coefficients are read.
  huge.replace(sof, 4, "\xEA\x60\xEA\x60");
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"cut in its headers", photo.substr(0, 120), "the photograph 'p.jpg'"},
      {"not a JPEG", "plain text", "not a JPEG"},
      {"too large", huge, "claims to be 60000 x 60000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Edit(c.bytes, 6, false, false);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(JpegTransform, DamagedDataIsCarriedOverWithAWarning) {
  const std::string photo = EncodeJpeg(MakePhotoLike(64, 64, 6));
  WarningCollector warnings;
  // The cut must leave the headers whole and fall in the scan data, so that libjpeg warns and
  // fills in the rest instead of failing. The half turn keeps the width at 64, a whole number of
  // MCUs.
  const std::string out = Edit(photo.substr(0, photo.size() * 2 / 3), 3, false, false);
  EXPECT_EQ(DecodeJpegExact(out).width, 64);
  const auto taken = warnings.Take();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_NE(taken[0].find("the photograph 'p.jpg'"), std::string::npos) << taken[0];
}

}  // namespace

}  // namespace kvref::jpeg
