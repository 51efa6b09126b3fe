// The picture formats this program reads, each described once: what the
// commands call it, the file endings people give it, how its first bytes
// tell it, which decoder reads it and the ending `extract` gives a
// photograph of its kind. The commands, the bash completion and the page's
// file picker take the formats from here (tests hold the last two to it).
#ifndef KVREF_IMAGING_PICTURE_FORMAT_H_
#define KVREF_IMAGING_PICTURE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "imaging/resample/plan.h"

namespace kvref::imaging {

struct PictureFormat {
  PictureKind kind;
  const char* name;        // "JPEG"
  const char* picture;     // "a JPEG picture", for messages
  std::vector<const char*> endings;  // without the dot, as people name files
  const char* extracted;             // what `extract` names a photograph: ".jpg"
  bool (*sniff)(const uint8_t* head, size_t n);
  DecodedPicture (*decode)(const InputFile& file, const TargetPlanner& plan);
};

// Every format, in the order their first bytes are tried.
const std::vector<PictureFormat>& PictureFormats();

// The format of `kind`; null for PictureKind::kUnknown.
const PictureFormat* FormatOf(PictureKind kind);

// The formats' names as a list for messages: "JPEG, PNG, BMP or HEIF".
std::string PictureFormatNames();

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_PICTURE_FORMAT_H_
