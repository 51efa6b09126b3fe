// The text a photograph carries that people write as its caption, gathered
// from its metadata (XMP, IPTC, EXIF), and the choice of the one to use.
// Values a camera writes by itself are not captions and are passed over.
#ifndef KVREF_IMAGING_METADATA_CAPTION_FIELDS_H_
#define KVREF_IMAGING_METADATA_CAPTION_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kvref::imaging {

// Each field as found, in UTF-8; absent when the photograph has none.
struct CaptionFields {
  std::optional<std::string> xmpTitle;         // XMP dc:title
  std::optional<std::string> xmpDescription;   // XMP dc:description
  std::optional<std::string> iptcCaption;      // IPTC 2:120 Caption-Abstract
  std::optional<std::string> exifDescription;  // EXIF ImageDescription
  std::optional<std::string> xpTitle;          // EXIF XPTitle (Windows)
  // The camera's name (EXIF Make and Model), to tell its boilerplate.
  std::string make, model;
};

// The most metadata text read for one field, and the largest XMP packet
// parsed: a caption is a line, a packet a few kilobytes.
constexpr size_t kMaxCaptionFieldBytes = 64 * 1024;
constexpr size_t kMaxXmpPacketBytes = 4 * 1024 * 1024;

// `text` as one trimmed line: line breaks, tabs and other control
// characters become spaces, runs of spaces one space, and spaces (also
// no-break and ideographic ones) come off both ends.
std::string TidyCaptionText(const std::string& text);

// Whether `text` (tidied) is what cameras write by themselves: a fixed
// phrase such as "OLYMPUS DIGITAL CAMERA", or the camera's make, model or
// both, compared without regard to ASCII case.
bool IsCameraBoilerplate(const std::string& text, const std::string& make,
                         const std::string& model);

// The photograph's own caption: the first of XMP dc:title, dc:description,
// IPTC Caption-Abstract, EXIF ImageDescription and XPTitle that, tidied, is
// neither blank nor boilerplate. "" when there is none.
std::string ChooseOwnCaption(const CaptionFields& fields);

// Appends the code point `c` to `out` in UTF-8.
void AppendUtf8Code(std::string* out, uint32_t c);

// `bytes` read as UTF-8, each byte that starts no valid sequence replaced
// by U+FFFD.
std::string ValidUtf8(const std::string& bytes);

// Bytes that are valid UTF-8 as they are; otherwise (and always in the
// second) read as Windows-1252 (Latin-1 with the printable 0x80-0x9F), as
// older writers store text.
std::string Utf8OrWindows1252(const std::string& bytes);
std::string Windows1252ToUtf8(const std::string& bytes);

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_METADATA_CAPTION_FIELDS_H_
