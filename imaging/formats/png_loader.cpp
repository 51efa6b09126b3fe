#include "imaging/formats/png_loader.h"

#include <errno.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "common/error.h"
#include "common/platform.h"
#include "imaging/colour/colour.h"
#include "imaging/colour/icc_profile.h"
#include "imaging/image/budget.h"
#include "imaging/resample/plan.h"
#include "imaging/resample/target.h"
#include "imaging/resample/target_results.h"

namespace kvref::imaging {

// libpng reports fatal errors by longjmp()ing to png_jmpbuf. As with the
// JPEG decoder, only the small functions below call libpng and set that
// jump target; they hold no C++ objects, so no destructor is skipped.

namespace {

constexpr size_t kMessageBytes = 200;

struct PngJob {
  png_structp png;
  png_infop info;
  int fd;
  uint64_t offset;
  int readErrno;
  bool shortFile;
  char failure[kMessageBytes];
  int warnings;
  char firstWarning[kMessageBytes];
  // From the header.
  png_uint_32 width, height;
  int bitDepth, colourType, interlace, channels, passes;
  size_t rowBytes;

  ~PngJob() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

PngJob* JobOf(png_structp png) { return static_cast<PngJob*>(png_get_error_ptr(png)); }

void CopyMessage(char* to, png_const_charp message) {
  std::snprintf(to, kMessageBytes, "%s", message ? message : "unknown error");
}

void OnError(png_structp png, png_const_charp message) {
  CopyMessage(JobOf(png)->failure, message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
  PngJob* job = JobOf(png);
  if (job->warnings++ == 0) CopyMessage(job->firstWarning, message);
}

void OnRead(png_structp png, png_bytep data, size_t n) {
  PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
  long got = platform::ReadAt(job->fd, job->offset, data, n);
  if (got < 0) {
    job->readErrno = errno ? errno : EIO;
    png_error(png, "read error");
  }
  job->offset += static_cast<uint64_t>(got);
  if (static_cast<size_t>(got) < n) {
    job->shortFile = true;
    png_error(png, "the file ends before the picture does");
  }
}

// The colour chunks are kept raw, as unknown chunks are, and read by
// ColourOf: libpng's own handling would check them against each other and
// drop what it dislikes, while here one chunk decides, in a fixed order.
const png_byte kColourChunks[] = "iCCP\0sRGB\0gAMA\0cHRM";
constexpr png_uint_32 kMaxKeptColourChunks = 16;

bool ReadHeader(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_structp png = job->png;
  png_set_read_fn(png, job, OnRead);
  png_set_user_limits(png, kMaxPngDimension, kMaxPngDimension);
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  // Only the pixels and their colours matter: skip every ancillary chunk
  // but tRNS (libpng keeps IHDR, PLTE, tRNS, IDAT and IEND) and the colour
  // chunks, kept raw.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kColourChunks, 4);
  // Only the first of each is used; a pile of repeats is not kept.
  png_set_chunk_cache_max(png, kMaxKeptColourChunks);
  png_read_info(png, job->info);
  png_get_IHDR(png, job->info, &job->width, &job->height, &job->bitDepth, &job->colourType,
               &job->interlace, nullptr, nullptr);
  return true;
}

// Everything becomes 8-bit RGB, with alpha when the picture has any.
bool SetUpTransforms(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_structp png = job->png;
  png_set_expand(png);    // palette to RGB, small greys to 8 bits, tRNS to alpha
  png_set_scale_16(png);  // 16 bits to 8, rounded
  png_set_gray_to_rgb(png);
  // Without png_set_interlace_handling each pass's rows come as they are.
  job->passes = job->interlace == PNG_INTERLACE_ADAM7 ? 7 : 1;
  png_read_update_info(png, job->info);
  job->channels = png_get_channels(png, job->info);
  job->rowBytes = png_get_rowbytes(png, job->info);
  return true;
}

bool ReadRow(PngJob* job, png_bytep row) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_read_row(job->png, row, nullptr);
  return true;
}

bool ReadEnd(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_read_end(job->png, nullptr);
  return true;
}

Error Failure(const PngJob& job, const std::string& describe) {
  if (job.readErrno) return Error("cannot read " + describe + ": " + ErrnoText(job.readErrno));
  return Error(describe + " cannot be decoded: " + job.failure);
}

// Lays pixels with alpha over white; opaque pixels are copied.
void ToRgb(const png_byte* in, int count, int channels, uint8_t* out) {
  if (channels == 3) {
    std::memcpy(out, in, static_cast<size_t>(count) * 3);
    return;
  }
  for (int i = 0; i < count; ++i, in += 4, out += 3) {
    const unsigned a = in[3];
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((in[c] * a + 255 * (255 - a) + 127) / 255);
  }
}

uint32_t BigEndian32(const png_byte* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The picture's colour facts: iCCP, else sRGB, else gAMA (with cHRM).
ColourTag ColourOf(const PngJob& job) {
  ColourTag tag;
  tag.layout = (job.colourType & PNG_COLOR_MASK_COLOR) ? PixelLayout::kRgb : PixelLayout::kGrey;
  png_unknown_chunkp chunks = nullptr;
  const int n = png_get_unknown_chunks(job.png, job.info, &chunks);
  const png_unknown_chunk* found[4] = {};  // in kColourChunks' order
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k)
      if (!found[k] && std::memcmp(chunks[i].name, kColourChunks + 5 * k, 4) == 0) found[k] = &chunks[i];
  auto damaged = [&](const std::string& problem) {
    tag.kind = ColourTag::Kind::kDamaged;
    tag.problem = problem;
    return tag;
  };
  if (const png_unknown_chunk* iccp = found[0]) {
    const std::string data(reinterpret_cast<const char*>(iccp->data), iccp->size);
    if (!InflatePngIccp(data, &tag.icc, &tag.problem)) return damaged(tag.problem);
    tag.kind = ColourTag::Kind::kIcc;
    return tag;
  }
  if (const png_unknown_chunk* srgb = found[1]) {
    if (srgb->size != 1) return damaged("its sRGB chunk has " + std::to_string(srgb->size) + " bytes");
    tag.kind = ColourTag::Kind::kSrgb;
    return tag;
  }
  const png_unknown_chunk* gama = found[2];
  if (!gama) return tag;  // cHRM alone says nothing about the values
  if (gama->size != 4) return damaged("its gAMA chunk has " + std::to_string(gama->size) + " bytes");
  tag.kind = ColourTag::Kind::kGamma;
  tag.gamma = BigEndian32(gama->data) / 100000.0;
  if (const png_unknown_chunk* chrm = found[3]) {
    if (chrm->size != 32) return damaged("its cHRM chunk has " + std::to_string(chrm->size) + " bytes");
    tag.hasChromaticities = true;
    for (int i = 0; i < 8; ++i) tag.chromaticities[i] = BigEndian32(chrm->data + 4 * i) / 100000.0;
  }
  return tag;
}

}  // namespace

bool IsPng(const uint8_t* head, size_t n) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return n >= 8 && std::memcmp(head, kPngSignature, 8) == 0;
}

DecodedPicture DecodePng(const InputFile& file, const TargetPlanner& plan) {
  const std::string describe = file.Describe();
  std::unique_ptr<PngJob> job(new PngJob());
  job->fd = file.fd();
  job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job.get(), OnError, OnWarning);
  if (!job->png) throw Error("cannot read " + describe + ": out of memory");
  job->info = png_create_info_struct(job->png);
  if (!job->info) throw Error("cannot read " + describe + ": out of memory");

  if (!ReadHeader(job.get())) throw Failure(*job, describe);
  const uint64_t pixels = static_cast<uint64_t>(job->width) * job->height;
  const std::string size = std::to_string(job->width) + " x " + std::to_string(job->height);
  if (pixels > kMaxPicturePixels)
    throw Error(describe + " claims to be " + size + " pixels, more than this program decodes (" +
                std::to_string(kMaxPicturePixels) + " pixels at most)");
  const int samples = (job->colourType & PNG_COLOR_MASK_PALETTE) ? 1
                      : ((job->colourType & PNG_COLOR_MASK_COLOR) ? 3 : 1) +
                            ((job->colourType & PNG_COLOR_MASK_ALPHA) ? 1 : 0);
  const uint64_t rawBytes =
      job->height * (1 + (static_cast<uint64_t>(job->width) * samples * job->bitDepth + 7) / 8);
  if (rawBytes > kMaxPngRowBytesPerByte * file.size())
    throw Error(describe + " claims to be " + size + " pixels, more than its " +
                std::to_string(file.size()) + " bytes can hold");
  if (pixels > PictureWorkPixels(file.size()))
    throw Error(describe + " claims to be " + size + " pixels, more than a file of its size may " +
                "take to decode (" + std::to_string(PictureWorkPixels(file.size())) + " pixels)");

  if (!SetUpTransforms(job.get())) throw Failure(*job, describe);
  if (job->channels != 3 && job->channels != 4)
    throw Error(describe + " cannot be decoded: unexpected layout of " +
                std::to_string(job->channels) + " channels");

  DecodedPicture decoded;
  decoded.info = PictureInfo{PictureKind::kPng, job->width, job->height};
  decoded.colour = ColourOf(*job);
  const std::vector<Target> targets = plan(decoded.info);
  if (targets.empty()) return decoded;
  const int w = static_cast<int>(job->width), h = static_cast<int>(job->height);
  TargetResults sinks(targets, job->width, job->height, w, h, 1, decoded.colour);
  std::vector<png_byte> row(job->rowBytes);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  if (job->passes == 1) {
    for (int y = 0; y < h; ++y) {
      if (!ReadRow(job.get(), row.data())) throw Failure(*job, describe);
      ToRgb(row.data(), w, job->channels, rgb.data());
      sinks.AddRow(y, rgb.data());
    }
  } else {
    // libpng skips passes that hold no pixels of a small picture.
    for (int pass = 0; pass < 7; ++pass) {
      const int cols = static_cast<int>(PNG_PASS_COLS(job->width, pass));
      const int rows = static_cast<int>(PNG_PASS_ROWS(job->height, pass));
      if (cols == 0 || rows == 0) continue;
      for (int r = 0; r < rows; ++r) {
        if (!ReadRow(job.get(), row.data())) throw Failure(*job, describe);
        ToRgb(row.data(), cols, job->channels, rgb.data());
        sinks.AddSparseRow(static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass)),
                           static_cast<int>(PNG_PASS_START_COL(pass)),
                           1 << PNG_PASS_COL_SHIFT(pass), cols, rgb.data());
      }
    }
  }

  // Past the pixels only trailing chunks remain; trouble there is no reason
  // to refuse a complete picture.
  if (!ReadEnd(job.get())) {
    if (job->readErrno) throw Failure(*job, describe);
    if (job->warnings++ == 0) CopyMessage(job->firstWarning, job->failure);
  }
  if (job->warnings > 0)
    Warn(describe + " has damaged or unusual data (" + job->firstWarning +
         (job->warnings > 1 ? " and " + std::to_string(job->warnings - 1) + " more" : "") +
         "); the thumbnail may be imperfect");
  decoded.results = sinks.Finish();
  return decoded;
}

}  // namespace kvref::imaging
