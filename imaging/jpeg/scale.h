// What every JPEG reader here agrees on before decoding: how far a picture
// may be reduced for its targets, and the limits that keep a hostile header
// from asking for unbounded work.
#ifndef KVREF_IMAGING_JPEG_SCALE_H_
#define KVREF_IMAGING_JPEG_SCALE_H_

#include <cstdint>

namespace kvref::jpeg {

// The decoder's reduction (8, 4, 2 or 1) for a picture (or a window of
// one) of imageW x imageH bound for dstW x dstH: the strongest that still
// leaves at least four source pixels per target pixel along each axis, so
// the final averaging has enough to work with.
int JpegReduction(double imageW, double imageH, int dstW, int dstH);

// The decoder's working memory is capped: a progressive picture keeps all
// its coefficients, two bytes per sample.
constexpr long kJpegMemoryLimit = 256L << 20;
// Even a blank picture costs a few bits per 8 x 8 block, so a header that
// claims more pixels than this per byte of file is not believed.
constexpr uint64_t kMaxJpegPixelsPerByte = 2048;

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_SCALE_H_
