/*
 * Checks the PNG decoder through the whole thumbnail path: each picture is encoded in memory,
 * written to a temporary folder and decoded by MakeThumbnail. The decoding tests ask for a
 * thumbnail of the picture's own size, so each output pixel can be compared with a value computed
 * independently from the stored samples. The interlacing test instead shrinks one picture stored
 * both ways and compares the two results. The refusal tests look for parts of the error text,
 * which tell which of the decoder's checks stopped the file.
 */
#include "imaging/formats/png_loader.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>

#include "common/error.h"
#include "imaging/thumbnail.h"
#include "tests/helpers/png_maker.h"
#include "tests/helpers/scale_picture.h"
#include "tests/helpers/test_util.h"

namespace kvref::imaging {

namespace {

// Decodes the bytes of a PNG to a thumbnail and hands back whatever was written to stderr
// meanwhile, when `warnings` is given. An Error passes through to the caller.
Image Thumb(const std::string& png, int w, int h, std::string* warnings = nullptr) {
  TempDir dir;
  WriteFileBytes(dir / "picture.png", png);
  testing::internal::CaptureStderr();
  Image image;
  try {
    image = MakeThumbnail(dir / "picture.png", "photograph", w, h);
  } catch (...) {
    // GoogleTest allows one stderr capture at a time, so it has to be ended on this path too, or
    // the next call would abort.
    testing::internal::GetCapturedStderr();
    throw;
  }
  std::string err = testing::internal::GetCapturedStderr();
  if (warnings) *warnings = err;
  return image;
}

// The fallback text matches none of the expected messages, so a picture that decodes by mistake
// fails the caller's search and shows up in its output.
std::string ErrorOf(const std::string& png) {
  try {
    Thumb(png, 80, 60);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// Each variant's pixel (x, y) as stored in the file and the RGB it should
// decode to (0xRRGGBB), given the stored samples.
struct Variant {
  const char* label;
  // A plain function pointer, so the lambdas in the table may capture nothing; the depth is passed
  // in instead.
  int colourType, bitDepth;
  // Stored sample c of pixel (x, y).
  unsigned (*sample)(int x, int y, int c, int bitDepth);
};

unsigned Ramp(int x, int y, int c, int bitDepth) {
  const unsigned top = (1u << bitDepth) - 1;
  // The remainder keeps the sample within its depth: at 8 bits, pixel (10, 8) of channel 2 gives
  // 370 + 808 + 118 = 1296, stored as 16.
  return static_cast<unsigned>(x * 37 + y * 101 + c * 59) % (top + 1);
}

// Alpha ramps from 0 to opaque across the picture.
unsigned RampWithAlpha(int x, int y, int c, int bitDepth, int alphaChannel) {
  const unsigned top = (1u << bitDepth) - 1;
  // In the 11 x 9 picture x + 2y is at most 26, so dividing by 30 keeps alpha within its depth; at
  // 8 bits the last pixel gets 26 * 255 / 30 = 221.
  if (c == alphaChannel) return static_cast<unsigned>((x + 2 * y) * top / 30);
  return Ramp(x, y, c, bitDepth);
}

// What a stored value of `bitDepth` bits is in 8 bits.
double To8(unsigned v, int bitDepth) { return v * 255.0 / ((1u << bitDepth) - 1); }

constexpr int kW = 11, kH = 9;  // odd, so the interlace passes end part way

// The expected decoding of pixel (x, y) of a grey, grey+alpha, RGB or RGBA
// variant: alpha laid over white.
void Expected(const Variant& v, int x, int y, double rgb[3]) {
  const bool colour = v.colourType & PNG_COLOR_MASK_COLOR;
  const bool alpha = v.colourType & PNG_COLOR_MASK_ALPHA;
  const int channels = (colour ? 3 : 1) + (alpha ? 1 : 0);
  // Alpha is the last stored channel: index 1 after grey, 3 after RGB.
  double a = alpha ? To8(v.sample(x, y, channels - 1, v.bitDepth), v.bitDepth) / 255.0 : 1.0;
  for (int c = 0; c < 3; ++c) {
    // Grey has one sample, which all three output channels repeat.
    double value = To8(v.sample(x, y, colour ? c : 0, v.bitDepth), v.bitDepth);
    rgb[c] = value * a + 255 * (1 - a);
  }
}

TEST(PngLoader, DecodesEveryColourTypeAndDepth) {
  const Variant variants[] = {
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1, Ramp},
      {"grey 2", PNG_COLOR_TYPE_GRAY, 2, Ramp},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4, Ramp},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, Ramp},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16, [](int x, int y, int c, int) { return Ramp(x, y, c, 8) * 257u + 128; }},
      {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, [](int x, int y, int c, int d) { return RampWithAlpha(x, y, c, d, 1); }},
      {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, [](int x, int y, int c, int d) { return RampWithAlpha(x, y, c, d, 1); }},
      {"RGB 8", PNG_COLOR_TYPE_RGB, 8, Ramp},
      {"RGB 16", PNG_COLOR_TYPE_RGB, 16, [](int x, int y, int c, int) { return Ramp(x, y, c, 16) * 113u % 65536; }},
      {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, [](int x, int y, int c, int d) { return RampWithAlpha(x, y, c, d, 3); }},
      {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, [](int x, int y, int c, int d) { return RampWithAlpha(x, y, c, d, 3); }},
  };
  for (const Variant& v : variants)
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(std::string(v.label) + (interlaced ? " interlaced" : ""));
      PngLayout layout;
      layout.width = kW, layout.height = kH;
      layout.colourType = v.colourType, layout.bitDepth = v.bitDepth, layout.interlaced = interlaced;
      std::string png = EncodePng(layout, [&](int x, int y, int c) { return v.sample(x, y, c, v.bitDepth); });
      std::string warnings;
      Image out = Thumb(png, kW, kH, &warnings);  // same size: pixels pass unchanged
      EXPECT_EQ(warnings, "");
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          double want[3];
          Expected(v, x, y, want);
          // The expected values are not rounded, while the decoder may round a 16-bit colour, its
          // alpha and then the blend, each by up to half a step.
          for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(out.row(y)[3 * x + c], want[c], 1.5) << "(" << x << ", " << y << ") channel " << c;
        }
    }
}

const uint32_t kPalette[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x123456, 0xABCDEF, 0x808080, 0x000000};

uint32_t PaletteEntry(int x, int y, int bitDepth) {
  // Shallow depths can index fewer entries than the table has: 2 at one bit, 4 at two, and all 8
  // from four bits on.
  const int count = std::min(8, 1 << bitDepth);
  return static_cast<uint32_t>((x + 3 * y) % count);
}

TEST(PngLoader, DecodesPalettesAndTheirTransparency) {
  for (int bitDepth : {1, 2, 4, 8})
    for (bool withAlpha : {false, true})
      for (bool interlaced : {false, true}) {
        SCOPED_TRACE("palette " + std::to_string(bitDepth) + (withAlpha ? " tRNS" : "") +
                     (interlaced ? " interlaced" : ""));
        PngLayout layout;
        layout.width = kW, layout.height = kH;
        layout.colourType = PNG_COLOR_TYPE_PALETTE, layout.bitDepth = bitDepth;
        layout.interlaced = interlaced;
        const int count = std::min(8, 1 << bitDepth);
        layout.palette.assign(kPalette, kPalette + count);
        // Covers both ends and values between. Entry 2, blue at alpha 128, should come out with
        // red and green at 255 - 128 = 127 and blue still 255.
        const uint8_t alpha[8] = {0, 255, 128, 64, 255, 1, 200, 255};
        if (withAlpha) layout.paletteAlpha.assign(alpha, alpha + count);
        Image out = Thumb(EncodePng(layout, [&](int x, int y, int) { return PaletteEntry(x, y, bitDepth); }), kW, kH);
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            const uint32_t i = PaletteEntry(x, y, bitDepth), rgb = kPalette[i];
            const double a = withAlpha ? alpha[i] / 255.0 : 1.0;
            for (int c = 0; c < 3; ++c) {
              // Takes red, green and blue in turn, from shifts of 16, 8 and 0.
              const double value = (rgb >> (16 - 8 * c)) & 0xFF;
              ASSERT_NEAR(out.row(y)[3 * x + c], value * a + 255 * (1 - a), 1.01) << x << "," << y;
            }
          }
      }
}

// The transparent value has to be matched at the stored depth. In the 16-bit case 7 scales to 0 in
// 8 bits, just like the black pixels beside it, so matching after the reduction could not tell
// them apart.
TEST(PngLoader, MakesTheTransparentValueWhite) {
  const struct { const char* label; int colourType, bitDepth; uint16_t key[3]; } cases[] = {
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, {7, 0, 0}},
      {"grey 2", PNG_COLOR_TYPE_GRAY, 2, {1, 0, 0}},
      {"RGB 8", PNG_COLOR_TYPE_RGB, 8, {7, 7, 7}},
      {"RGB 16", PNG_COLOR_TYPE_RGB, 16, {7, 7, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PngLayout layout;
    layout.width = 4, layout.height = 1;
    layout.colourType = c.colourType, layout.bitDepth = c.bitDepth;
    layout.transparentValue = true;
    std::copy(c.key, c.key + 3, layout.transparent);
    // Pixel 0 holds the transparent value, the others 0 (black).
    Image out = Thumb(EncodePng(layout, [&](int x, int, int ch) { return x == 0 ? c.key[ch] : 0u; }), 4, 1);
    // The first three bytes are pixel 0, laid over white; the next three are pixel 1, which must
    // stay opaque black.
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(out.rgb[ch], 255) << ch;
      EXPECT_EQ(out.rgb[3 + ch], 0) << ch;
    }
  }
}

// Interlaced rows reach the scaler as sparse rows from seven passes, out of order, yet must add up
// to what whole rows in order give.
TEST(PngLoader, StreamsInterlacedPicturesToTheSameThumbnail) {
  PngLayout layout;
  layout.width = 401, layout.height = 299;
  auto sample = [](int x, int y, int c) { return static_cast<unsigned>((x * x + 3 * y * c + x * y) % 256); };
  Image plain = Thumb(EncodePng(layout, sample), 80, 60);
  // Nothing but the storage order changes; the samples are the same.
  layout.interlaced = true;
  Image interlaced = Thumb(EncodePng(layout, sample), 80, 60);
  for (size_t i = 0; i < plain.rgb.size(); ++i) ASSERT_NEAR(plain.rgb[i], interlaced.rgb[i], 1) << i;
}

// The cases meet the checks in the order DecodePng makes them: the first two fail inside libpng
// while the header is read, the third has too many pixels (900 million), and the last passes that
// limit but needs more row bytes than so small a file could unpack to.
TEST(PngLoader, RefusesAbsurdSizesBeforeDecoding) {
  const struct { uint32_t w, h; const char* says; } cases[] = {
      {1u << 31, 1, "cannot be decoded"},  // beyond what PNG allows
      {2000000, 10, "cannot be decoded"},  // beyond the side limit
      {30000, 30000, "claims to be 30000 x 30000 pixels, more than this program decodes"},
      {20000, 20000, "claims to be 20000 x 20000 pixels, more than its "},
  };
  for (const auto& c : cases) {
    std::string error = ErrorOf(PngClaimingSize(c.w, c.h));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // The message must begin with the file's description, which also rules out the "cannot read"
    // errors.
    EXPECT_EQ(error.find("the photograph '"), 0u) << error;
  }
}

TEST(PngLoader, RefusesATruncatedPicture) {
  PngLayout layout;
  layout.width = 200, layout.height = 150;
  std::string png = EncodePng(layout, [](int x, int y, int c) { return static_cast<unsigned>(x * y * (c + 1) % 251); });
  // The header survives the cut, so decoding starts and then runs out of data. A short read sets
  // no errno, which is why the failure is reported as "cannot be decoded" and not as a read error.
  png.resize(png.size() / 2);
  std::string error = ErrorOf(png);
  EXPECT_NE(error.find("the photograph '"), std::string::npos) << error;
  EXPECT_NE(error.find("cannot be decoded"), std::string::npos) << error;
}

}  // namespace

}  // namespace kvref::imaging
