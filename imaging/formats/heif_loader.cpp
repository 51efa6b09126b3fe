/*
 * Recognises HEIF files and, through libheif, turns the primary picture into rows for a
 * TargetResults or collects caption fields from its metadata. Both readers give libheif a Source
 * with the callbacks over it, hold the objects they get in unique_ptrs and pass failures to Check,
 * which throws. DecodeHeif orders its steps so that refusals come before the work they spare: grid
 * structure, announced size, the planner's wishes, the memory budget, and only then the pixels.
 * ReadHeifCaptionFields decodes no pixels.
 */
#include "imaging/formats/heif_loader.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "common/error.h"
#include "common/platform.h"
#include "imaging/colour/icc_profile.h"
#include "imaging/formats/heif_api.h"
#include "imaging/formats/heif_grid.h"
#include "imaging/image/budget.h"
#include "imaging/metadata/exif.h"
#include "imaging/metadata/xmp.h"
#include "imaging/resample/target_results.h"

namespace kvref::imaging {

namespace {

// libheif reads through these callbacks, by offset, from the open file.
struct Source {
  int fd;
  uint64_t size;
  uint64_t position;
  // Errno of a failed read, kept here because the callback can answer libheif only with a status;
  // Check puts it in the message.
  int readErrno;
};

int64_t GetPosition(void* userdata) {
  return static_cast<int64_t>(static_cast<Source*>(userdata)->position);
}

int ReadBytes(void* data, size_t size, void* userdata) {
  Source* s = static_cast<Source*>(userdata);
  long got = platform::ReadAt(s->fd, s->position, data, size);
  if (got < 0) {
    s->readErrno = errno ? errno : EIO;
    return 1;
  }
  // A short read fails as a whole and leaves position where it was. readErrno stays as it is, so
  // running past the end is reported as a decoding error, not a read error.
  if (static_cast<size_t>(got) < size) return 1;
  s->position += size;
  return 0;
}

int Seek(int64_t position, void* userdata) {
  Source* s = static_cast<Source*>(userdata);
  if (position < 0 || static_cast<uint64_t>(position) > s->size) return 1;
  s->position = static_cast<uint64_t>(position);
  return 0;
}

// The file's size is fixed from the start, so the answer comes at once and nothing waits.
heif_reader_grow_status WaitForFileSize(int64_t target, void* userdata) {
  const Source* s = static_cast<Source*>(userdata);
  return target >= 0 && static_cast<uint64_t>(target) <= s->size
             ? heif_reader_grow_status_size_reached
             : heif_reader_grow_status_size_beyond_eof;
}

// Deleters for unique_ptr, which calls them only for non-null pointers. They go through Heif()
// because libheif may be loaded at run time.
struct ContextFree {
  void operator()(heif_context* c) const { Heif().context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { Heif().image_handle_release(h); }
};
struct ImageFree {
  void operator()(heif_image* i) const { Heif().image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { Heif().decoding_options_free(o); }
};

void Check(const heif_error& e, const Source& source, const std::string& describe) {
  if (e.code == heif_error_Ok) return;
  // A failed read takes precedence, since libheif's message may describe only its consequence.
  if (source.readErrno) throw Error("cannot read " + describe + ": " + ErrnoText(source.readErrno));
  throw Error(describe + " cannot be decoded: " + (e.message && *e.message ? e.message : "HEIF error"));
}

// The ICC profile the container carries ("prof" or "rICC"). Colour tags
// given as numbers ("nclx") are not read: they are taken as sRGB.
ColourTag HeifColourOf(const heif_image_handle* handle) {
  ColourTag tag;
  const heif_color_profile_type type = Heif().image_handle_get_color_profile_type(handle);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return tag;
  const size_t n = Heif().image_handle_get_raw_color_profile_size(handle);
  // The length comes from the file, so it is held to these bounds before a buffer is sized by it.
  // A bad profile does not stop the decoding; the tag carries the problem instead.
  if (n < kMinIccProfileBytes || n > kMaxIccProfileBytes) {
    tag.kind = ColourTag::Kind::kDamaged;
    tag.problem = "its profile is " + std::to_string(n) + " bytes long";
    return tag;
  }
  tag.icc.resize(n);
  if (Heif().image_handle_get_raw_color_profile(handle, &tag.icc[0]).code != heif_error_Ok) {
    tag.kind = ColourTag::Kind::kDamaged;
    tag.problem = "its profile cannot be read";
    tag.icc.clear();
    return tag;
  }
  tag.kind = ColourTag::Kind::kIcc;
  return tag;
}

}  // namespace

// A HEIF file starts with a file type box: its size, "ftyp", the major
// brand, a minor version and compatible brands. Still images carry one of
// the image brands among them (the structural "mif1" at least); video in
// the same box format (MP4, QuickTime) carries none.
bool IsHeif(const uint8_t* head, size_t n) {
  if (n < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  const uint32_t boxSize = (uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
  if (boxSize < 16) return false;
  static const char* const kBrands[] = {"mif1", "mif2", "msf1", "heic", "heix", "heim", "heis",
                                        "hevc", "hevx", "hevm", "hevs", "avif", "avis"};
  auto isImageBrand = [&](size_t at) {
    for (const char* brand : kBrands)
      if (std::memcmp(head + at, brand, 4) == 0) return true;
    return false;
  };
  if (isImageBrand(8)) return true;
  // Brands are looked for only inside the box and only in the bytes at hand. The list starts at 16
  // because bytes 12 to 15 are the minor version: a 24-byte box has two compatible brands, at 16
  // and 20.
  const size_t end = std::min<size_t>(boxSize, n);
  for (size_t at = 16; at + 4 <= end; at += 4)
    if (isImageBrand(at)) return true;
  return false;
}

DecodedPicture DecodeHeif(const InputFile& file, const TargetPlanner& plan) {
  const std::string describe = file.Describe();
  Source source{file.fd(), file.size(), 0, 0};
  static const heif_reader kReader = {1, GetPosition, ReadBytes, Seek, WaitForFileSize};

  std::unique_ptr<heif_context, ContextFree> context(Heif().context_alloc());
  if (!context) throw Error("cannot read " + describe + ": out of memory");
  // Set before the file is parsed, so that the limit already holds during parsing.
  Heif().context_set_maximum_image_size_limit(context.get(), kMaxHeifDimension);
  const std::string grid = HeifGridProblem(file.fd(), file.size());
  if (!grid.empty()) throw Error(describe + " is not decoded: " + grid);
  Check(Heif().context_read_from_reader(context.get(), &kReader, &source, nullptr), source, describe);

  heif_image_handle* rawHandle = nullptr;
  Check(Heif().context_get_primary_image_handle(context.get(), &rawHandle), source, describe);
  std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);

  // The size as shown, after the container's rotation.
  const int width = Heif().image_handle_get_width(handle.get());
  const int height = Heif().image_handle_get_height(handle.get());
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width < 1 || height < 1)
    throw Error(describe + " cannot be decoded: its picture is " + size + " pixels");
  // The sides are widened to 64 bits before multiplying, as the product can overflow an int: 65536
  // x 65536 is already 2^32.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPicturePixels)
    throw Error(describe + " claims to be " + size + " pixels, more than this program decodes (" +
                std::to_string(kMaxPicturePixels) + " pixels at most)");

  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // This limit scales with the file: a tiny file that announces a huge picture is refused even
  // when the picture is under kMaxPicturePixels.
  if (pixels > kMaxHeifPixelsPerByte * file.size())
    throw Error(describe + " claims to be " + size + " pixels, more than its " +
                std::to_string(file.size()) + " bytes can hold");

  DecodedPicture decoded;
  decoded.info = PictureInfo{PictureKind::kHeif, static_cast<uint32_t>(width),
                             static_cast<uint32_t>(height)};
  decoded.colour = HeifColourOf(handle.get());
  // The planner sees the size before any pixel is decoded. With no targets the caller gets just
  // the info and the colour tag.
  const std::vector<Target> targets = plan(decoded.info);
  if (targets.empty()) return decoded;

  // An estimate of the memory decoding takes, held against a budget that depends on the file's
  // size. It comes after the planner, so a caller that wants no pixels is not refused for it.
  const uint64_t held = kHeifDecodeBytesPerPixel * pixels;
  if (held > PictureBudget(file.size()))
    throw Error(describe + " (" + size + " pixels) would need " + MebibytesText(held) +
                " to decode, more than a file of its size may take (" +
                MebibytesText(PictureBudget(file.size())) + ")");
  const bool alpha = Heif().image_handle_has_alpha_channel(handle.get()) != 0;
  std::unique_ptr<heif_decoding_options, OptionsFree> options(Heif().decoding_options_alloc());
  if (!options) throw Error("cannot read " + describe + ": out of memory");
  // Keeps the container's rotation applied, so that the decoded rows match the width and height
  // read above.
  options->ignore_transformations = 0;
  heif_image* rawImage = nullptr;
  Check(Heif().decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          options.get()),
        source, describe);
  std::unique_ptr<heif_image, ImageFree> image(rawImage);

  int stride = 0;
  const uint8_t* plane = Heif().image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int cols = Heif().image_get_width(image.get(), heif_channel_interleaved);
  const int rows = Heif().image_get_height(image.get(), heif_channel_interleaved);
  const int channels = alpha ? 4 : 3;
  // The decoded plane is measured afresh, since the loop below runs by cols, rows and stride, not
  // by the announced size. Rows may be padded, but a stride below cols * channels could not hold a
  // whole row.
  if (!plane || cols < 1 || rows < 1 || stride < cols * channels ||
      static_cast<uint64_t>(cols) * static_cast<uint64_t>(rows) > kMaxPicturePixels)
    throw Error(describe + " cannot be decoded: the decoder gave no usable picture");

  TargetResults sinks(targets, decoded.info.width, decoded.info.height, cols, rows, 1,
                      decoded.colour);
  // Only pictures with alpha need a row buffer; for the others the decoder's rows are passed
  // straight on.
  std::vector<uint8_t> rgb(alpha ? static_cast<size_t>(cols) * 3 : 0);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* in = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
    if (!alpha) {
      sinks.AddRow(y, in);
      continue;
    }
    for (int x = 0; x < cols; ++x, in += 4) {
      const unsigned a = in[3];
      // Blends over white, with 127 added to round to the nearest value. A sample of 100 at alpha
      // 128 gives (12800 + 32385 + 127) / 255 = 177; alpha 0 gives 255, and alpha 255 leaves the
      // sample unchanged.
      for (int c = 0; c < 3; ++c)
        rgb[static_cast<size_t>(x) * 3 + c] =
            static_cast<uint8_t>((in[c] * a + 255 * (255 - a) + 127) / 255);
    }
    sinks.AddRow(y, rgb.data());
  }
  decoded.results = sinks.Finish();
  return decoded;
}

CaptionFields ReadHeifCaptionFields(const InputFile& file) {
  const std::string describe = file.Describe();
  Source source{file.fd(), file.size(), 0, 0};
  static const heif_reader kReader = {1, GetPosition, ReadBytes, Seek, WaitForFileSize};
  std::unique_ptr<heif_context, ContextFree> context(Heif().context_alloc());
  if (!context) throw Error("cannot read " + describe + ": out of memory");
  Check(Heif().context_read_from_reader(context.get(), &kReader, &source, nullptr), source,
        describe);
  heif_image_handle* rawHandle = nullptr;
  Check(Heif().context_get_primary_image_handle(context.get(), &rawHandle), source, describe);
  std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);

  CaptionFields fields;
  const int count = Heif().image_handle_get_number_of_metadata_blocks(handle.get(), nullptr);
  if (count <= 0) return fields;
  // At most 1024 blocks are looked at; the loop below is bound both by this size and by the count
  // libheif returns.
  std::vector<heif_item_id> ids(static_cast<size_t>(std::min(count, 1024)));
  const int listed = Heif().image_handle_get_list_of_metadata_block_IDs(
      handle.get(), nullptr, ids.data(), static_cast<int>(ids.size()));
  bool exif = false, xmp = false;
  for (int i = 0; i < listed && i < static_cast<int>(ids.size()); ++i) {
    const char* type = Heif().image_handle_get_metadata_type(handle.get(), ids[i]);
    const char* content = Heif().image_handle_get_metadata_content_type(handle.get(), ids[i]);
    // One block of each kind is used. A block that is empty, too large or unreadable leaves its
    // flag false, so a later one of that kind can still take its place.
    const bool isExif = !exif && type && std::strcmp(type, "Exif") == 0;
    const bool isXmp = !xmp && type && std::strcmp(type, "mime") == 0 && content &&
                       std::strcmp(content, "application/rdf+xml") == 0;
    if (!isExif && !isXmp) continue;
    const size_t n = Heif().image_handle_get_metadata_size(handle.get(), ids[i]);
    if (n == 0 || n > kMaxXmpPacketBytes) continue;
    std::vector<uint8_t> data(n);
    if (Heif().image_handle_get_metadata(handle.get(), ids[i], data.data()).code != heif_error_Ok)
      continue;
    if (isXmp) {
      xmp = true;
      ReadXmpCaptionFields(reinterpret_cast<const char*>(data.data()), n, &fields);
      continue;
    }
    // The EXIF item starts with the offset of the TIFF header from the end
    // of these four bytes (past an "Exif\0\0" when there is one).
    exif = true;
    // The flag is already set, so an EXIF block that is too short or has a bad offset still ends
    // the search for EXIF.
    if (n < 4) continue;
    const size_t offset =
        size_t{data[0]} << 24 | size_t{data[1]} << 16 | size_t{data[2]} << 8 | data[3];
    // n is at least 4 here, so n - 4 cannot wrap. With an offset of 6 the TIFF header is at byte
    // 10 of data, and n - 10 bytes are passed on.
    if (offset > n - 4) continue;
    ReadTiffCaptionFields(data.data() + 4 + offset, n - 4 - offset, &fields);
  }
  return fields;
}

}  // namespace kvref::imaging
