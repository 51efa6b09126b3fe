/*
 * Runs the JPEG probes and then one lossless edit on the same bytes, trapping unless the edited
 * output begins with FF D8.
 */
#include "fuzz/transform_input.h"

#include <string>

#include "common/error.h"
#include "imaging/jpeg/transform.h"

namespace kvref {

void ExerciseTransformInput(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const uint8_t last = data[size - 1];
  const std::string jpeg(reinterpret_cast<const char*>(data), size - 1);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(jpeg.data());
  jpeg::JpegCodingOf(bytes, jpeg.size());
  jpeg::JpegIccProfile(bytes, jpeg.size());
  jpeg::FitsLosslessTransform(jpeg);

  jpeg::JpegEdit edit;
  // A last byte of 0x2B, for example, gives orientation 4 with baseline and keepOrientation set
  // and strip clear.
  edit.orientation = (last & 7) + 1;
  edit.baseline = last & 0x08;
  edit.strip = last & 0x10;
  edit.keepOrientation = last & 0x20;
  try {
    const std::string out = jpeg::EditJpeg(jpeg, edit, "the picture");
    if (out.size() < 2 || static_cast<uint8_t>(out[0]) != 0xFF || static_cast<uint8_t>(out[1]) != 0xD8)
      __builtin_trap();
  } catch (const Error&) {
  }
}

}  // namespace kvref
