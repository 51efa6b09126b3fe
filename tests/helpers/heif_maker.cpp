/*
 * Produces HEIF bytes by three routes: a PNG handed to an external command, libheif's encoder
 * driven in a child process, and a grid file put together box by box. The third route encodes
 * nothing: it cuts the decoder configuration, size property and coded data out of a finished HEIF
 * file and wraps them in new metadata. Each encoding or building route hands back the file as a
 * string, empty when a step it checks fails, so callers test for emptiness before use.
 */
#include "tests/helpers/heif_maker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <libheif/heif.h>

#include "tests/helpers/png_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

// The shell's `command -v` succeeds only when the name resolves to something it can run, so
// nothing is encoded here.
bool HeifEncoderAvailable() {
  return std::system("command -v heif-enc >/dev/null 2>&1") == 0;
}

std::string EncodeHeifWithTool(const imaging::Image& image, bool lossless, int quality) {
  TempDir dir;
  PngLayout layout;
  layout.width = image.width;
  layout.height = image.height;
  // The callback supplies one 8-bit sample per call: channel c of pixel x lies at 3 * x + c in the
  // interleaved RGB row.
  WriteFileBytes(dir / "in.png", EncodePng(layout, [&](int x, int y, int c) {
                   return static_cast<unsigned>(image.row(y)[3 * x + c]);
                 }));
  // Lossless coding alone would not keep RGB: 4:4:4 avoids dropping chroma samples and matrix 0
  // (identity) avoids the rounding of a YCbCr conversion.
  const std::string options = lossless ? "-L -p chroma=444 --matrix_coefficients=0"
                                       : "-q " + std::to_string(quality);
  const std::string command = "heif-enc " + options + " '" + (dir / "in.png") + "' -o '" +
                              (dir / "out.heic") + "' >/dev/null 2>&1";
  // Both the exit status and the output file are checked, so a run that reports success without
  // writing anything also gives "".
  if (std::system(command.c_str()) != 0 || !PathExists(dir / "out.heic")) return "";
  return ReadFileBytes(dir / "out.heic");
}

namespace {

// Write callback for libheif. It appends because the data may come in several pieces; `userdata`
// is the string given to heif_context_write.
heif_error Append(heif_context*, const void* data, size_t size, void* userdata) {
  static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Encodes and writes with libheif in the calling process. The pointers start null and the setup
// calls are chained with &&, so the releases at the end work wherever the chain stops, and `out`
// is then still empty.
std::string EncodeInThisProcess(const imaging::Image& image, int orientation,
                                const std::string& icc, const std::string& exifTiff = "",
                                const std::string& xmp = "") {
  std::string out;
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* picture = nullptr;
  heif_encoding_options* options = heif_encoding_options_alloc();
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
      heif_image_create(image.width, image.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                        &picture).code == heif_error_Ok &&
      heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8).code ==
          heif_error_Ok) {
    // libheif may pad its rows, so the picture is copied row by row, using the plane's own stride
    // for the destination and width * 3 bytes for the data.
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height; ++y)
      std::memcpy(plane + static_cast<size_t>(y) * stride, image.row(y), static_cast<size_t>(image.width) * 3);
    if (!icc.empty()) heif_image_set_raw_color_profile(picture, "prof", icc.data(), icc.size());
    heif_encoder_set_lossy_quality(encoder, 95);
    // heif_orientation uses the EXIF numbers 1 to 8, so the cast needs no table. It must be set
    // before the encode call, which reads the options.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_writer writer{1, Append};
    heif_image_handle* handle = nullptr;
    // The order matters: metadata is attached to the handle that encoding yields, and the write
    // comes last so that the file includes it. A failure at any step clears what the writer may
    // already have appended.
    if (heif_context_encode_image(ctx, picture, encoder, options, &handle).code != heif_error_Ok ||
        (!exifTiff.empty() && heif_context_add_exif_metadata(ctx, handle, exifTiff.data(),
                                                             static_cast<int>(exifTiff.size()))
                                      .code != heif_error_Ok) ||
        (!xmp.empty() &&
         heif_context_add_XMP_metadata(ctx, handle, xmp.data(), static_cast<int>(xmp.size()))
                 .code != heif_error_Ok) ||
        heif_context_write(ctx, &writer, &out).code != heif_error_Ok)
      out.clear();
    if (handle) heif_image_handle_release(handle);
  }
  heif_encoding_options_free(options);
  if (picture) heif_image_release(picture);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(ctx);
  return out;
}

}  // namespace

// The encoder (x265) keeps memory it never frees, which the leak checker
// would blame on the test: it runs in a child process that hands back the
// file through a pipe and ends without the checker (where there is fork).
std::string EncodeHeifOriented(const imaging::Image& image, int orientation,
                               const std::string& icc) {
  return InChildProcess([&] { return EncodeInThisProcess(image, orientation, icc); });
}

// Orientation 1 asks for no turn or mirroring, and the empty profile string skips the ICC step.
std::string EncodeHeifWithMetadata(const imaging::Image& image, const std::string& exifTiff,
                                   const std::string& xmp) {
  return InChildProcess([&] { return EncodeInThisProcess(image, 1, "", exifTiff, xmp); });
}

namespace {

// The low `bytes` bytes of `v`, most significant first, as HEIF boxes store numbers: Be(258, 4)
// gives 00 00 01 02. Higher bits are dropped.
std::string Be(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// The size field counts its own four bytes and the four of the type, so a 16-byte body gives 24.
// `type` must have exactly four characters.
std::string Box(const char* type, const std::string& body) {
  return Be(body.size() + 8, 4) + type + body;
}

std::string FullBox(const char* type, int version, uint32_t flags, const std::string& body) {
  return Box(type, Be(static_cast<uint64_t>(version), 1) + Be(flags, 3) + body);
}

// The whole box of `type` found by its name in `file` (the first), or "".
std::string FindBox(const std::string& file, const char* type) {
  // The size field stands in the four bytes before the name, hence the check on `at` and the step
  // back of 4.
  const size_t at = file.find(type);
  if (at == std::string::npos || at < 4) return "";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data()) + at - 4;
  const size_t size = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
  // This also turns away the special sizes 0 (to the end of the file) and 1 (a 64-bit size
  // follows).
  if (size < 8 || at - 4 + size > file.size()) return "";
  return file.substr(at - 4, size);
}

}  // namespace

// Builds the metadata for one grid item and its tile items, then places the single copy of coded
// data after it. The tile count comes from the largest entry in `tileOf`: {0, 1, 0, 1} gives two
// tile items, numbers 2 and 3, and four references.
std::string MakeHeifGrid(const std::string& tileHeif, int columns, int rows, uint32_t width,
                         uint32_t height, const std::vector<int>& tileOf) {
  const std::string hvcc = FindBox(tileHeif, "hvcC");
  const std::string ispe = FindBox(tileHeif, "ispe");
  const std::string mdat = FindBox(tileHeif, "mdat");
  if (hvcc.empty() || ispe.empty() || mdat.size() <= 8 || tileOf.empty()) return "";
  const std::string coded = mdat.substr(8);
  const int tiles = *std::max_element(tileOf.begin(), tileOf.end()) + 1;
  // Item 1 is the grid; items 2 on are the tiles.
  std::string infe = FullBox("infe", 2, 0, Be(1, 2) + Be(0, 2) + "grid" + std::string(1, '\0'));
  // Flag 1 marks an item as hidden, so readers show the grid and not its tiles as separate
  // pictures.
  for (int t = 0; t < tiles; ++t)
    infe += FullBox("infe", 2, 1, Be(static_cast<uint64_t>(t) + 2, 2) + Be(0, 2) + "hvc1" +
                                      std::string(1, '\0'));
  // The reference list runs from item 1 to the tiles; its order decides which tile fills which
  // place, and an item may be named repeatedly.
  std::string refs = Be(1, 2) + Be(tileOf.size(), 2);
  for (int t : tileOf) refs += Be(static_cast<uint64_t>(t) + 2, 2);
  const std::string gridIspe = FullBox("ispe", 0, 0, Be(width, 4) + Be(height, 4));
  // Properties: 1 hvcC, 2 the tile's ispe, 3 the grid's ispe.
  std::string ipma = Be(static_cast<uint64_t>(tiles) + 1, 4) + Be(1, 2) + Be(1, 1) + Be(3, 1);
  // In 0x81 the top bit says that a reader must understand the property and the rest is index 1,
  // the decoder configuration. The size property, index 2, is not marked so.
  for (int t = 0; t < tiles; ++t)
    ipma += Be(static_cast<uint64_t>(t) + 2, 2) + Be(2, 1) + Be(0x81, 1) + Be(2, 1);
  // The flag value 1 selects 32-bit output sizes. Rows and columns are stored less one, so 2 rows
  // of 3 columns are written as 1 and 2.
  const std::string gridData = Be(0, 1) + Be(1, 1) + Be(static_cast<uint64_t>(rows) - 1, 1) +
                               Be(static_cast<uint64_t>(columns) - 1, 1) + Be(width, 4) + Be(height, 4);
  const std::string ftyp = Box("ftyp", std::string("heic") + Be(0, 4) + "mif1heic");
  // iloc version 1: offsets and lengths of four bytes, no base offset.
  auto buildMeta = [&](uint64_t codedAt) {
    std::string iloc = Be(0x4400, 2) + Be(static_cast<uint64_t>(tiles) + 1, 2);
    // Construction method 1 makes the grid's offset 0 count from the start of idat, so it does not
    // depend on where the metadata lies in the file.
    iloc += Be(1, 2) + Be(1, 2) + Be(0, 2) + Be(1, 2) + Be(0, 4) + Be(gridData.size(), 4);
    // Tiles use method 0, an offset from the start of the file, and all of them point to the same
    // bytes.
    for (int t = 0; t < tiles; ++t)
      iloc += Be(static_cast<uint64_t>(t) + 2, 2) + Be(0, 2) + Be(0, 2) + Be(1, 2) + Be(codedAt, 4) +
              Be(coded.size(), 4);
    return FullBox("meta", 0, 0,
                   FullBox("hdlr", 0, 0, Be(0, 4) + "pict" + std::string(12, '\0') + std::string(1, '\0')) +
                       FullBox("pitm", 0, 0, Be(1, 2)) +
                       FullBox("iinf", 0, 0, Be(static_cast<uint64_t>(tiles) + 1, 2) + infe) +
                       FullBox("iref", 0, 0, Box("dimg", refs)) +
                       Box("iprp", Box("ipco", hvcc + ispe + gridIspe) + FullBox("ipma", 0, 0, ipma)) +
                       Box("idat", gridData) + FullBox("iloc", 1, 0, iloc));
  };
  // The metadata holds an offset that depends on its own length. Offsets have a fixed width, so a
  // trial build with 0 has the final length; the 8 skips the mdat box's header.
  const uint64_t codedAt = ftyp.size() + buildMeta(0).size() + 8;
  return ftyp + buildMeta(codedAt) + Box("mdat", coded);
}

}  // namespace kvref
