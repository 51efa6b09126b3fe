/*
 * Builds PNG files as strings in two ways. Full pictures go through libpng, which takes rows
 * packed from a sample callback and appends its output to the string. Headers with a claimed size
 * and extra chunks are put together by hand, each chunk with its own length and CRC, so they can
 * hold things libpng would not write by itself.
 */
#include "tests/helpers/png_maker.h"

#include <cstdio>
#include <cstdlib>

#include <png.h>
#include <zlib.h>

namespace kvref {

namespace {

// The I/O pointer is the output string given to png_set_write_fn, so it must outlive the write
// struct.
void Append(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
void Flush(png_structp) {}

// libpng requires that an error handler never returns. Aborting here is why EncodePng needs no
// setjmp and no error path.
void Die(png_structp, png_const_charp message) {
  std::fprintf(stderr, "test PNG helper: libpng: %s\n", message);
  std::abort();
}

int ChannelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette
  }
}

void Put32(std::string* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<char>((v >> s) & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data. An empty IEND thus has
// length 0 and a CRC over its four letters.
void Chunk(std::string* out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  *out += body;
  Put32(out, static_cast<uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string EncodePng(const PngLayout& l, const std::function<unsigned(int, int, int)>& sample) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Die, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(l.width), static_cast<png_uint_32>(l.height),
               l.bitDepth, l.colourType,
               l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (uint32_t c : l.palette)
    palette.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                static_cast<png_byte>(c)});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!l.paletteAlpha.empty())
    png_set_tRNS(png, info, l.paletteAlpha.data(), static_cast<int>(l.paletteAlpha.size()), nullptr);
  // One value serves both kinds of picture: libpng takes the grey field or the three colours
  // according to the colour type, so element 0 fills both grey and red.
  if (l.transparentValue) {
    png_color_16 v{};
    v.gray = l.transparent[0];
    v.red = l.transparent[0];
    v.green = l.transparent[1];
    v.blue = l.transparent[2];
    png_set_tRNS(png, info, nullptr, 0, &v);
  }
  png_write_info(png, info);

  const int channels = ChannelsOf(l.colourType);
  // Rounded up to whole bytes: 5 grey pixels of 2 bits need 10 bits, so (10 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(l.width) * channels * l.bitDepth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(l.height),
                                          std::vector<png_byte>(rowBytes, 0));
  for (int y = 0; y < l.height; ++y) {
    size_t bit = 0;
    for (int x = 0; x < l.width; ++x)
      for (int c = 0; c < channels; ++c, bit += static_cast<size_t>(l.bitDepth)) {
        unsigned v = sample(x, y, c);
        png_byte* row = rows[static_cast<size_t>(y)].data();
        if (l.bitDepth == 16) {
          // PNG stores 16-bit samples with the high byte first.
          row[bit / 8] = static_cast<png_byte>(v >> 8);
          row[bit / 8 + 1] = static_cast<png_byte>(v);
        } else {
          // Samples are packed from the most significant bit down.
          int shift = 8 - l.bitDepth - static_cast<int>(bit % 8);
          // At depth 2 the second grey sample starts at bit 2 and is shifted by 8 - 2 - 2 = 4. The
          // OR relies on rows starting as zeros, and a sample wider than the depth would spill
          // into its neighbours.
          row[bit / 8] |= static_cast<png_byte>(v << shift);
        }
      }
  }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  // Passing all rows at once lets libpng run the Adam7 passes itself.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string PngClaimingSize(uint32_t width, uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put32(&ihdr, width);
  Put32(&ihdr, height);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  Chunk(&out, "IHDR", ihdr);
  Chunk(&out, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  Chunk(&out, "IEND", "");
  return out;
}

std::string InsertPngChunks(const std::string& png,
                            const std::vector<std::pair<std::string, std::string>>& chunks) {
  // Signature 8, length 4, type 4, IHDR data 13 and CRC 4 make 33. A shorter `png` makes the last
  // substr throw.
  const size_t afterIhdr = 8 + 4 + 4 + 13 + 4;
  std::string out = png.substr(0, afterIhdr);
  for (const auto& [type, data] : chunks) {
    auto be32 = [&](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
    };
    be32(static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                     static_cast<uInt>(body.size()))));
  }
  return out + png.substr(afterIhdr);
}

}  // namespace kvref
