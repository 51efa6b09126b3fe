// Test pictures encoded and decoded with libjpeg itself, in every variant
// the thumbnail reader must handle.
#ifndef KVREF_TESTS_HELPERS_JPEG_MAKER_H_
#define KVREF_TESTS_HELPERS_JPEG_MAKER_H_

#include <string>
#include <vector>

#include "imaging/image/image.h"

namespace kvref {

enum class JpegColour { kYCbCr, kRgb, kGrey, kCmyk, kYcck };

struct JpegOptions {
  int quality = 90;
  bool progressive = false;
  bool arithmetic = false;
  int restartRows = 0;  // a restart marker every this many MCU rows
  JpegColour colour = JpegColour::kYCbCr;
  // For kCmyk and kYcck: write Adobe's marker and store every value
  // inverted (255 = no ink), as Photoshop does; else store plain ink.
  bool adobeInverted = true;
  // Sampling factors of the first component; the others are 1 x 1.
  int lumaH = 2;
  int lumaV = 2;
  // An ICC profile to embed, in APP2 "ICC_PROFILE" chunks.
  std::string iccProfile;
  // For progressive files: how the first DC scans are laid out, and the
  // bits they leave for later (successive approximation). kLibjpeg is
  // libjpeg's own progression.
  enum class DcScans { kLibjpeg, kInterleaved, kEachComponent, kLumaThenRest };
  DcScans dcScans = DcScans::kLibjpeg;
  int dcAl = 0;
  // For sequential files: a scan of its own for each component.
  bool scanPerComponent = false;
  // Huffman tables made for the picture rather than the standard ones.
  bool optimizeCoding = false;
};

// `image` as a JPEG file. CMYK pictures get the ink that reproduces the
// image's colours exactly (black ink = 255 - the largest of r, g, b).
std::string EncodeJpeg(const imaging::Image& image, const JpegOptions& options = {});

// The whole picture at full size, as libjpeg decodes it by default.
imaging::Image DecodeJpegFull(const std::string& bytes);

// The picture decoded so that moving its coefficients moves its pixels
// exactly: floating-point inverse DCT, chroma replicated, not smoothed.
imaging::Image DecodeJpegExact(const std::string& bytes);

// `jpeg` with the segment `marker` (the byte after 0xFF) holding `payload`
// put right after its start-of-image marker.
std::string WithSegment(const std::string& jpeg, int marker, const std::string& payload);

// An APP1 payload "Exif\0\0" + TIFF whose first IFD holds two other tags
// around the orientation `orientation` (none when 0).
std::string ExifPayload(int orientation, bool bigEndian);

// `jpeg` with the marker segments `segments` (each from its 0xFF byte)
// inserted just after the start-of-image marker.
std::string InsertJpegSegments(const std::string& jpeg, const std::vector<std::string>& segments);

// An APP2 "ICC_PROFILE" segment: chunk `sequence` of `count`, holding `bytes`.
std::string IccSegment(int sequence, int count, const std::string& bytes);

// The picture at 1/8 as the thumbnail reader had libjpeg make it from a
// progressive file's first DC scans alone (CMYK turned to RGB as it does);
// a sequential file is decoded whole.
imaging::Image DecodeJpegDcAtEighth(const std::string& bytes);

// Offset of the first SOF0/SOF1/SOF2 marker's height field (the width
// follows it), or npos.
size_t FindSofSize(const std::string& jpeg);

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_JPEG_MAKER_H_
