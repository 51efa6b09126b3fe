// HEIF test pictures, made at test time: with heif-enc (libheif's example
// encoder) as a user would, or through libheif's own encoder when a
// rotation in the container is wanted, which heif-enc cannot write.
#ifndef KVREF_TESTS_HELPERS_HEIF_MAKER_H_
#define KVREF_TESTS_HELPERS_HEIF_MAKER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image/image.h"

namespace kvref {

// Whether heif-enc can be run.
bool HeifEncoderAvailable();

// `image` as a HEIF file written by heif-enc: lossless (RGB kept as it is)
// or at `quality`. "" when heif-enc fails.
std::string EncodeHeifWithTool(const imaging::Image& image, bool lossless, int quality = 90);

// `image` stored as it is, with the container's rotation and mirroring set
// to show it as the EXIF `orientation` (1 to 8) says. "" when libheif has
// no HEVC encoder. A non-empty `icc` is embedded as the picture's profile.
std::string EncodeHeifOriented(const imaging::Image& image, int orientation,
                               const std::string& icc = "");

// `image` as EncodeHeifOriented stores it upright, with an EXIF item (the
// TIFF structure `exifTiff`) and an XMP item (`xmp`), each when not empty.
// "" when libheif has no HEVC encoder.
std::string EncodeHeifWithMetadata(const imaging::Image& image, const std::string& exifTiff,
                                   const std::string& xmp);

// A grid HEIF whose `columns` x `rows` places show the picture of
// `tileHeif` (a one-picture HEIF, as EncodeHeifOriented writes), declared
// `width` x `height`. Place i (row by row) names tile item tileOf[i] (as
// many references as tileOf has, whatever the places); every tile item
// shares the one tile's coded data. "" when `tileHeif` is not as expected.
std::string MakeHeifGrid(const std::string& tileHeif, int columns, int rows, uint32_t width,
                         uint32_t height, const std::vector<int>& tileOf);

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_HEIF_MAKER_H_
