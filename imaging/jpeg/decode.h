// The JPEG entry point: chooses the program's own reader where it takes the
// picture and the targets, else libjpeg.
#ifndef KVREF_IMAGING_JPEG_DECODE_H_
#define KVREF_IMAGING_JPEG_DECODE_H_

#include <cstddef>
#include <cstdint>

#include "common/file_io.h"
#include "imaging/resample/plan.h"

namespace kvref::jpeg {

// Whether the `n` bytes at `head` begin a JPEG: SOI and the 0xFF of the
// next marker.
bool IsJpeg(const uint8_t* head, size_t n);

// Decodes the JPEG in `file` once and gives every target `plan` asks for,
// once it knows the picture's size, its own picture. Damaged or incomplete
// data still gives pictures, with one warning. Nothing is decoded when the
// plan asks for nothing.
// A picture bound for 1/8 is read only as far as its DC coefficients, by
// the program's own reader (imaging/jpeg/dc_reader.h) when that takes it;
// one bound for 1/4 or 1/2 by its reduced reader (imaging/jpeg/reduced_reader.h)
// when that takes it; everything else by libjpeg (imaging/jpeg/loader.h).
// Work for targets with a cancel flag stops with an Error once it is set.
imaging::DecodedPicture DecodeJpeg(const InputFile& file, const imaging::TargetPlanner& plan);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_DECODE_H_
