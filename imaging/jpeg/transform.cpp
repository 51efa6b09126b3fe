#include "imaging/jpeg/transform.h"

#include <turbojpeg.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "common/error.h"
#include "imaging/image/budget.h"
#include "imaging/image/image.h"
#include "imaging/jpeg/exif_segment.h"
#include "imaging/jpeg/scale.h"
#include "imaging/jpeg/segments.h"
#include "imaging/metadata/exif.h"
#include "imaging/resample/turn.h"

namespace kvref::jpeg {

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool IsJfif(const uint8_t* data, const JpegSegment& s) {
  return SegmentIs(data, s, JpegMarker::APP0, "JFIF\0", 5);
}

// Metadata: every application segment but APP0 (the JFIF header) and
// Adobe's APP14 (it says how the colours are coded), and comments.
bool IsMetadata(const uint8_t* data, const JpegSegment& s) {
  if (s.marker == JpegMarker::COM) return true;
  if (s.marker < JpegMarker::APP1 || s.marker > JpegMarker::APP15) return false;
  return !SegmentIs(data, s, JpegMarker::APP14, "Adobe", 5);
}

// `jpeg` without the segments `drop` picks and, with `dropTrailing`,
// without what follows the end of the picture.
template <typename Pick>
std::string WithoutSegments(const std::string& jpeg, Pick drop, bool dropTrailing) {
  const JpegLayout layout = WalkJpeg(Bytes(jpeg), jpeg.size(), true);
  std::string out;
  out.reserve(jpeg.size());
  size_t kept = 0;  // bytes before this are copied or dropped already
  for (const JpegSegment& s : layout.segments) {
    if (!drop(s)) continue;
    out.append(jpeg, kept, s.start - kept);
    kept = s.start + s.size;
  }
  const size_t end = dropTrailing && layout.reachedEnd ? layout.end : jpeg.size();
  out.append(jpeg, kept, end - kept);
  return out;
}

struct TjFree {
  void operator()(void* p) const { tjFree(static_cast<unsigned char*>(p)); }
};
struct TjDestroy {
  void operator()(void* h) const { tjDestroy(h); }
};

TJXOP OperationFor(int orientation) {
  switch (orientation) {
    case 2: return TJXOP_HFLIP;
    case 3: return TJXOP_ROT180;
    case 4: return TJXOP_VFLIP;
    case 5: return TJXOP_TRANSPOSE;
    case 6: return TJXOP_ROT90;
    case 7: return TJXOP_TRANSVERSE;
    case 8: return TJXOP_ROT270;
    default: return TJXOP_NONE;
  }
}

// Samples per pixel, for the memory the coefficients take.
double SamplesPerPixel(int subsampling, int colourspace) {
  double samples;
  switch (subsampling) {
    case TJSAMP_GRAY: samples = 1; break;
    case TJSAMP_420: case TJSAMP_411: samples = 1.5; break;
    case TJSAMP_422: case TJSAMP_440: samples = 2; break;
    default: samples = 3; break;
  }
  if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) samples = samples * 4 / 3;
  return samples;
}

// The memory the transformer needs for the source's coefficients and the
// result's, two bytes each.
double TransformBytes(int width, int height, int subsampling, int colourspace) {
  return 2.0 * 2.0 * SamplesPerPixel(subsampling, colourspace) * width * static_cast<double>(height);
}

// The most the transformer may take for `jpeg`: the coefficients must fit
// within both the fixed cap and what a file of its size may take.
double AllowedTransformBytes(const std::string& jpeg) {
  return static_cast<double>(std::min(kMaxTransformBytes, imaging::PictureBudget(jpeg.size())));
}

// The transformer reads every scan before it writes anything; a file of
// thousands of tiny scans would keep it busy for minutes.
void CheckScans(const std::string& jpeg, const std::string& describe) {
  const JpegLayout layout = WalkJpeg(Bytes(jpeg), jpeg.size(), true);
  int scans = 0;
  for (const JpegSegment& s : layout.segments)
    if (s.marker == JpegMarker::SOS && ++scans > imaging::kMaxJpegScans)
      throw Error(describe + " has more than " + std::to_string(imaging::kMaxJpegScans) +
                  " scans, more than any camera or program writes; it is not transformed");
}

// One pass through libjpeg-turbo's lossless transformer: the coefficients
// are read, moved by `orientation` and written as Huffman-coded JPEG
// (progressive when `progressive`), with every marker segment kept.
std::string Transform(const std::string& jpeg, int orientation, bool progressive,
                      const std::string& describe) {
  std::unique_ptr<void, TjDestroy> handle(tjInitTransform());
  if (!handle) throw Error("cannot start the JPEG transformer: " + std::string(tjGetErrorStr2(nullptr)));
  auto fail = [&](const std::string& what) {
    return Error("cannot " + what + " " + describe + ": " + tjGetErrorStr2(handle.get()));
  };

  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), Bytes(jpeg), jpeg.size(), &width, &height, &subsampling,
                          &colourspace) != 0)
    throw fail("read");
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (pixels > imaging::kMaxPicturePixels || pixels > kMaxJpegPixelsPerByte * jpeg.size())
    throw Error(describe + " claims to be " + size + " pixels, more than it can hold or this " +
                "program transforms");
  const double bytes = TransformBytes(width, height, subsampling, colourspace);
  const double allowed = AllowedTransformBytes(jpeg);
  if (bytes > allowed)
    throw Error(describe + " (" + size + " pixels) is too large to transform losslessly: " +
                "its coefficients would need more than " +
                imaging::MebibytesText(static_cast<uint64_t>(allowed)));
  CheckScans(jpeg, describe);

  tjtransform t{};
  t.op = OperationFor(orientation);
  t.options = TJXOPT_TRIM | (progressive ? TJXOPT_PROGRESSIVE : 0);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const int rc = tjTransform(handle.get(), Bytes(jpeg), jpeg.size(), 1, &out, &outSize, &t, 0);
  std::unique_ptr<unsigned char, TjFree> owned(out);
  if (rc != 0) {
    // After a warning TurboJPEG reports even a later fatal error as a
    // warning, and hands back a buffer it never finished: only a whole
    // JPEG is taken as the result.
    const bool whole = out && outSize > 0 &&
                       WalkJpeg(out, static_cast<size_t>(outSize), true).reachedEnd;
    if (tjGetErrorCode(handle.get()) != TJERR_WARNING || !whole) throw fail("transform");
    // Damaged data is carried over as the decoder read it, as any viewer
    // shows the original.
    Warn(describe + ": " + tjGetErrorStr2(handle.get()));
  }
  return std::string(reinterpret_cast<const char*>(out), outSize);
}

bool HasJfif(const std::string& jpeg) {
  const JpegLayout layout = WalkJpeg(Bytes(jpeg), jpeg.size(), false);
  for (const JpegSegment& s : layout.segments)
    if (IsJfif(Bytes(jpeg), s)) return true;
  return false;
}

}  // namespace

JpegCoding JpegCodingOf(const uint8_t* jpeg, size_t n) {
  JpegCoding coding;
  for (const JpegSegment& s : WalkJpeg(jpeg, n, false).segments) {
    if (!IsStartOfFrame(s.marker)) continue;
    coding.found = true;
    const int type = s.marker & 0x0F;  // SOF0 to SOF15
    coding.arithmetic = type >= 8;
    coding.progressive = (type & 3) == 2;  // SOF2, SOF6, SOF10, SOF14
    break;
  }
  return coding;
}

std::string JpegIccProfile(const uint8_t* jpeg, size_t n) {
  static const char kIccId[] = "ICC_PROFILE";  // 12 bytes with the terminator
  std::map<int, std::string> chunks;
  int count = 0;
  for (const JpegSegment& s : WalkJpeg(jpeg, n, false).segments) {
    if (!SegmentIs(jpeg, s, JpegMarker::APP2, kIccId, 12) || s.payloadSize() < 14) continue;
    const uint8_t* p = jpeg + s.payload();
    const int sequence = p[12], total = p[13];
    if (sequence == 0 || total == 0 || sequence > total || (count && total != count)) return "";
    count = total;
    if (!chunks.emplace(sequence, std::string(reinterpret_cast<const char*>(p) + 14,
                                              s.payloadSize() - 14)).second)
      return "";
  }
  if (count == 0 || static_cast<int>(chunks.size()) != count) return "";
  std::string profile;
  for (const auto& chunk : chunks) profile += chunk.second;
  return profile;
}

bool FitsLosslessTransform(const std::string& jpeg) {
  std::unique_ptr<void, TjDestroy> handle(tjInitTransform());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (!handle || tjDecompressHeader3(handle.get(), Bytes(jpeg), jpeg.size(), &width, &height,
                                     &subsampling, &colourspace) != 0)
    return true;
  return TransformBytes(width, height, subsampling, colourspace) <= AllowedTransformBytes(jpeg);
}

std::string EditJpeg(const std::string& jpeg, const JpegEdit& edit, const std::string& describe) {
  const JpegCoding coding = JpegCodingOf(Bytes(jpeg), jpeg.size());
  if (!coding.found) throw Error(describe + " is damaged or not a JPEG kvref can transform: no frame header found");
  const bool turn = edit.orientation >= 2 && edit.orientation <= 8;
  const bool recode = edit.baseline && (coding.progressive || coding.arithmetic);

  std::string out = jpeg;
  if (turn || recode) {
    const bool hadJfif = HasJfif(jpeg);
    out = Transform(jpeg, edit.orientation, coding.progressive && !edit.baseline, describe);
    // The writer adds a JFIF header of its own to a picture that had none.
    if (!hadJfif)
      out = WithoutSegments(out, [&](const JpegSegment& s) { return IsJfif(Bytes(out), s); }, false);
    if (turn) {
      const imaging::ExifOrientation tag = ReadExifOrientation(Bytes(out), out.size());
      if (tag.value != 0) imaging::WriteExifOrientation(&out, tag, 1);
    }
  }
  if (edit.strip) {
    const int kept = edit.keepOrientation && !turn ? ReadExifOrientation(Bytes(out), out.size()).value : 0;
    out = WithoutSegments(out, [&](const JpegSegment& s) { return IsMetadata(Bytes(out), s); }, true);
    if (imaging::IsOrientation(kept) && kept != 1) {
      // After the JFIF header where there is one, as the two standards
      // each want theirs first.
      const JpegLayout layout = WalkJpeg(Bytes(out), out.size(), false);
      size_t at = 2;
      if (layout.segments.size() > 1 && IsJfif(Bytes(out), layout.segments[1]))
        at = layout.segments[1].start + layout.segments[1].size;
      out.insert(at, OrientationOnlyExifSegment(kept));
    }
  }
  return out;
}

}  // namespace kvref::jpeg
