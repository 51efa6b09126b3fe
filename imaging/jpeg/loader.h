// Decodes JPEG photographs straight into a Scaler, a few rows at a time, so
// the full-size picture is never held in memory. Large pictures are decoded
// at a reduced size by the decoder itself (its DCT scaling), which costs far
// less than decoding every pixel and averaging them afterwards.
#ifndef KVREF_IMAGING_JPEG_LOADER_H_
#define KVREF_IMAGING_JPEG_LOADER_H_

#include "common/file_io.h"
#include "imaging/resample/plan.h"

namespace kvref::jpeg {

// Decodes the JPEG in `file` through libjpeg, once, giving every target
// `plan` asks for, once it knows the picture's size, its own picture.
// Damaged or incomplete data still gives pictures, with one warning.
// Nothing is decoded when the plan asks for nothing. Work for targets with
// a cancel flag stops with an Error once it is set.
imaging::DecodedPicture DecodeJpegWithLibjpeg(const InputFile& file,
                                              const imaging::TargetPlanner& plan);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_LOADER_H_
