#include "imaging/metadata/iptc.h"

#include <algorithm>
#include <cstring>

namespace kvref::imaging {

namespace {

constexpr uint16_t kIptcResource = 0x0404;
constexpr uint8_t kDatasetTag = 0x1C;
constexpr uint8_t kEnvelopeRecord = 1, kCodedCharacterSet = 90;
constexpr uint8_t kApplicationRecord = 2, kCaptionAbstract = 120;

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::optional<std::string> IptcFromImageResources(const uint8_t* block, size_t n) {
  size_t at = 0;
  // Each resource: "8BIM", its 16-bit id, its name (a Pascal string padded
  // to an even length), its 32-bit size and its data padded to even.
  while (n - at >= 12 && std::memcmp(block + at, "8BIM", 4) == 0) {
    const uint16_t id = static_cast<uint16_t>(block[at + 4] << 8 | block[at + 5]);
    size_t p = at + 6;
    const size_t nameBytes = (1 + size_t{block[p]} + 1) & ~size_t{1};
    if (nameBytes > n - p || n - p - nameBytes < 4) return std::nullopt;
    p += nameBytes;
    const size_t size = BigEndian32(block + p);
    p += 4;
    if (size > n - p) return std::nullopt;
    if (id == kIptcResource) return std::string(reinterpret_cast<const char*>(block + p), size);
    const size_t padded = size + (size & 1);
    if (padded > n - p) return std::nullopt;
    at = p + padded;
  }
  return std::nullopt;
}

void ReadIptcCaptionFields(const uint8_t* iptc, size_t n, CaptionFields* fields) {
  if (fields->iptcCaption) return;
  enum class Set { kUnnamed, kUtf8, kLatin1, kOther } set = Set::kUnnamed;
  std::optional<std::string> caption;
  size_t at = 0;
  // Each dataset: 0x1C, its record and dataset numbers, a 16-bit length.
  // A length with its top bit set announces a longer form no caption needs:
  // the walk stops there.
  while (n - at >= 5 && iptc[at] == kDatasetTag) {
    const uint8_t record = iptc[at + 1], dataset = iptc[at + 2];
    const size_t length = size_t{iptc[at + 3]} << 8 | iptc[at + 4];
    if (length & 0x8000) break;
    at += 5;
    if (length > n - at) break;
    const char* value = reinterpret_cast<const char*>(iptc + at);
    if (record == kEnvelopeRecord && dataset == kCodedCharacterSet) {
      const std::string named(value, length);
      set = named == "\x1B%G"                        ? Set::kUtf8
            : named == "\x1B-A" || named == "\x1B.A" ? Set::kLatin1
                                                     : Set::kOther;
    }
    if (record == kApplicationRecord && dataset == kCaptionAbstract && !caption)
      caption.emplace(value, std::min(length, kMaxCaptionFieldBytes));
    at += length;
  }
  if (!caption) return;
  const std::string text = caption->substr(0, caption->find('\0'));
  if (set == Set::kUtf8) {
    fields->iptcCaption = ValidUtf8(text);
  } else if (set == Set::kUnnamed) {
    fields->iptcCaption = Utf8OrWindows1252(text);
  } else if (set == Set::kLatin1) {
    fields->iptcCaption = Windows1252ToUtf8(text);
  } else if (std::all_of(text.begin(), text.end(),
                         [](char c) { return (c & 0x80) == 0 && c != '\x1B'; })) {
    // Another set (ISO 2022-JP, say), which this reader does not decode:
    // only text without escapes or high bytes reads the same in all.
    fields->iptcCaption = text;
  }
}

}  // namespace kvref::imaging
