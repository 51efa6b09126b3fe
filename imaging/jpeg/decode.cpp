/*
 * Tries up to three readers in a fixed order: the first two decline with an empty optional, while
 * libjpeg comes last, so its result or exception goes to the caller.
 */
#include "imaging/jpeg/decode.h"

#include <optional>
#include <utility>

#include "imaging/jpeg/dc_reader.h"
#include "imaging/jpeg/loader.h"
#include "imaging/jpeg/marker_codes.h"
#include "imaging/jpeg/reduced_reader.h"

namespace kvref::jpeg {

bool IsJpeg(const uint8_t* head, size_t n) {
  // The length test comes first, so a short buffer is not read past its end.
  return n >= 3 && head[0] == 0xFF && head[1] == JpegMarker::SOI && head[2] == 0xFF;
}

imaging::DecodedPicture DecodeJpeg(const InputFile& file, const imaging::TargetPlanner& plan) {
  if (std::optional<imaging::DecodedPicture> fromDc = DecodeJpegFromDcScans(file, plan))
    return std::move(*fromDc);
  if (std::optional<imaging::DecodedPicture> reduced = DecodeJpegReduced(file, plan))
    return std::move(*reduced);
  return DecodeJpegWithLibjpeg(file, plan);
}

}  // namespace kvref::jpeg
