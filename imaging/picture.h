// Pictures this program reads, told apart by their first bytes rather than
// their names, and the limits every reader applies before allocating.
#ifndef KVREF_IMAGING_PICTURE_H_
#define KVREF_IMAGING_PICTURE_H_

#include <cstddef>
#include <cstdint>

#include "common/file_io.h"
#include "imaging/image.h"

// kHeif covers every picture in the HEIF container, AVIF included: they
// are told apart only when decoded.
enum class PictureKind { kUnknown, kJpeg, kPng, kBmp, kHeif };

// How many of a file's first bytes PictureKindOf needs at most: a HEIF
// file's brands are listed in its first box.
constexpr size_t kPictureHeadBytes = 64;

// The kind of picture that starts with the `n` bytes at `head`.
PictureKind PictureKindOf(const uint8_t* head, size_t n);

// Reads the picture in `file`, whatever its kind, and scales it to exactly
// `width` x `height` pixels without keeping its proportions. Throws Error
// naming the file (file.Describe()) when it cannot.
Image ScalePicture(const InputFile& file, int width, int height);

// Bitmaps are read whole; larger files are refused.
constexpr uint64_t kMaxBmpFileBytes = 256ull << 20;

// Reads up to `n` bytes at `offset` of the file open as `fd`, retrying
// interrupted reads. Returns the count read (fewer only at the end of the
// file) or -1 with errno set.
long ReadAt(int fd, uint64_t offset, void* buf, size_t n);

#endif  // KVREF_IMAGING_PICTURE_H_
