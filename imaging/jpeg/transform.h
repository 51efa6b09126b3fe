// Lossless changes to a JPEG: turns and flips of its DCT coefficients,
// progressive or arithmetic coding rewritten as baseline Huffman coding,
// and metadata removed. The coefficients, and so the decoded picture, are
// those of the original (moved, for a turn or flip).
#ifndef KVREF_IMAGING_JPEG_TRANSFORM_H_
#define KVREF_IMAGING_JPEG_TRANSFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvref::jpeg {

struct JpegEdit {
  // The EXIF orientation (1 to 8) to undo: the result stands upright and
  // its orientation tag says 1. Edge blocks that cannot move with the turn
  // (part of an MCU at the right or bottom edge) are cut off: at most 15
  // pixels a side.
  int orientation = 1;
  // Progressive or arithmetic-coded pictures become baseline Huffman.
  bool baseline = false;
  // EXIF, XMP, IPTC, comments, ICC profiles, every other application
  // segment but the JFIF header and Adobe's colour marker, and bytes after
  // the end of the picture, are removed.
  bool strip = false;
  // With strip and no turn: an EXIF orientation other than 1 is kept, as
  // the only metadata, so that viewers that honour it still show the
  // picture upright.
  bool keepOrientation = false;
};

// How the picture's frame is coded, from its first start-of-frame marker.
struct JpegCoding {
  bool found = false;
  bool progressive = false;
  bool arithmetic = false;
};
JpegCoding JpegCodingOf(const uint8_t* jpeg, size_t n);

// The reassembled ICC profile of the JPEG (APP2 "ICC_PROFILE" chunks in
// sequence order), or "" when there is none or its chunks do not add up.
std::string JpegIccProfile(const uint8_t* jpeg, size_t n);

// `jpeg` with `edit` applied. Throws Error, naming the picture as
// `describe` ("the photograph 'x.jpg'"), when it cannot be done.
std::string EditJpeg(const std::string& jpeg, const JpegEdit& edit, const std::string& describe);

// Pictures whose coefficients would need more memory than this are not
// transformed (about 170 megapixels at 4:2:0).
constexpr uint64_t kMaxTransformBytes = 1ull << 30;

// Whether the JPEG's coefficients fit within kMaxTransformBytes and what a
// file of its size may take (imaging/image/budget.h), so that it
// can be turned without loss. True when its header cannot be read: the
// transform itself then says what is wrong.
bool FitsLosslessTransform(const std::string& jpeg);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_TRANSFORM_H_
