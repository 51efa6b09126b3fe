// The caption in IPTC metadata, as Photoshop stores it: an image resource
// block ("8BIM" resources) whose resource 0x0404 holds the IPTC datasets;
// the caption is dataset 2:120 (Caption-Abstract), in the character set
// dataset 1:90 names (ESC % G: UTF-8; ESC - A: Latin-1). Without one it is
// UTF-8 when the bytes are valid UTF-8, else Windows-1252. A set this
// reader does not decode gives a caption only when it has no escapes or
// high bytes.
#ifndef KVREF_IMAGING_METADATA_IPTC_H_
#define KVREF_IMAGING_METADATA_IPTC_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "imaging/metadata/caption_fields.h"

namespace kvref::imaging {

// The IPTC datasets' bytes in the image resource block of `n` bytes; none
// when the block holds no resource 0x0404 or is damaged before it.
std::optional<std::string> IptcFromImageResources(const uint8_t* block, size_t n);

// Fills fields->iptcCaption from the IPTC datasets of `n` bytes, unless it
// is set already.
void ReadIptcCaptionFields(const uint8_t* iptc, size_t n, CaptionFields* fields);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_METADATA_IPTC_H_
