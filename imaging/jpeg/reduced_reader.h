// Makes a sequential Huffman-coded JPEG's picture at 1/4 or 1/2 as
// libjpeg's scaled decode makes it: each block's coefficients decoded (a
// table lookup passing most codes with their extra bits at once), the
// reduced inverse transform libjpeg chooses for each component (2 x 2,
// 4 x 4 or 8 x 8, so that a subsampled component mostly comes out at the
// others' size), its 2:1 horizontal upsampling where one is left, and its
// colour conversion. One MCU row is held at a time; with a spare core the
// transforms and everything after them run on a second thread while the
// first decodes on.
//
// Like the 1/8 reader (imaging/jpeg/dc_reader.h) it is narrow on purpose:
// it takes only one interleaved scan (or a grey picture's one scan) with
// no damage, and declines everything else, progressive files included, so
// that libjpeg decodes those as before. The picture agrees with libjpeg's
// within one level per channel.
#ifndef KVREF_IMAGING_JPEG_REDUCED_READER_H_
#define KVREF_IMAGING_JPEG_REDUCED_READER_H_

#include <cstdint>
#include <functional>
#include <optional>

#include "common/file_io.h"
#include "imaging/resample/plan.h"

namespace kvref::jpeg {

// Reads the JPEG open as `fd` at the reduction `choose` gives once it knows
// the picture's size and whether it is grey (4 or 2; anything else
// declines), handing each row of
// the reduced picture to `row` as red, green and blue, top row first, from
// one thread (with `pipelined`, not the caller's). False when the reader
// declines the file, possibly after some rows were handed on.
struct JpegReducedRows {
  std::function<int(uint32_t width, uint32_t height, bool grey)> choose;
  std::function<void(int y, int width, const uint8_t* rgb)> row;
  bool pipelined = false;
};
bool ReadJpegReduced(int fd, const JpegReducedRows& how);

// Makes the targets `plan` asks for at 1/4 or 1/2 when that is the
// reduction libjpeg would be asked for (see JpegReduction) and the reader
// takes the file; nothing otherwise. The results are handed on only once
// the whole picture is read, so that a file declined late leaves no trace.
std::optional<imaging::DecodedPicture> DecodeJpegReduced(const InputFile& file,
                                                         const imaging::TargetPlanner& plan);

}  // namespace kvref::jpeg

#endif  // KVREF_IMAGING_JPEG_REDUCED_READER_H_
