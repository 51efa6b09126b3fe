/*
 * Checks the encoder's output in two ways: by walking its marker bytes, and by decoding it and
 * measuring how far it strays from the source. ReadMarkers() serves the first and Psnr() the
 * second, where a higher figure means a closer picture. The tests share no state.
 */
#include "imaging/jpeg/encoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/error.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"

namespace kvref::jpeg {

namespace {

// The markers of a JPEG up to its first scan, and the number of scans.
struct Markers {
  std::vector<int> codes;
  int scans = 0;
  std::string sof;  // the SOF segment's bytes after its length
};

Markers ReadMarkers(const std::string& jpeg) {
  Markers m;
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (static_cast<uint8_t>(jpeg[at]) != 0xFF) {  // entropy-coded data
      ++at;
      continue;
    }
    const int code = static_cast<uint8_t>(jpeg[at + 1]);
    // Stuffed zeros and restart markers have no length field, so both bytes are passed. After a
    // fill 0xFF only one is, since the next 0xFF may begin the marker.
    if (code == 0x00 || (code >= 0xD0 && code <= 0xD7) || code == 0xFF) {
      at += code == 0xFF ? 1 : 2;
      continue;
    }
    if (code == 0xD9) break;
    const size_t length = static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
    // Runs before the scan count rises, so the first SOS (0xDA) is itself recorded.
    if (m.scans == 0) m.codes.push_back(code);
    if (code == 0xDA) ++m.scans;
    if (code >= 0xC0 && code <= 0xC2) m.sof = jpeg.substr(at + 4, length - 2);
    // The length counts its own two bytes but not the marker's: a length of 17 moves on by 19.
    at += 2 + length;
  }
  return m;
}

double Psnr(const imaging::Image& a, const imaging::Image& b) {
  double squares = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) squares += std::pow(a.rgb[i] - b.rgb[i], 2);
  return 10 * std::log10(255.0 * 255.0 * a.rgb.size() / squares);
}

TEST(JpegEncoder, BaselineSampled420WithAJfifHeaderOnly) {
  // Neither side is a multiple of the 16-pixel MCU, so the right and bottom edges need padding.
  const imaging::Image photo = MakePhotoLike(101, 77, 3, 4);
  const std::string jpeg = EncodeBaselineJpeg(photo, 85);
  const Markers m = ReadMarkers(jpeg);
  ASSERT_FALSE(m.codes.empty());
  EXPECT_EQ(m.codes.front(), 0xE0);  // JFIF
  for (int code : m.codes) EXPECT_TRUE(code == 0xE0 || code == 0xDB || code == 0xC4 ||
                                       code == 0xC0 || code == 0xDA) << std::hex << code;
  EXPECT_EQ(m.scans, 1);  // not progressive
  // Precision 1, height 2, width 2 and component count 1 make 6 bytes; each component adds id,
  // sampling and table, so sampling sits at 7, 10 and 13.
  ASSERT_EQ(m.sof.size(), 6u + 3 * 3);
  EXPECT_EQ((static_cast<uint8_t>(m.sof[1]) << 8) | static_cast<uint8_t>(m.sof[2]), 77);
  EXPECT_EQ((static_cast<uint8_t>(m.sof[3]) << 8) | static_cast<uint8_t>(m.sof[4]), 101);
  EXPECT_EQ(static_cast<uint8_t>(m.sof[7]), 0x22);  // luma 2 x 2
  EXPECT_EQ(static_cast<uint8_t>(m.sof[10]), 0x11);
  EXPECT_EQ(static_cast<uint8_t>(m.sof[13]), 0x11);
  EXPECT_GE(Psnr(DecodeJpegFull(jpeg), photo), 30.0);
}

TEST(JpegEncoder, QualityTradesSizeForFidelity) {
  const imaging::Image photo = MakePhotoLike(160, 120, 5, 8);
  const std::string low = EncodeBaselineJpeg(photo, 20), high = EncodeBaselineJpeg(photo, 95);
  EXPECT_LT(low.size(), high.size());
  EXPECT_LT(Psnr(DecodeJpegFull(low), photo), Psnr(DecodeJpegFull(high), photo));
  // Optimized tables: smaller than the same picture with the standard ones.
  JpegOptions standard;
  standard.quality = 95;
  EXPECT_LT(high.size(), EncodeJpeg(photo, standard).size());
  // The smallest pictures and the extreme qualities work too.
  const imaging::Image dot = MakePhotoLike(1, 1, 1);
  for (int q : {1, 100}) EXPECT_EQ(DecodeJpegFull(EncodeBaselineJpeg(dot, q)).width, 1);
  EXPECT_THROW(EncodeBaselineJpeg(imaging::Image(), 85), Error);
}

}  // namespace

}  // namespace kvref::jpeg
