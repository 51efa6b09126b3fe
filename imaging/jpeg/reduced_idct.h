// libjpeg's inverse transforms for one 8 x 8 block of a sequential JPEG, in
// its integer arithmetic, producing the block at full size (8 x 8), at 1/2
// (4 x 4) or at 1/4 (2 x 2): what its decoder gives at those scales, for
// the program's own reduced reader (imaging/jpeg/reduced_reader.h).
//
// libjpeg runs its vector versions of these where the machine has them;
// they keep intermediate values in 16 bits where the plain versions keep
// 32, so the two differ only for values no encoder writes. A block with
// such values is reported, and the reader leaves the file to libjpeg.
#ifndef KVREF_IMAGING_JPEG_REDUCED_IDCT_H_
#define KVREF_IMAGING_JPEG_REDUCED_IDCT_H_

#include <cstddef>
#include <cstdint>

namespace kvref::jpeg {

// The block's coefficients `coef` and quantizers `quant` in natural
// (row-major) order, each quantizer at most 32767; `size` x `size` samples
// written at `out`, rows `stride` apart. False where a dequantized value or
// an intermediate one leaves 16 bits, or a result leaves the range
// libjpeg's limit table maps without wrapping.
bool InverseTransform8x8(const int16_t* coef, const int32_t* quant, uint8_t* out, size_t stride);
bool InverseTransform4x4(const int16_t* coef, const int32_t* quant, uint8_t* out, size_t stride);
bool InverseTransform2x2(const int16_t* coef, const int32_t* quant, uint8_t* out, size_t stride);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_REDUCED_IDCT_H_
