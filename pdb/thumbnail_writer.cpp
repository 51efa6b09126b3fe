/*
 * Builds the thumbnail database as one string, front to back: header, three record entries, gap,
 * then the records in the order of their entries. The input checks come first and throw Error, so
 * a caller gets a whole database or nothing. The entries' offsets come from the record size
 * constants, not from what is appended later, so a change to a record's fields must keep its size
 * constant true.
 */
#include "pdb/thumbnail_writer.h"

#include "common/error.h"
#include "imaging/image/image.h"
#include "pdb/container.h"

namespace kvref::pdb {

namespace {
constexpr uint8_t kThumbnailAttributes[2] = {0x01, 0x48};
constexpr size_t kPixelCount = static_cast<size_t>(imaging::kThumbWidth) * imaging::kThumbHeight;
constexpr uint16_t kPictureRecordSize = 20 + 2 * kPixelCount;  // 9620
// The parts appended for this record add up to it: 2 + 2 + 28 + 2 + 2 + 120 = 156.
constexpr uint16_t kCaptionRecordSize = 156;
// Twelve bytes of numbers and zeros, 16 zeros, 10 of media type, 58 zeros and 32 of title.
constexpr uint16_t kInfoRecordSize = 128;
constexpr size_t kCaptionField = 120;
constexpr size_t kTitleField = 32;
constexpr char kMediaType[] = "image/jpeg";

void AppendZeros(std::string* out, size_t n) { out->append(n, '\0'); }

// Writes exactly `field` bytes: longer text is cut, shorter text filled with zeros. Both callers
// have their lengths checked first, so nothing is cut here.
void AppendPadded(std::string* out, const std::string& text, size_t field) {
  out->append(text, 0, field);
  if (text.size() < field) AppendZeros(out, field - text.size());
}
}  // namespace

std::string CaptionTooLong(size_t storedBytes) {
  return "the caption takes " + std::to_string(storedBytes) +
         " bytes on the handheld; it may be at most " + std::to_string(kMaxCaptionBytes);
}

std::string ThumbnailDatabaseName(const std::string& title) { return title + "_TN.pdb"; }

std::string ThumbnailDatabaseInnerName(const std::string& title) { return title + "_TN."; }

std::string BuildThumbnailDatabase(const std::string& dbName, const std::string& title,
                                   const std::string& caption,
                                   const std::vector<uint16_t>& pixels) {
  if (pixels.size() != kPixelCount)
    throw Error("the thumbnail has " + std::to_string(pixels.size()) + " pixels instead of " +
                std::to_string(kPixelCount));
  if (caption.size() > kMaxCaptionBytes) throw Error(CaptionTooLong(caption.size()));
  // The limit is one less than the field, so at least one zero byte ends the title.
  if (title.size() >= kTitleField)
    throw Error("the title " + Quote(title) + " is longer than " +
                std::to_string(kTitleField - 1) + " bytes");

  std::string out;
  out.reserve(kThumbnailDatabaseSize);
  PdbHeader header{dbName, {kThumbnailAttributes[0], kThumbnailAttributes[1]}, "BNRI", "SaRf", 3};
  AppendPdbHeader(&out, header);
  const uint32_t first = PdbFirstRecordOffset(3);
  AppendPdbEntry(&out, first, 1);
  // With the first record at 104, the next two start at 104 + 9620 = 9724 and 9724 + 156 = 9880.
  AppendPdbEntry(&out, first + kPictureRecordSize, 2);
  AppendPdbEntry(&out, first + kPictureRecordSize + kCaptionRecordSize, 3);
  AppendPdbGap(&out);

  // Record 0: the picture.
  AppendBigEndian16(&out, kPictureRecordSize);
  AppendZeros(&out, 6);
  AppendBigEndian16(&out, imaging::kThumbWidth);
  AppendBigEndian16(&out, imaging::kThumbHeight);
  AppendZeros(&out, 2);
  AppendBigEndian16(&out, 16);
  AppendBigEndian16(&out, 2 * kPixelCount);
  AppendZeros(&out, 2);
  for (uint16_t p : pixels) AppendBigEndian16(&out, p);

  // Record 1: the caption. The pair 04 00 is stored in this byte order.
  AppendBigEndian16(&out, kCaptionRecordSize);
  AppendBigEndian16(&out, 1);
  AppendZeros(&out, 28);
  out.push_back('\x04');
  out.push_back('\x00');
  AppendZeros(&out, 2);
  AppendPadded(&out, caption, kCaptionField);

  // Record 2: media type and title.
  AppendBigEndian16(&out, kInfoRecordSize);
  AppendBigEndian16(&out, 6);
  AppendZeros(&out, 2);
  AppendBigEndian16(&out, 72);
  AppendZeros(&out, 2);
  AppendBigEndian16(&out, 8);
  AppendZeros(&out, 16);
  // The literal's closing zero is left out. Ten characters and 58 zeros put the title 96 bytes
  // into the record.
  out.append(kMediaType, sizeof kMediaType - 1);
  AppendZeros(&out, 58);
  AppendPadded(&out, title, kTitleField);
  return out;
}

}  // namespace kvref::pdb
