/*
 * Feeds one byte buffer to each caption reader in turn and returns the first broken promise as a
 * short text. The XMP, IPTC and TIFF readers fill one shared set of fields, so the caption chosen
 * from it can come from any of them; the JPEG and PNG readers get sets of their own. Chosen
 * captions and the rows of a parsed table pass through the same check for form.
 */
#include "fuzz/caption_input.h"

#include "app/caption_table.h"
#include "app/usage.h"
#include "common/error.h"
#include "imaging/formats/png_metadata.h"
#include "imaging/jpeg/metadata_segments.h"
#include "imaging/metadata/caption_fields.h"
#include "imaging/metadata/exif.h"
#include "imaging/metadata/iptc.h"
#include "imaging/metadata/xmp.h"
#include "pdb/charset.h"
#include "pdb/thumbnail_writer.h"

namespace kvref {

namespace {

// What a chosen caption must be: one line, trimmed, valid UTF-8.
std::string CaptionProblem(const std::string& caption) {
  // No caption at all is a good answer, and front() and back() below need at least one character.
  if (caption.empty()) return "";
  if (caption.front() == ' ' || caption.back() == ' ') return "caption not trimmed";
  // Unsigned, because the bytes of non-ASCII UTF-8 start at 0x80: as a signed char, 0xC3 would be
  // -61 and count as a control character.
  for (unsigned char c : caption)
    if (c < 0x20 || c == 0x7F) return "control character in the caption";
  if (imaging::ValidUtf8(caption) != caption) return "caption not UTF-8";
  return "";
}

}  // namespace

std::string ExerciseCaptionInput(const uint8_t* data, size_t size) {
  imaging::CaptionFields fields;
  imaging::ReadXmpCaptionFields(reinterpret_cast<const char*>(data), size, &fields);
  imaging::ReadIptcCaptionFields(data, size, &fields);
  if (const auto iptc = imaging::IptcFromImageResources(data, size)) {
    if (iptc->size() > size) return "IPTC larger than its block";
    // Drops the caption left by the raw read above, so that it cannot stand in for one from the
    // extracted block.
    fields.iptcCaption.reset();
    imaging::ReadIptcCaptionFields(reinterpret_cast<const uint8_t*>(iptc->data()), iptc->size(),
                                   &fields);
  }
  imaging::ReadTiffCaptionFields(data, size, &fields);
  // Fields that were never set are skipped; the others are measured before a caption is chosen
  // from them.
  for (const std::optional<std::string>* f :
       {&fields.xmpTitle, &fields.xmpDescription, &fields.iptcCaption, &fields.exifDescription,
        &fields.xpTitle})
    if (*f && (*f)->size() > 4 * imaging::kMaxCaptionFieldBytes) return "a field past its bound";
  std::string problem = CaptionProblem(imaging::ChooseOwnCaption(fields));
  if (!problem.empty()) return problem;

  problem = CaptionProblem(imaging::ChooseOwnCaption(jpeg::ReadJpegCaptionFields(data, size)));
  if (!problem.empty()) return problem;
  imaging::CaptionFields png;
  imaging::ReadPngXmpChunk(data, size, &png);
  problem = CaptionProblem(imaging::ChooseOwnCaption(png));
  if (!problem.empty()) return problem;

  const std::string text(reinterpret_cast<const char*>(data), size);
  // The same text is parsed once per charset, since the length limit counts device bytes and those
  // depend on the charset.
  for (pdb::Charset charset : {pdb::Charset::kWestern, pdb::Charset::kJapanese}) {
    // A UsageError ends only this charset's pass; any other exception leaves the function.
    try {
      const app::CaptionTable table = app::CaptionTable::Parse(text, "fuzz.csv", charset);
      for (const app::CaptionRow& row : table.rows()) {
        if (row.name.empty() || row.line == 0) return "a row without a name or line";
        if (pdb::ToDeviceText(row.caption, charset).bytes.size() > pdb::kMaxCaptionBytes)
          return "a caption past the handheld's limit";
        problem = CaptionProblem(row.caption);
        if (!problem.empty()) return problem;
      }
    } catch (const app::UsageError&) {
    }
  }
  return "";
}

}  // namespace kvref
