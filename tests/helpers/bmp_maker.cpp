/*
 * Builds BMP files in memory as byte strings, with integers low byte first and colours given as
 * 0xRRGGBB. MakeBmp lays out an uncompressed picture from a form and a colour function, working
 * out the palette first because the pixel offset depends on its size. For run-length pictures,
 * EncodeRle or the pieces in the rle namespace make the data and MakeRleBmp puts headers and
 * palette before it; both must be given the same bit count and size. A third group overwrites
 * header fields of a plain 32-bit picture and leaves its pixels alone.
 */
#include "tests/helpers/bmp_maker.h"

#include <algorithm>
#include <stdexcept>

#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

void Le16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Le32(std::string* s, uint32_t v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}
// Overwrites four bytes in place and does not grow the string, so at + 4 must not exceed its size.
void SetLe32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Cuts each 8-bit channel to the width of its mask and moves it into place. With the 5-6-5 masks,
// 0xFF8040 gives 31 << 11, 32 << 5 and 8, together 0xFC08. Each mask must be one unbroken run of
// at most 8 bits, or the shift by 8 - bits goes wrong.
uint32_t Pack(uint32_t rgb, const uint32_t masks[3]) {
  uint32_t out = 0;
  const uint32_t channel[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
  for (int i = 0; i < 3; ++i) {
    uint32_t m = masks[i];
    // A zero mask has no set bit, so the search below would never find one.
    if (!m) continue;
    int shift = 0;
    while (!((m >> shift) & 1)) ++shift;
    uint32_t max = m >> shift;
    int bits = 0;
    while ((max >> bits) & 1) ++bits;
    out |= ((channel[i] >> (8 - bits)) << shift) & m;
  }
  return out;
}

// x * 3 stays below 700 for 80 columns, so every pixel has its own colour and a misplaced one can
// be noticed.
std::string Plain32() {
  return MakeBmp32(80, 60, [](int x, int y) { return static_cast<uint32_t>(x * 3 + y * 700); });
}

}  // namespace

// The 5-5-5 form has masks although its bitfields flag is off: MakeBmp packs every 16-bit pixel
// with the form's masks, while the flag decides only what the header says.
std::vector<BmpForm> AllBmpForms() {
  return {
      {"24-bit", 24, 40, false, false, {}, false},
      {"24-bit top-down", 24, 40, true, false, {}, false},
      {"24-bit core header", 24, 12, false, false, {}, false},
      {"32-bit top-down", 32, 40, true, false, {}, false},
      {"32-bit bit fields", 32, 40, false, true, {0xFF0000, 0xFF00, 0xFF}, false},
      {"32-bit bit fields RGBX", 32, 40, false, true, {0xFF000000, 0xFF0000, 0xFF00}, false},
      {"32-bit V5 header", 32, 124, false, true, {0xFF0000, 0xFF00, 0xFF}, false},
      {"16-bit 5-5-5", 16, 40, false, false, {0x7C00, 0x03E0, 0x001F}, true},
      {"16-bit 5-6-5 bit fields", 16, 40, false, true, {0xF800, 0x07E0, 0x001F}, false},
      {"16-bit 5-6-5 V4 header top-down", 16, 108, true, true, {0xF800, 0x07E0, 0x001F}, false},
      {"8-bit palette", 8, 40, false, false, {}, false},
      {"8-bit palette core header", 8, 12, false, false, {}, false},
      {"4-bit palette", 4, 40, false, false, {}, false},
      {"4-bit palette top-down", 4, 40, true, false, {}, false},
  };
}

// The colour function is called several times for a pixel and must give the same answer each time,
// or a colour could be missing from the palette. An info size above 40 must be at least 56, to
// hold the masks.
std::string MakeBmp(const BmpForm& form, int width, int height, const ColourFn& colour) {
  std::vector<uint32_t> palette;
  if (form.bitCount <= 8) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (std::find(palette.begin(), palette.end(), colour(x, y)) == palette.end())
          palette.push_back(colour(x, y));
    if (palette.size() > (1u << form.bitCount)) throw std::runtime_error("too many colours");
  }
  const bool core = form.infoSize == 12;
  // After a 40-byte header the masks are 12 extra bytes that move the pixels on; larger headers
  // hold them inside. The 5-6-5 form with bit fields so has its pixels at 14 + 40 + 12 = 66.
  const size_t maskBytes = (form.bitfields && form.infoSize == 40) ? 12 : 0;
  const size_t tableBytes = palette.size() * (core ? 3 : 4);
  const uint32_t offset = static_cast<uint32_t>(14 + form.infoSize + maskBytes + tableBytes);
  // Rows are padded to a multiple of four bytes. Five pixels of 24 bits give (120 + 31) / 32 * 4 =
  // 16 bytes for 15 bytes of colour.
  const uint32_t stride = (static_cast<uint32_t>(width) * form.bitCount + 31) / 32 * 4;
  const uint32_t dataSize = stride * height;

  std::string b = "BM";
  Le32(&b, offset + dataSize);
  Le32(&b, 0);
  Le32(&b, offset);
  Le32(&b, form.infoSize);
  if (core) {
    Le16(&b, width);
    Le16(&b, height);
    Le16(&b, 1);
    Le16(&b, form.bitCount);
  } else {
    Le32(&b, width);
    // A negative height is how the format marks rows stored from the top down.
    Le32(&b, static_cast<uint32_t>(form.topDown ? -height : height));
    Le16(&b, 1);
    Le16(&b, form.bitCount);
    Le32(&b, form.bitfields ? 3 : 0);
    Le32(&b, dataSize);
    Le32(&b, 2835);
    Le32(&b, 2835);
    Le32(&b, static_cast<uint32_t>(palette.size()));
    Le32(&b, 0);
    if (form.infoSize > 40) {
      for (int i = 0; i < 3; ++i) Le32(&b, form.bitfields ? form.masks[i] : 0);
      Le32(&b, 0);  // alpha mask
      // The 56 bytes are the 40 common ones, three colour masks and the alpha mask. The rest is
      // zeros: 52 for a 108-byte header, 68 for a 124-byte one.
      b.append(form.infoSize - 56, '\0');
    } else if (form.bitfields) {
      for (int i = 0; i < 3; ++i) Le32(&b, form.masks[i]);
    }
  }
  for (uint32_t c : palette) {
    b.push_back(static_cast<char>(c & 0xFF));
    b.push_back(static_cast<char>((c >> 8) & 0xFF));
    b.push_back(static_cast<char>((c >> 16) & 0xFF));
    if (!core) b.push_back('\0');
  }
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    const int y = form.topDown ? fileRow : height - 1 - fileRow;
    // The zeros serve as the padding and also let the palette case below OR several indices into
    // one byte.
    std::string row(stride, '\0');
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      switch (form.bitCount) {
        case 1: case 4: case 8: {
          uint32_t index = static_cast<uint32_t>(std::find(palette.begin(), palette.end(), c) - palette.begin());
          int perByte = 8 / form.bitCount;
          // The leftmost pixel takes the highest bits. At 4 bits, x = 0 gives a shift of 4 and x =
          // 1 a shift of 0, both in byte 0.
          int shift = 8 - form.bitCount * (x % perByte + 1);
          row[x / perByte] = static_cast<char>(row[x / perByte] | (index << shift));
          break;
        }
        case 16: {
          uint32_t v = Pack(c, form.masks);
          row[2 * x] = static_cast<char>(v & 0xFF);
          row[2 * x + 1] = static_cast<char>(v >> 8);
          break;
        }
        case 24:
          row[3 * x] = static_cast<char>(c & 0xFF);
          row[3 * x + 1] = static_cast<char>((c >> 8) & 0xFF);
          row[3 * x + 2] = static_cast<char>((c >> 16) & 0xFF);
          break;
        case 32: {
          static const uint32_t kPlain[3] = {0xFF0000, 0xFF00, 0xFF};
          uint32_t v = Pack(c, form.bitfields ? form.masks : kPlain);
          for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
          break;
        }
      }
    }
    b += row;
  }
  return b;
}

// Width and height lie at 18 and 22, after the 14-byte file header and the 4-byte info size. The
// pixel data remains that of 80x60, whatever the header now claims.
std::string PatchedHeader(int32_t width, int32_t height) {
  std::string b = Plain32();
  SetLe32(&b, 18, static_cast<uint32_t>(width));
  SetLe32(&b, 22, static_cast<uint32_t>(height));
  return b;
}

std::string WithCompression(uint32_t compression) {
  std::string b = Plain32();
  SetLe32(&b, 30, compression);
  return b;
}

std::string WithInfoSize(uint32_t size) {
  std::string b = Plain32();
  SetLe32(&b, 14, size);
  return b;
}

// Gives the same value as Pack with the 5-6-5 masks, but by fixed shifts: 0xFF8040 becomes 0xF800
// | 0x0400 | 0x0008 = 0xFC08.
uint16_t Rgb565Of(uint32_t rgb) {
  return static_cast<uint16_t>((((rgb >> 16) & 0xF8) << 8) | (((rgb >> 8) & 0xFC) << 3) |
                               ((rgb & 0xF8) >> 3));
}

// The data is appended unchecked, so it may be malformed or not match the width and height. A bit
// count other than 8 is declared as 4-bit run-length coding.
std::string MakeRleBmp(int bitCount, int width, int height, const std::vector<uint32_t>& palette,
                       const std::string& data) {
  const uint32_t offset = static_cast<uint32_t>(14 + 40 + 4 * palette.size());
  std::string b = "BM";
  Le32(&b, offset + static_cast<uint32_t>(data.size()));
  Le32(&b, 0);
  Le32(&b, offset);
  Le32(&b, 40);
  Le32(&b, static_cast<uint32_t>(width));
  Le32(&b, static_cast<uint32_t>(height));
  Le16(&b, 1);
  Le16(&b, static_cast<uint32_t>(bitCount));
  Le32(&b, bitCount == 8 ? 1 : 2);
  Le32(&b, static_cast<uint32_t>(data.size()));
  Le32(&b, 2835);
  Le32(&b, 2835);
  Le32(&b, static_cast<uint32_t>(palette.size()));
  Le32(&b, 0);
  for (uint32_t c : palette) Le32(&b, c & 0xFFFFFF);
  return b + data;
}

namespace rle {

// The count must be 1 to 255, since a zero first byte starts an escape. In 4-bit data the value
// holds two indices that the run alternates between, the high half first.
std::string Run(int count, uint8_t value) {
  return {static_cast<char>(count), static_cast<char>(value)};
}

std::string Literal(int bitCount, const std::vector<uint8_t>& indices) {
  // After a zero byte, the counts 0, 1 and 2 mean end of line, end of bitmap and delta, so a
  // literal cannot be shorter than three.
  if (indices.size() < 3 || indices.size() > 255) throw std::runtime_error("literal of 3 to 255");
  std::string b = {'\0', static_cast<char>(indices.size())};
  if (bitCount == 8) {
    for (uint8_t i : indices) b.push_back(static_cast<char>(i));
  } else {
    for (size_t i = 0; i < indices.size(); i += 2) {
      // An odd last index is paired with 0: the indices 1, 2, 3 become 0x12 0x30.
      const int low = i + 1 < indices.size() ? indices[i + 1] : 0;
      b.push_back(static_cast<char>((indices[i] << 4) | low));
    }
  }
  // Literals must end on a 16-bit boundary; three 8-bit indices make 5 bytes and get a sixth.
  if (b.size() % 2) b.push_back('\0');
  return b;
}

// The length is given because a string built from the literal alone would end at its first zero
// byte.
std::string EndOfLine() { return std::string("\0\0", 2); }
std::string EndOfBitmap() { return std::string("\0\1", 2); }
std::string Delta(int dx, int dy) {
  return {'\0', '\2', static_cast<char>(dx), static_cast<char>(dy)};
}

}  // namespace rle

// Takes one index per pixel, width * height of them with the top row first, and writes the bottom
// row first as the format stores it. Runs never cross a row.
std::string EncodeRle(int bitCount, int width, int height, const std::vector<uint8_t>& indices) {
  std::string out;
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* row = indices.data() + static_cast<size_t>(y) * width;
    auto runAt = [&](int x) {
      int n = 1;
      while (x + n < width && n < 255 && row[x + n] == row[x]) ++n;
      return n;
    };
    int x = 0;
    while (x < width) {
      const int n = runAt(x);
      if (n >= 3) {
        // Multiplying by 17 copies a 4-bit index into both halves, 5 into 0x55, so the alternating
        // run stays one colour.
        out += rle::Run(n, static_cast<uint8_t>(bitCount == 8 ? row[x] : row[x] * 17));
        x += n;
        continue;
      }
      // Gather pixels up to the next run of three.
      int end = x;
      while (end < width && end - x < 255 && runAt(end) < 3) ++end;
      if (end - x >= 3) {
        out += rle::Literal(bitCount, std::vector<uint8_t>(row + x, row + end));
      } else {
        // One or two pixels are too few for a literal, so each becomes a run of one, with a 4-bit
        // index in the high half, which is read first.
        for (int i = x; i < end; ++i)
          out += rle::Run(1, static_cast<uint8_t>(bitCount == 8 ? row[i] : row[i] << 4));
      }
      x = end;
    }
    // The top row comes last and needs no end of line, as the end of the bitmap closes it.
    if (y > 0) out += rle::EndOfLine();
  }
  return out + rle::EndOfBitmap();
}

}  // namespace kvref
