/*
 * Collects caption text from a JPEG's metadata segments and tells whether a partial head is worth
 * extending. Both functions start from the same WalkJpeg layout: one matches each segment's
 * identifier and passes the bytes after it to the EXIF, XMP or IPTC reader, the other examines the
 * bytes where the walk stopped. The three readers fill one shared CaptionFields, with IPTC last
 * because its pieces must be joined first.
 */
#include "imaging/jpeg/metadata_segments.h"

#include <string>

#include "imaging/jpeg/marker_codes.h"
#include "imaging/jpeg/segments.h"
#include "imaging/metadata/exif.h"
#include "imaging/metadata/iptc.h"
#include "imaging/metadata/xmp.h"

namespace kvref::jpeg {

namespace {

const char kExifId[] = "Exif\0";  // with the terminator: "Exif\0\0"
const char kXmpId[] = "http://ns.adobe.com/xap/1.0/";  // with its terminator
const char kPhotoshopId[] = "Photoshop 3.0";          // likewise

}  // namespace

imaging::CaptionFields ReadJpegCaptionFields(const uint8_t* jpeg, size_t n) {
  imaging::CaptionFields fields;
  const JpegLayout layout = WalkJpeg(jpeg, n, false);
  bool exif = false, xmp = false;
  std::string resources;
  for (const JpegSegment& s : layout.segments) {
    const uint8_t* payload = jpeg + s.payload();
    if (!exif && SegmentIs(jpeg, s, JpegMarker::APP1, kExifId, sizeof kExifId)) {
      // Set before parsing, so a later EXIF block is ignored even if this one yields no fields.
      exif = true;
      imaging::ReadTiffCaptionFields(payload + sizeof kExifId, s.payloadSize() - sizeof kExifId,
                                     &fields);
    } else if (!xmp && SegmentIs(jpeg, s, JpegMarker::APP1, kXmpId, sizeof kXmpId)) {
      xmp = true;
      imaging::ReadXmpCaptionFields(reinterpret_cast<const char*>(payload) + sizeof kXmpId,
                                    s.payloadSize() - sizeof kXmpId, &fields);
    } else if (SegmentIs(jpeg, s, JpegMarker::APP13, kPhotoshopId, sizeof kPhotoshopId) &&
               resources.size() < imaging::kMaxXmpPacketBytes) {
      // Pieces are joined in file order and parsed only after the loop, since one resource may
      // straddle two segments. The limit is tested before appending, so the last piece can carry
      // the total past it.
      resources.append(reinterpret_cast<const char*>(payload) + sizeof kPhotoshopId,
                       s.payloadSize() - sizeof kPhotoshopId);
    }
  }
  if (!resources.empty()) {
    const auto* block = reinterpret_cast<const uint8_t*>(resources.data());
    if (const auto iptc = imaging::IptcFromImageResources(block, resources.size()))
      imaging::ReadIptcCaptionFields(reinterpret_cast<const uint8_t*>(iptc->data()), iptc->size(),
                                     &fields);
  }
  return fields;
}

bool JpegHeadCutShort(const uint8_t* jpeg, size_t n) {
  const JpegLayout layout = WalkJpeg(jpeg, n, false);
  if (layout.segments.empty() || layout.reachedScan || layout.reachedEnd) return false;
  // Where the walk stopped: fill bytes, then a marker and its length that
  // the bytes held do not reach.
  size_t at = layout.end;
  while (at + 1 < n && jpeg[at] == 0xFF && jpeg[at + 1] == 0xFF) ++at;
  if (at + 4 > n) return true;
  if (jpeg[at] != 0xFF || StandsAlone(jpeg[at + 1]) || jpeg[at + 1] == 0x00) return false;
  const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
  // The length counts its own two bytes, which start at at + 2. With n = 100 and at = 90, 8 bytes
  // remain from there, so a length of 20 means cut short.
  return length >= 2 && length > n - at - 2;
}

}  // namespace kvref::jpeg
