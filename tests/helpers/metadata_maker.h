// Photograph metadata made at test time: XMP packets, Photoshop image
// resources with IPTC datasets, TIFF structures with text entries, and the
// JPEG segments and PNG chunks that carry them.
#ifndef KVREF_TESTS_HELPERS_METADATA_MAKER_H_
#define KVREF_TESTS_HELPERS_METADATA_MAKER_H_

#include <string>
#include <utility>
#include <vector>

namespace kvref {

// An XMP packet (with its xpacket wrapper) whose rdf:Description holds
// `properties`, the XML of each written as it is.
std::string XmpPacket(const std::string& properties);

// The XML of a language alternative property `name` (e.g. "dc:title") with
// items (language, text); the text is escaped.
std::string XmpLangAlt(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& items);

// IPTC datasets (record, dataset, value) in their binary form.
std::string IptcDatasets(const std::vector<std::pair<std::pair<int, int>, std::string>>& datasets);

// Photoshop's image resources: resource 0x0404 holding `iptc`, after a
// resource of another kind.
std::string ImageResourcesWithIptc(const std::string& iptc);

// A TIFF structure whose IFD0 holds the entries (tag, type, value bytes),
// in the byte order asked for.
struct TiffEntry {
  int tag;
  int type;
  std::string value;
};
std::string TiffWithEntries(const std::vector<TiffEntry>& entries, bool bigEndian);

// `text` as UTF-16 little-endian with a terminating NUL, as XP tags hold it.
std::string Utf16LeWithNul(const std::u16string& text);

// The payloads of a JPEG's APP1 XMP, APP1 EXIF and APP13 segments.
std::string XmpSegmentPayload(const std::string& packet);
std::string ExifSegmentPayload(const std::string& tiff);
std::string PhotoshopSegmentPayload(const std::string& resources);

// An iTXt chunk's data holding the XMP packet, zlib-compressed or not.
std::string XmpITxtData(const std::string& packet, bool compressed);

}  // namespace kvref

#endif  // KVREF_TESTS_HELPERS_METADATA_MAKER_H_
