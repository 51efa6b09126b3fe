/*
 * Checks run-length compressed bitmaps by decoding them through BmpReader. Short hand-written
 * streams cover the escapes and the ways data can stop early, and a larger generated picture is
 * encoded and must come back unchanged. ImageMagick serves as a second opinion where it is
 * installed; without it those comparisons are skipped and the rest still runs. The last tests
 * cover headers that must be refused and files of a few bytes that claim millions of pixels.
 */
#include "imaging/formats/bmp_rle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "common/error.h"
#include "imaging/formats/bmp_reader.h"
#include "imaging/picture.h"
#include "tests/helpers/bmp_maker.h"
#include "tests/helpers/scale_picture.h"
#include "tests/helpers/test_util.h"

namespace kvref::imaging {

namespace {

// Sixteen colours that tell every index apart.
std::vector<uint32_t> Palette(int n) {
  // Index 2 gives 0x232527 and index 15 gives 0xF3F5F7. Up to there no channel carries into the
  // next; from index 16 on the sum no longer fits 24 bits.
  std::vector<uint32_t> p;
  for (int i = 0; i < n; ++i) p.push_back(0x101010u * static_cast<uint32_t>(i) + 0x030507u);
  return p;
}

// The picture as rows of hex digits, top row first: one digit, the palette
// index, per pixel. The colours are those of Palette().
std::vector<std::string> Digits(const Image& image) {
  // Looks each colour up in the palette to get its index back. A colour that is not there becomes
  // '?', which no expected row contains, so the comparison fails visibly.
  const std::vector<uint32_t> palette = Palette(16);
  std::vector<std::string> rows;
  for (int y = 0; y < image.height; ++y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.row(y) + 3 * x;
      const uint32_t c = (p[0] << 16) | (p[1] << 8) | p[2];
      size_t i = 0;
      while (i < palette.size() && palette[i] != c) ++i;
      row += i < palette.size() ? "0123456789abcdef"[i] : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// The picture as ImageMagick decodes the bitmap: width * height * 3 bytes.
// Its status is not looked at: it reports an early end of file for
// compressed data shorter than the uncompressed rows would be, yet decodes.
std::string DecodeWithConvert(const std::string& bmp) {
  TempDir dir;
  WriteFileBytes(dir / "in.bmp", bmp);
  const std::string command =
      "convert '" + (dir / "in.bmp") + "' -depth 8 'rgb:" + (dir / "out.rgb") + "' 2>/dev/null";
  (void)std::system(command.c_str());
  // The fallback text is 14 bytes long, not a multiple of 3, so it can never equal a decoded
  // picture.
  return PathExists(dir / "out.rgb") ? ReadFileBytes(dir / "out.rgb") : "convert failed";
}

struct Case {
  const char* label;
  int bitCount;
  int width;
  std::string data;                // for three rows
  std::vector<std::string> rows;   // top row first
  bool truncated;
};

// The data runs from the bottom row up while the expected rows are listed top first, so the two
// read in opposite order. A delta keeps the column when it moves up, unlike an end of line: after
// two pixels, Delta(1, 1) goes on at column 3 of the next row, giving "000330". Streams with zero
// bytes in plain literals need the explicit length, or the string would stop at the first zero.
std::vector<Case> Cases() {
  // Data that stops early is truncated only if pixels were still to come: ending right after the
  // sixth pixel of the top row is complete, and a delta past the top ends the picture before its
  // last run is read. A literal cut by the end of the data keeps what is there. In RLE4, seven
  // indices need four bytes, so the single byte 0x23 yields "23" and the rest stays 0.
  return {
      {"runs and ends of line", 8, 6,
       rle::Run(6, 1) + rle::EndOfLine() + rle::Run(3, 2) + rle::Run(3, 3) + rle::EndOfLine() + rle::Run(6, 4) + rle::EndOfBitmap(),
       {"444444", "222333", "111111"}, false},
      {"literals of odd and even length", 8, 6,
       rle::Literal(8, {1, 2, 3}) + rle::Literal(8, {4, 5, 6}) + rle::EndOfLine() + rle::Literal(8, {1, 2, 3, 4, 5}) +
           rle::Run(1, 6) + rle::EndOfLine() + rle::Literal(8, {6, 5, 4, 3}) + rle::Run(2, 7) + rle::EndOfBitmap(),
       {"654377", "123456", "123456"}, false},
      {"delta within a row and across rows", 8, 6,
       rle::Run(2, 1) + rle::Delta(2, 0) + rle::Run(2, 2) + rle::EndOfLine() + rle::Delta(3, 1) + rle::Run(3, 5) + rle::EndOfBitmap(),
       {"000555", "000000", "110022"}, false},
      {"delta up from the middle of a row", 8, 6,
       rle::Run(2, 1) + rle::Delta(1, 1) + rle::Run(2, 3) + rle::EndOfLine() + rle::Run(6, 4) + rle::EndOfBitmap(),
       {"444444", "000330", "110000"}, false},
      {"end of bitmap early leaves the rest unset", 8, 6, rle::Run(6, 1) + rle::EndOfBitmap(),
       {"000000", "000000", "111111"}, false},
      {"runs past the row's end are cut", 8, 6,
       rle::Run(9, 1) + rle::Literal(8, {7, 7, 7}) + rle::EndOfLine() + rle::Run(4, 2) + rle::Literal(8, {3, 4, 5, 6, 7}) +
           rle::EndOfLine() + rle::Run(6, 4) + rle::EndOfBitmap(),
       {"444444", "222234", "111111"}, false},
      {"complete without end of bitmap", 8, 6,
       rle::Run(6, 1) + rle::EndOfLine() + rle::Run(6, 2) + rle::EndOfLine() + rle::Run(6, 3),
       {"333333", "222222", "111111"}, false},
      {"delta past the top", 8, 6, rle::Run(3, 1) + rle::Delta(0, 200) + rle::Run(6, 9),
       {"000000", "000000", "111000"}, false},
      {"data ends in a row", 8, 6, rle::Run(6, 1) + rle::EndOfLine() + rle::Run(2, 3),
       {"000000", "330000", "111111"}, true},
      {"data ends in a literal", 8, 6, rle::Run(6, 1) + rle::EndOfLine() + std::string("\0\5\1\2", 4),
       {"000000", "120000", "111111"}, true},
      {"data ends in a delta", 8, 6, rle::Run(6, 1) + std::string("\0\2\1", 3),
       {"000000", "000000", "111111"}, true},
      {"data ends after an end of line", 8, 6, rle::Run(6, 1) + rle::EndOfLine(),
       {"000000", "000000", "111111"}, true},
      {"no data", 8, 6, "", {"000000", "000000", "000000"}, true},
      {"RLE4 runs alternate two indices", 4, 7,
       rle::Run(7, 0x12) + rle::EndOfLine() + rle::Run(3, 0x55) + rle::Run(4, 0xAB) + rle::EndOfLine() + rle::Run(7, 0xF0) + rle::EndOfBitmap(),
       {"f0f0f0f", "555abab", "1212121"}, false},
      {"RLE4 literals of every length mod 4", 4, 7,
       rle::Literal(4, {1, 2, 3}) + rle::Literal(4, {4, 5, 6, 7}) + rle::EndOfLine() +
           rle::Literal(4, {9, 8, 7, 6, 5}) + rle::Run(2, 0xCD) + rle::EndOfLine() +
           rle::Literal(4, {1, 2, 3, 4, 5, 6, 7}) + rle::EndOfBitmap(),
       {"1234567", "98765cd", "1234567"}, false},
      {"RLE4 delta and odd start", 4, 7,
       rle::Run(1, 0xE0) + rle::Delta(2, 0) + rle::Literal(4, {1, 2, 3}) + rle::EndOfLine() + rle::Delta(2, 1) + rle::Run(5, 0x34) +
           rle::EndOfBitmap(),
       {"0034343", "0000000", "e001230"}, false},
      {"RLE4 data ends in a literal", 4, 7, rle::Run(7, 0x11) + rle::EndOfLine() + std::string("\0\7\x23", 3),
       {"0000000", "2300000", "1111111"}, true},
  };
}

TEST(RleBitmap, DecodesEveryEscape) {
  const bool convert = HaveConvert();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.label);
    const std::string bmp = MakeRleBmp(c.bitCount, c.width, 3, Palette(16), c.data);
    BmpReader reader(bmp, "the bitmap");
    // Rows are asked for top first, the reverse of their order in the data, so each must be found
    // through the start position noted for it in the first walk.
    const Image image = reader.ReadAll();
    EXPECT_EQ(Digits(image), c.rows);
    EXPECT_EQ(reader.truncated(), c.truncated);
    // Another decoder agrees on everything the data sets, and on the pixels
    // it leaves unset. (Runs past a row's end are left out: decoders differ
    // on whether they wrap.)
    if (convert && !c.truncated && std::string(c.label).find("past the row") == std::string::npos) {
      const std::string theirs = DecodeWithConvert(bmp);
      EXPECT_TRUE(theirs == std::string(image.rgb.begin(), image.rgb.end()));
    }
  }
}

// A picture of flat areas and noise, so that its data has runs and literals
// of every length.
std::vector<uint8_t> Indices(int width, int height, int colours, unsigned seed) {
  // The fixed seed makes the picture the same on each run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  // Blocks of 9 x 5 pixels along every third diagonal are noise, which favours literals; the
  // others are flat in steps of 13 x 7, which favours runs. Values stay below `colours`, so they
  // fit the colour table.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(
          (x / 9 + y / 5) % 3 == 0 ? random() % colours : (x / 13 + y / 7) % colours);
  return indices;
}

TEST(RleBitmap, SameAsUncompressedAndAsAnotherDecoder) {
  const bool convert = HaveConvert();
  if (!convert) std::fprintf(stderr, "convert is missing: no comparison with ImageMagick\n");
  for (int bitCount : {8, 4}) {
    SCOPED_TRACE(bitCount);
    // The odd width makes RLE4 rows end halfway through a byte.
    const int width = 301, height = 37, colours = 1 << bitCount;
    const std::vector<uint8_t> indices = Indices(width, height, colours, 17);
    std::vector<uint32_t> palette;
    // The product wraps at 32 bits and the shift, applied after it, leaves a 24-bit colour:
    // 0x9E3779 for index 0.
    for (int i = 0; i < colours; ++i) palette.push_back(0x9E3779B9u * static_cast<uint32_t>(i + 1) >> 8);
    const std::string bmp = MakeRleBmp(bitCount, width, height, palette,
                                       EncodeRle(bitCount, width, height, indices));
    BmpReader reader(bmp, "the bitmap");
    const Image image = reader.ReadAll();
    EXPECT_FALSE(reader.truncated());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t c = palette[indices[static_cast<size_t>(y) * width + x]];
        const uint8_t* p = image.row(y) + 3 * x;
        ASSERT_EQ(static_cast<uint32_t>((p[0] << 16) | (p[1] << 8) | p[2]), c) << x << "," << y;
      }
    if (convert) {
      EXPECT_TRUE(DecodeWithConvert(bmp) == std::string(image.rgb.begin(), image.rgb.end()));
    }
  }
}

TEST(RleBitmap, RefusesWhatTheFormatDoesNotAllow) {
  std::string topDown = MakeRleBmp(8, 6, 3, Palette(4), rle::Run(6, 1) + rle::EndOfBitmap());
  const int32_t negative = -3;
  // Offset 22 is the height field, where a negative value means top-down rows.
  std::memcpy(&topDown[22], &negative, 4);
  std::string rle8With4Bits = MakeRleBmp(8, 6, 3, Palette(4), rle::Run(6, 1) + rle::EndOfBitmap());
  // Offset 28 holds the bits per pixel. The compression field keeps its value, so the two now
  // disagree.
  rle8With4Bits[28] = 4;
  std::string rle4With8Bits = MakeRleBmp(4, 6, 3, Palette(4), rle::Run(6, 1) + rle::EndOfBitmap());
  rle4With8Bits[28] = 8;
  // The last case claims 65536 * 8192 = 536870912 pixels. Two bytes of data allow 2 * 128 pixels
  // on top of the fixed 67108864, so it is refused before any row is walked. Its width is exactly
  // the largest side allowed, so the size limit does not catch it first.
  const struct {
    const char* label;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"top-down", topDown, "top-down"},
      {"RLE8 with 4 bits", rle8With4Bits, "(RLE8) with 4 bits per pixel"},
      {"RLE4 with 8 bits", rle4With8Bits, "(RLE4) with 8 bits per pixel"},
      {"a bomb", MakeRleBmp(8, 65536, 8192, Palette(4), rle::EndOfBitmap()),
       "claims 65536 x 8192 pixels, far more than its 2 bytes of run-length data describe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      BmpReader reader(c.bytes, "the bitmap");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A tiny file may claim a large picture; it is read row by row without
// holding the picture, and what it leaves unset is the first colour.
TEST(RleBitmap, LargeClaimFromFewBytesAndOneWarningWhenCut) {
  TempDir dir;
  const std::vector<uint32_t> palette = {0x00FF00, 0xFF0000};
  // 8000 x 5000 is 40000000 pixels, below the fixed allowance, so a few bytes of data suffice.
  // Both streams set pixels near the bottom and leave the top row at index 0, which is green here.
  // The first ends with the proper escape and gives no warning, however much is unset; the second
  // stops at column 3 of its second row and gives one.
  struct {
    const char* label;
    std::string data;
    uint32_t topLeft;
    size_t warnings;
  } cases[] = {
      {"end of bitmap", rle::Delta(0, 255) + rle::Run(255, 1) + rle::EndOfBitmap(), 0x00FF00, 0},
      {"data ends", rle::Run(255, 1) + rle::EndOfLine() + rle::Run(3, 1), 0x00FF00, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFileBytes(dir / "big.bmp", MakeRleBmp(8, 8000, 5000, palette, c.data));
    InputFile file(dir / "big.bmp", "picture");
    WarningCollector warnings;
    const Image image = ScalePicture(file, 80, 60);
    EXPECT_EQ((image.row(0)[0] << 16) | (image.row(0)[1] << 8) | image.row(0)[2], c.topLeft);
    const std::vector<std::string> given = warnings.Take();
    // This must stop the test on a wrong count, because given[0] is read next and may not exist.
    ASSERT_EQ(given.size(), c.warnings);
    if (c.warnings) {
      EXPECT_NE(given[0].find("ends before its last pixel; what is missing shows as the first colour"),
                std::string::npos)
          << given[0];
    }
  }
}

}  // namespace

}  // namespace kvref::imaging
