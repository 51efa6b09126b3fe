#include "imaging/jpeg/decode.h"

#include <optional>
#include <utility>

#include "imaging/jpeg/dc_reader.h"
#include "imaging/jpeg/loader.h"

namespace kvref {

DecodedPicture DecodeJpeg(const InputFile& file, const TargetPlanner& plan) {
  if (std::optional<DecodedPicture> fromDc = DecodeJpegFromDcScans(file, plan))
    return std::move(*fromDc);
  return DecodeJpegWithLibjpeg(file, plan);
}

}  // namespace kvref
