/*
 * Builds metadata blocks as byte strings: XMP packets, IPTC datasets, Photoshop image resources
 * and TIFF structures, along with the prefixes that carry them in JPEG segments or a PNG iTXt
 * chunk. The pieces nest by passing one result to the next, for instance datasets into image
 * resources and those into a segment payload. The payload functions add no marker or length of the
 * segment itself. Lengths and offsets are computed from the strings given, whose contents are not
 * checked.
 */
#include "tests/helpers/metadata_maker.h"

#include <zlib.h>

namespace kvref {

namespace {

// Quotes are left alone, which suits element text but not attribute values.
std::string EscapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Big16(int v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Big32(uint32_t v) {
  return Big16(static_cast<int>(v >> 16)) + Big16(static_cast<int>(v & 0xFFFF));
}

}  // namespace

// `properties` goes in unescaped, so it must be well-formed XML. Only the x, rdf and dc prefixes
// are declared here; others need their own declaration.
std::string XmpPacket(const std::string& properties) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n" +
         properties +
         "  </rdf:Description>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

// Only the text is escaped; `name` and the language codes are used as given. Items keep their
// order.
std::string XmpLangAlt(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& items) {
  std::string xml = "<" + name + "><rdf:Alt>";
  for (const auto& [lang, text] : items)
    xml += "<rdf:li xml:lang=\"" + lang + "\">" + EscapeXml(text) + "</rdf:li>";
  return xml + "</rdf:Alt></" + name + ">\n";
}

std::string IptcDatasets(const std::vector<std::pair<std::pair<int, int>, std::string>>& datasets) {
  std::string out;
  for (const auto& [id, value] : datasets) {
    // Each dataset is the tag byte, record number, dataset number, a 16-bit length and the value:
    // {2, 120} with "Hi" gives 1C 02 78 00 02 48 69. Lengths from 32768 up would read as the
    // extended form.
    out += '\x1C';
    out += static_cast<char>(id.first);
    out += static_cast<char>(id.second);
    out += Big16(static_cast<int>(value.size())) + value;
  }
  return out;
}

std::string ImageResourcesWithIptc(const std::string& iptc) {
  // A resolution resource (0x03ED) with a name of odd length, then IPTC.
  std::string out =
      "8BIM" + Big16(0x03ED) + std::string("\x03res", 4) + Big32(16) + std::string(16, '\x01');
  // The two zero bytes are an empty name padded to even length. The size leaves out the padding
  // byte that may follow the data.
  out += "8BIM" + Big16(0x0404) + std::string(2, '\0') + Big32(static_cast<uint32_t>(iptc.size())) +
         iptc;
  if (iptc.size() % 2) out += '\0';
  return out;
}

// Entries are written in the order given, and values byte for byte, so multi-byte values must
// already be in the chosen byte order.
std::string TiffWithEntries(const std::vector<TiffEntry>& entries, bool bigEndian) {
  auto u16 = [&](int v) {
    std::string b = Big16(v);
    return bigEndian ? b : std::string{b[1], b[0]};
  };
  auto u32 = [&](uint32_t v) {
    std::string b = Big32(v);
    return bigEndian ? b : std::string{b[3], b[2], b[1], b[0]};
  };
  std::string head = bigEndian ? "MM" : "II";
  head += u16(42) + u32(8);
  // Longer values start after the 8-byte header, the entry count, 12 bytes for each entry and the
  // next-IFD offset: two entries give 38.
  const size_t dataStart = 8 + 2 + entries.size() * 12 + 4;
  std::string ifd = u16(static_cast<int>(entries.size())), data;
  for (const TiffEntry& e : entries) {
    // The count is of values: SHORT takes two bytes, LONG four.
    const size_t unit = e.type == 3 ? 2 : e.type == 4 ? 4 : 1;
    ifd += u16(e.tag) + u16(e.type) + u32(static_cast<uint32_t>(e.value.size() / unit));
    // Values of up to four bytes stand in the entry itself, left-aligned.
    if (e.value.size() <= 4) {
      ifd += e.value + std::string(4 - e.value.size(), '\0');
    } else {
      ifd += u32(static_cast<uint32_t>(dataStart + data.size()));
      data += e.value;
      // Keeps the next offset even: a 5-byte value at 38 puts the following one at 44.
      if (data.size() % 2) data += '\0';
    }
  }
  return head + ifd + u32(0) + data;
}

// Works on code units, so a surrogate pair becomes two units of two bytes each.
std::string Utf16LeWithNul(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out + std::string(2, '\0');
}

std::string XmpSegmentPayload(const std::string& packet) {
  // The 29 bytes include the zero that ends the identifier.
  return std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet;
}

std::string ExifSegmentPayload(const std::string& tiff) {
  return std::string("Exif\0\0", 6) + tiff;
}

std::string PhotoshopSegmentPayload(const std::string& resources) {
  return std::string("Photoshop 3.0\0", 14) + resources;
}

std::string XmpITxtData(const std::string& packet, bool compressed) {
  std::string out = std::string("XML:com.adobe.xmp\0", 18);
  out += compressed ? '\x01' : '\0';
  out += '\0';           // zlib
  out += std::string(2, '\0');  // no language, no translated keyword
  if (!compressed) return out + packet;
  // compressBound gives the largest size the result can have, so the buffer suffices; compress
  // then sets `n` to the real length, to which the string is cut.
  uLongf n = compressBound(static_cast<uLong>(packet.size()));
  std::string packed(n, '\0');
  compress(reinterpret_cast<Bytef*>(&packed[0]), &n, reinterpret_cast<const Bytef*>(packet.data()),
           static_cast<uLong>(packet.size()));
  packed.resize(n);
  return out + packed;
}

}  // namespace kvref
