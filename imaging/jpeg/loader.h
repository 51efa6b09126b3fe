// Decodes JPEG photographs straight into a Scaler, a few rows at a time, so
// the full-size picture is never held in memory. Large pictures are decoded
// at a reduced size by the decoder itself (its DCT scaling), which costs far
// less than decoding every pixel and averaging them afterwards.
#ifndef KVREF_IMAGING_JPEG_LOADER_H_
#define KVREF_IMAGING_JPEG_LOADER_H_

#include <cstdint>

#include "common/file_io.h"
#include "imaging/image/image.h"
#include "imaging/resample/plan.h"

// Decodes the JPEG in `file` once and gives every target `plan` asks for,
// once it knows the picture's size, its own picture. Damaged or incomplete
// data still gives pictures, with one warning. Nothing is decoded when the
// plan asks for nothing.
// A progressive file bound for 1/8 is read only as far as its DC scans, by
// the program's own reader (imaging/jpeg/dc_reader.h) when that takes it.
// Work for targets with a cancel flag stops with an Error once it is set.
DecodedPicture DecodeJpeg(const InputFile& file, const TargetPlanner& plan);

// The same through libjpeg alone.
DecodedPicture DecodeJpegWithLibjpeg(const InputFile& file, const TargetPlanner& plan);

// Decodes the JPEG in `file` and scales it to `width` x `height`.
Image ScaleJpeg(const InputFile& file, int width, int height);

// The decoder's reduction (8, 4, 2 or 1) for a picture (or a window of
// one) of imageW x imageH bound for dstW x dstH: the strongest that still leaves at least four
// source pixels per target pixel along each axis, so the final averaging
// has enough to work with.
int JpegReduction(double imageW, double imageH, int dstW, int dstH);

// The decoder's working memory is capped: a progressive picture keeps all
// its coefficients, two bytes per sample.
constexpr long kJpegMemoryLimit = 256L << 20;
// Even a blank picture costs a few bits per 8 x 8 block, so a header that
// claims more pixels than this per byte of file is not believed.
constexpr uint64_t kMaxJpegPixelsPerByte = 2048;

#endif  // KVREF_IMAGING_JPEG_LOADER_H_
