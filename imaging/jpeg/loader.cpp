#include "imaging/jpeg/loader.h"

#include <errno.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "common/error.h"
#include "common/platform.h"
#include "imaging/colour/cmyk.h"
#include "imaging/colour/colour.h"
#include "imaging/colour/icc_profile.h"
#include "imaging/image/budget.h"
#include "imaging/image/cancel.h"
#include "imaging/jpeg/scale.h"
#include "imaging/resample/plan.h"
#include "imaging/resample/target.h"
#include "imaging/resample/target_results.h"

namespace kvref::jpeg {

// libjpeg reports fatal errors through a callback that must not return. It
// longjmp()s back to the setjmp() in one of the small functions below, each
// of which makes one libjpeg call and holds no C++ object, so the jump
// never skips a destructor. Everything they share lives in a JpegJob.

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// More ICC chunks than a one-byte count allows mean a damaged profile.
constexpr int kMaxIccChunks = 255;

// The APP2 "ICC_PROFILE" markers as they were met. Filled by a libjpeg
// callback, so plain C storage: the payloads go one after another into
// `data` (malloc'd, at most kMaxIccProfileBytes), the rest are counted.
struct IccMarkers {
  int count;
  bool overflow;  // more chunks, or more bytes, than a profile can have
  struct {
    int sequence, chunks;
    size_t offset, size;
  } chunk[kMaxIccChunks];
  unsigned char* data;
  size_t size, capacity;
};

struct JpegJob {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_source_mgr src;
  jpeg_progress_mgr progress;
  bool tooManyScans;  // the file has more than kMaxJpegScans scans
  std::jmp_buf jmp;
  bool created;
  int fd;
  uint64_t offset;  // of the next byte to read from the file
  int readErrno;    // nonzero when reading the file failed
  const std::atomic<bool>* cancel;  // stops the work between chunks
  int failureCode;  // libjpeg's message code for a fatal error
  char failure[JMSG_LENGTH_MAX];
  int warnings;
  char firstWarning[JMSG_LENGTH_MAX];
  IccMarkers icc;
  JOCTET buffer[kReadChunk];

  ~JpegJob() {
    if (created) jpeg_destroy_decompress(&cinfo);
    std::free(icc.data);
  }
};

JpegJob* JobOf(j_common_ptr cinfo) { return static_cast<JpegJob*>(cinfo->client_data); }
JpegJob* JobOf(j_decompress_ptr cinfo) { return static_cast<JpegJob*>(cinfo->client_data); }

void ErrorExit(j_common_ptr cinfo) {
  JpegJob* job = JobOf(cinfo);
  job->failureCode = cinfo->err->msg_code;
  (*cinfo->err->format_message)(cinfo, job->failure);
  std::longjmp(job->jmp, 1);
}

// Level -1 is a warning about damaged data; the first is kept to be shown
// once the picture is done. Higher levels are traces, never shown.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  JpegJob* job = JobOf(cinfo);
  if (job->warnings++ == 0) (*cinfo->err->format_message)(cinfo, job->firstWarning);
}

void OutputMessage(j_common_ptr) {}

// libjpeg reads every scan of a multi-scan picture before the first row
// comes out; a file of thousands of tiny scans would keep it busy for
// minutes. Called between its steps, this stops it past kMaxJpegScans.
void WatchScans(j_common_ptr common) {
  JpegJob* job = JobOf(common);
  if (job->cinfo.input_scan_number <= imaging::kMaxJpegScans) return;
  job->tooManyScans = true;
  std::longjmp(job->jmp, 1);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  JpegJob* job = JobOf(cinfo);
  if (job->cancel && job->cancel->load(std::memory_order_relaxed)) std::longjmp(job->jmp, 1);
  long got = platform::ReadAt(job->fd, job->offset, job->buffer, kReadChunk);
  if (got < 0) {
    job->readErrno = errno ? errno : EIO;
    std::longjmp(job->jmp, 1);
  }
  if (got == 0) {
    // The file ends early: hand the decoder an end marker so that it
    // finishes with what it has, after a warning.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    job->buffer[0] = 0xFF;
    job->buffer[1] = JPEG_EOI;
    got = 2;
  } else {
    job->offset += static_cast<uint64_t>(got);
  }
  job->src.next_input_byte = job->buffer;
  job->src.bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long n) {
  JpegJob* job = JobOf(cinfo);
  if (n <= 0) return;
  if (static_cast<size_t>(n) <= job->src.bytes_in_buffer) {
    job->src.next_input_byte += n;
    job->src.bytes_in_buffer -= static_cast<size_t>(n);
    return;
  }
  // Skip the rest by moving the read offset; nothing is read for it.
  job->offset += static_cast<uint64_t>(n) - job->src.bytes_in_buffer;
  job->src.bytes_in_buffer = 0;
}

// The next byte of the marker being read; the source never suspends (a
// short file gets an end marker instead).
unsigned NextByte(j_decompress_ptr cinfo) {
  jpeg_source_mgr* src = cinfo->src;
  if (src->bytes_in_buffer == 0) (*src->fill_input_buffer)(cinfo);
  --src->bytes_in_buffer;
  return *src->next_input_byte++;
}

// Reads one APP2 marker, keeping its payload when it is a chunk of an ICC
// profile and skipping it otherwise. It makes no C++ object, as libjpeg may
// longjmp() out of it.
boolean ReadApp2(j_decompress_ptr cinfo) {
  JpegJob* job = JobOf(cinfo);
  IccMarkers& icc = job->icc;
  long length = static_cast<long>(NextByte(cinfo) << 8);
  length += NextByte(cinfo);
  length -= 2;
  if (length < static_cast<long>(imaging::kJpegIccSignatureBytes) + 2) {
    if (length > 0) SkipInputData(cinfo, length);
    return TRUE;
  }
  bool isIcc = true;
  for (size_t i = 0; i < imaging::kJpegIccSignatureBytes; ++i, --length)
    if (NextByte(cinfo) != static_cast<unsigned char>(imaging::kJpegIccSignature[i])) isIcc = false;
  if (!isIcc) {
    SkipInputData(cinfo, length);
    return TRUE;
  }
  const int sequence = static_cast<int>(NextByte(cinfo));
  const int chunks = static_cast<int>(NextByte(cinfo));
  length -= 2;
  const size_t size = static_cast<size_t>(length);
  if (icc.overflow || icc.count == kMaxIccChunks ||
      icc.size + size > imaging::kMaxIccProfileBytes) {
    icc.overflow = true;
    SkipInputData(cinfo, length);
    return TRUE;
  }
  if (icc.size + size > icc.capacity) {
    size_t capacity = icc.capacity ? icc.capacity : 64 * 1024;
    while (capacity < icc.size + size) capacity *= 2;
    void* grown = std::realloc(icc.data, capacity);
    if (!grown) {
      icc.overflow = true;
      SkipInputData(cinfo, length);
      return TRUE;
    }
    icc.data = static_cast<unsigned char*>(grown);
    icc.capacity = capacity;
  }
  auto& c = icc.chunk[icc.count++];
  c.sequence = sequence;
  c.chunks = chunks;
  c.offset = icc.size;
  c.size = size;
  for (size_t i = 0; i < size; ++i) icc.data[icc.size++] = static_cast<unsigned char>(NextByte(cinfo));
  return TRUE;
}

// The picture's colour facts from what the header held.
imaging::ColourTag TagOf(const JpegJob& job, bool cmyk) {
  imaging::ColourTag tag;
  tag.layout = cmyk ? (job.cinfo.saw_Adobe_marker ? imaging::PixelLayout::kInvertedCmyk
                                                  : imaging::PixelLayout::kCmyk)
               : job.cinfo.num_components == 1 ? imaging::PixelLayout::kGrey
                                               : imaging::PixelLayout::kRgb;
  if (job.icc.count == 0) return tag;
  if (job.icc.overflow) {
    tag.kind = imaging::ColourTag::Kind::kDamaged;
    tag.problem = "it has more chunks or bytes than a profile can have";
    return tag;
  }
  std::vector<imaging::IccChunk> chunks(static_cast<size_t>(job.icc.count));
  for (int i = 0; i < job.icc.count; ++i) {
    const auto& c = job.icc.chunk[i];
    chunks[i].sequence = c.sequence;
    chunks[i].count = c.chunks;
    chunks[i].bytes.assign(reinterpret_cast<const char*>(job.icc.data) + c.offset, c.size);
  }
  tag.kind = imaging::AssembleJpegIccProfile(chunks, &tag.icc, &tag.problem)
                 ? imaging::ColourTag::Kind::kIcc
                 : imaging::ColourTag::Kind::kDamaged;
  return tag;
}

bool Create(JpegJob* job) {
  if (setjmp(job->jmp)) return false;
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  job->cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
  return true;
}

bool ReadHeader(JpegJob* job) {
  if (setjmp(job->jmp)) return false;
  jpeg_read_header(&job->cinfo, TRUE);
  return true;
}

// True once every component has the first part of its DC coefficients.
bool DcComplete(j_decompress_ptr cinfo) {
  if (!cinfo->coef_bits) return false;
  for (int c = 0; c < cinfo->num_components; ++c)
    if (cinfo->coef_bits[c][0] < 0) return false;
  return true;
}

// With `dcOnly`, reads a progressive file only as far as its first DC scans
// and prepares output from them: at 1/8 scale each output pixel is its
// block's DC coefficient alone, so the later scans would change nothing but
// the lowest bits.
bool Start(JpegJob* job, bool dcOnly) {
  if (setjmp(job->jmp)) return false;
  j_decompress_ptr cinfo = &job->cinfo;
  if (!dcOnly) {
    jpeg_start_decompress(cinfo);
    return true;
  }
  cinfo->buffered_image = TRUE;
  cinfo->do_block_smoothing = FALSE;  // it guesses AC values, which 1/8 ignores
  jpeg_start_decompress(cinfo);
  for (;;) {
    int status = jpeg_consume_input(cinfo);
    WatchScans(reinterpret_cast<j_common_ptr>(cinfo));
    if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED) break;
    if (status == JPEG_SCAN_COMPLETED && DcComplete(cinfo)) break;
  }
  jpeg_start_output(cinfo, cinfo->input_scan_number);
  return true;
}

bool ReadRows(JpegJob* job, JSAMPARRAY rows, JDIMENSION max, JDIMENSION* got) {
  if (setjmp(job->jmp)) return false;
  *got = jpeg_read_scanlines(&job->cinfo, rows, max);
  return true;
}

bool Finish(JpegJob* job, bool dcOnly) {
  if (setjmp(job->jmp)) return false;
  if (dcOnly) {
    jpeg_finish_output(&job->cinfo);
    jpeg_abort_decompress(&job->cinfo);  // the remaining scans are not read
  } else {
    jpeg_finish_decompress(&job->cinfo);
  }
  return true;
}

Error Failure(const JpegJob& job, const std::string& describe) {
  imaging::StopIfCancelled(job.cancel);
  if (job.readErrno) return Error("cannot read " + describe + ": " + ErrnoText(job.readErrno));
  if (job.tooManyScans)
    return Error(describe + " has more than " + std::to_string(imaging::kMaxJpegScans) +
                 " scans, more than any camera or program writes; it is not decoded");
  if (job.failureCode == JERR_OUT_OF_MEMORY || job.failureCode == JERR_NO_BACKING_STORE)
    return Error(describe + " needs more memory to decode than this program allows (" +
                 std::to_string(kJpegMemoryLimit >> 20) + " MiB)");
  return Error(describe + " cannot be decoded: " + job.failure);
}

}  // namespace

imaging::DecodedPicture DecodeJpegWithLibjpeg(const InputFile& file,
                                              const imaging::TargetPlanner& plan) {
  const std::string describe = file.Describe();
  // Value-initialised: every field starts zeroed, as libjpeg expects.
  std::unique_ptr<JpegJob> job(new JpegJob());
  job->fd = file.fd();
  job->cinfo.err = jpeg_std_error(&job->err);
  job->err.error_exit = ErrorExit;
  job->err.emit_message = EmitMessage;
  job->err.output_message = OutputMessage;
  job->cinfo.client_data = job.get();
  if (!Create(job.get())) throw Failure(*job, describe);
  job->progress.progress_monitor = WatchScans;
  job->cinfo.progress = &job->progress;

  j_decompress_ptr cinfo = &job->cinfo;
  job->src.init_source = InitSource;
  job->src.fill_input_buffer = FillInputBuffer;
  job->src.skip_input_data = SkipInputData;
  job->src.resync_to_restart = jpeg_resync_to_restart;
  job->src.term_source = TermSource;
  cinfo->src = &job->src;
  jpeg_set_marker_processor(cinfo, JPEG_APP0 + 2, ReadApp2);
  if (!ReadHeader(job.get())) throw Failure(*job, describe);

  // Refuse absurd sizes before the decoder allocates anything for them.
  const uint64_t pixels = static_cast<uint64_t>(cinfo->image_width) * cinfo->image_height;
  const std::string size =
      std::to_string(cinfo->image_width) + " x " + std::to_string(cinfo->image_height);
  if (pixels > imaging::kMaxPicturePixels)
    throw Error(describe + " claims to be " + size + " pixels, more than this program decodes (" +
                std::to_string(imaging::kMaxPicturePixels) + " pixels at most)");
  if (pixels > kMaxJpegPixelsPerByte * file.size())
    throw Error(describe + " claims to be " + size + " pixels, more than its " +
                std::to_string(file.size()) + " bytes can hold");

  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  imaging::DecodedPicture decoded;
  decoded.info =
      imaging::PictureInfo{imaging::PictureKind::kJpeg, cinfo->image_width, cinfo->image_height};
  decoded.colour = TagOf(*job, cmyk);
  const std::vector<imaging::Target> targets = plan(decoded.info);
  if (targets.empty()) return decoded;
  job->cancel = imaging::CancelOf(targets);
  // The most demanding target sets the reduction; the others average more.
  int reduction = 8;
  for (const imaging::Target& t : targets)
    reduction = std::min(reduction, JpegReduction(imaging::WindowWidth(t, cinfo->image_width),
                                                  imaging::WindowHeight(t, cinfo->image_height),
                                                  t.width, t.height));
  cinfo->scale_num = 1;
  cinfo->scale_denom = static_cast<unsigned>(reduction);
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  const bool inverted = cinfo->saw_Adobe_marker;
  // A CMYK picture's profile needs all four inks of a pixel, so with one
  // the inks are scaled as they are (cyan, magenta, yellow in one set of
  // targets, black in a second) and converted on the small results.
  // Converting the decoder's reduced rows before scaling instead looked the
  // same but cost a measurable 30 ms on an 18-megapixel picture; this costs
  // next to nothing.
  imaging::ColourTransform cmykProfile;
  if (cmyk) {
    cmykProfile = imaging::ColourTransform(decoded.colour, describe);
    decoded.colour = imaging::ColourTag();
  }
  const bool inks = !cmykProfile.identity();
  const bool dcOnly = cinfo->progressive_mode && reduction == 8;
  if (!Start(job.get(), dcOnly)) throw Failure(*job, describe);

  const int outW = static_cast<int>(cinfo->output_width);
  const int outH = static_cast<int>(cinfo->output_height);
  const int components = cinfo->output_components;
  // With inks a result is final only once its profile is applied, at the
  // end: then it is held whatever its target asks, and handed on after.
  imaging::TargetResults sinks(inks ? imaging::TargetsHeld(targets) : targets, cinfo->image_width,
                               cinfo->image_height, outW, outH, reduction, decoded.colour);
  std::unique_ptr<imaging::TargetResults> blackSinks;
  if (inks)
    blackSinks.reset(new imaging::TargetResults(imaging::TargetsHeld(targets), cinfo->image_width,
                                                cinfo->image_height, outW, outH, reduction));

  const int batch = cinfo->rec_outbuf_height > 0 ? cinfo->rec_outbuf_height : 1;
  const size_t stride = static_cast<size_t>(outW) * components;
  std::vector<JSAMPLE> samples(stride * batch);
  std::vector<JSAMPROW> rows(static_cast<size_t>(batch));
  for (int i = 0; i < batch; ++i) rows[i] = samples.data() + stride * i;
  std::vector<uint8_t> rgb(cmyk ? static_cast<size_t>(outW) * 3 : 0);
  std::vector<uint8_t> black(inks ? static_cast<size_t>(outW) * 3 : 0);

  while (cinfo->output_scanline < cinfo->output_height) {
    const int y = static_cast<int>(cinfo->output_scanline);
    JDIMENSION got = 0;
    if (!ReadRows(job.get(), rows.data(), static_cast<JDIMENSION>(batch), &got))
      throw Failure(*job, describe);
    if (got == 0) break;  // cannot happen without a suspending source
    for (JDIMENSION i = 0; i < got; ++i) {
      if (inks) {
        const JSAMPLE* in = rows[i];
        for (int x = 0; x < outW; ++x, in += 4) {
          rgb[3 * x] = in[0];
          rgb[3 * x + 1] = in[1];
          rgb[3 * x + 2] = in[2];
          black[3 * x] = in[3];
        }
        sinks.AddRow(y + static_cast<int>(i), rgb.data());
        blackSinks->AddRow(y + static_cast<int>(i), black.data());
      } else if (cmyk) {
        imaging::CmykToRgb(rows[i], outW, inverted, rgb.data());
        sinks.AddRow(y + static_cast<int>(i), rgb.data());
      } else {
        sinks.AddRow(y + static_cast<int>(i), rows[i]);
      }
    }
  }
  if (!Finish(job.get(), dcOnly)) throw Failure(*job, describe);

  if (job->warnings > 0) {
    std::string more = job->warnings > 1
                           ? " and " + std::to_string(job->warnings - 1) + " more problem" +
                                 (job->warnings > 2 ? "s" : "")
                           : "";
    Warn(describe + " is damaged or incomplete (" + job->firstWarning + more +
         "); the thumbnail shows what could be decoded");
  }
  decoded.results = sinks.Finish();
  if (inks) {
    const std::vector<imaging::Image> blacks = blackSinks->Finish();
    for (size_t r = 0; r < decoded.results.size(); ++r) {
      imaging::Image& result = decoded.results[r];
      const size_t count = static_cast<size_t>(result.width) * result.height;
      std::vector<uint8_t> ink(count * 4);
      for (size_t p = 0; p < count; ++p) {
        std::memcpy(&ink[4 * p], &result.rgb[3 * p], 3);
        ink[4 * p + 3] = blacks[r].rgb[3 * p];
      }
      cmykProfile.ApplyCmyk(ink.data(), static_cast<int>(count), result.rgb.data());
    }
    imaging::HandOnHeldResults(targets, &decoded.results);
  }
  return decoded;
}

}  // namespace kvref::jpeg
