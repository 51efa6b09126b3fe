// The caption fields of an XMP packet (RDF/XML), parsed with expat: the
// default-language (else the first) item of dc:title and dc:description.
// The packet is parsed as it is, with no document type: a packet that
// declares one is refused, so no entity is ever defined or expanded, and
// nothing outside the packet is read.
#ifndef KVREF_IMAGING_METADATA_XMP_H_
#define KVREF_IMAGING_METADATA_XMP_H_

#include <cstddef>

#include "imaging/metadata/caption_fields.h"

namespace kvref::imaging {

// Fills the XMP fields of `fields` from the `n` bytes at `xml`; a field
// `fields` has already is kept. A packet larger than kMaxXmpPacketBytes is
// not read. Values read before damage in the packet are kept. Returns
// whether the whole packet parsed.
bool ReadXmpCaptionFields(const char* xml, size_t n, CaptionFields* fields);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_METADATA_XMP_H_
