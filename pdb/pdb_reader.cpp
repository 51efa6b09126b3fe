/*
 * Reads a Palm database back into its name, codes and record table, then into the photograph or
 * the thumbnail it holds. ReadDatabaseFile loads the bytes and hands them to ReadPdb, which checks
 * the header and the record list; KindOf then tells which of the two decoders applies. The record
 * table holds offsets and sizes and not the data, so a decoder must be given the same bytes the
 * table was read from. Whatever does not fit the expected layout is refused with an Error that
 * names the file and, where it applies, the record.
 */
#include "pdb/pdb_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/picture.h"
#include "imaging/picture_format.h"
#include "pdb/container.h"
#include "pdb/reference_writer.h"

namespace kvref::pdb {

namespace {

// Byte positions in the 78-byte header; the record count is its last two bytes.
constexpr size_t kNameOffset = 0;
constexpr size_t kAttributesOffset = 32;
constexpr size_t kTypeOffset = 60;
constexpr size_t kCreatorOffset = 64;
constexpr size_t kRecordCountOffset = 76;

constexpr size_t kBlockHeaderBytes = 8;  // "DBLK" and the length

// The thumbnail database's records, as the writer lays them out.
constexpr size_t kThumbnailRecords = 3;
// The writer's sizes are fixed, so a record of another length is refused before its fields are
// read.
constexpr uint32_t kPictureRecordBytes =
    20 + 2 * imaging::kThumbWidth * imaging::kThumbHeight;  // 9620
constexpr uint32_t kCaptionRecordBytes = 156;
constexpr uint32_t kInfoRecordBytes = 128;
constexpr size_t kPictureHeaderBytes = 20;
constexpr size_t kCaptionFieldOffset = 36;
constexpr size_t kTitleFieldOffset = 96;

// Each byte goes through uint8_t first, since a signed char of 0xC8 would otherwise spread its
// sign over the upper bits; 01 C8 gives 456. There is no bounds check: the caller must know that
// at + 1 lies inside the string.
uint32_t Be16(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 8) |
         static_cast<uint8_t>(s[at + 1]);
}

// Four bytes from `at` must be inside the string.
uint32_t Be32(const std::string& s, size_t at) { return (Be16(s, at) << 16) | Be16(s, at + 2); }

std::string Num(uint64_t v) { return std::to_string(v); }

// A four-byte code for messages: 'rwdt' when it is plain text, else its
// bytes in hex, so that nothing read from the file reaches the terminal raw.
std::string FourCc(const std::string& code) {
  // One unprintable byte turns the whole code to hex: a NUL followed by ABC is shown as
  // 0x00414243.
  bool plain = true;
  for (unsigned char c : code) plain = plain && c >= 0x20 && c < 0x7F;
  if (plain) return "'" + code + "'";
  std::string hex = "0x";
  for (unsigned char c : code) {
    // Two digits and the terminating NUL.
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", c);
    hex += buf;
  }
  return hex;
}

// The text of a fixed field: up to its first NUL, or all of it.
std::string FieldText(const std::string& bytes, size_t at, size_t field) {
  // The search stops at the field's width, so a full field with no NUL does not run into its
  // neighbour. The caller makes sure that the field lies within the bytes.
  const char* p = bytes.data() + at;
  return std::string(p, strnlen(p, field));
}

std::string RecordName(size_t i) { return "record " + Num(i); }

}  // namespace

// The checks run in an order where each one makes the next read possible: total size, header,
// record list, then each offset. A caller that gets a result can rely on every record lying inside
// `bytes`, with offsets that never go down.
PdbFile ReadPdb(const std::string& bytes, const std::string& describe) {
  const uint64_t size = bytes.size();
  // Offsets are 32-bit; refusing anything larger than the largest database
  // this program writes also keeps every record size within 32 bits.
  if (size > kMaxDatabaseBytes)
    throw Error(describe + " is " + Num(size) + " bytes; no database this program makes is over " +
                Num(kMaxDatabaseBytes));
  if (size < kPdbHeaderSize)
    throw Error(describe + " is cut short: its header needs " + Num(kPdbHeaderSize) +
                " bytes and it has " + Num(size));

  PdbFile pdb;
  pdb.describe = describe;
  // Looks at the 32 bytes of the field alone; a NUL further on would not end the name.
  if (std::memchr(bytes.data() + kNameOffset, '\0', kPdbNameField) == nullptr)
    throw Error(describe + " has no NUL in its " + Num(kPdbNameField) +
                "-byte name field, so the name has no end");
  pdb.name = FieldText(bytes, kNameOffset, kPdbNameField);
  pdb.attributes = static_cast<uint16_t>(Be16(bytes, kAttributesOffset));
  pdb.type = bytes.substr(kTypeOffset, 4);
  pdb.creator = bytes.substr(kCreatorOffset, 4);

  // At most 65535 records by the field's width; the list must fit the file.
  const uint32_t count = Be16(bytes, kRecordCountOffset);
  // The largest count, 65535, puts the end of the list at 524358. The 2-byte gap is not included,
  // so a record may start right after the list.
  const uint64_t listEnd = kPdbHeaderSize + uint64_t{kPdbEntrySize} * count;
  if (size < listEnd)
    throw Error(describe + " is cut short: its list of " + Num(count) + " records needs " +
                Num(listEnd) + " bytes and it has " + Num(size));

  // Sized after the length check, so a false count cannot ask for more entries than the file has.
  pdb.records.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = kPdbHeaderSize + kPdbEntrySize * i;
    PdbRecord& r = pdb.records[i];
    r.offset = Be32(bytes, entry);
    r.attributes = static_cast<uint8_t>(bytes[entry + 4]);
    // The word's top byte is the attributes and the low three are the ID: 40 AB CD EF splits into
    // 0x40 and 0xABCDEF.
    r.uniqueId = Be32(bytes, entry + 4) & 0x00FFFFFFu;
    if (r.offset < listEnd)
      throw Error(describe + ": " + RecordName(i) + " starts at " + Num(r.offset) +
                  ", inside the record list (which ends at " + Num(listEnd) + ")");
    // An offset equal to the file size is allowed and describes an empty record at the very end.
    if (r.offset > size)
      throw Error(describe + ": " + RecordName(i) + " starts at " + Num(r.offset) +
                  ", past the end of the file (" + Num(size) + " bytes)");
    // Equal offsets pass, the earlier record being empty. Refusing a step backwards keeps the size
    // subtraction below from wrapping.
    if (i > 0 && r.offset < pdb.records[i - 1].offset)
      throw Error(describe + ": " + RecordName(i) + " starts at " + Num(r.offset) + ", before " +
                  RecordName(i - 1) + " (at " + Num(pdb.records[i - 1].offset) +
                  "): the record offsets are out of order");
  }
  // Each record runs to the next one's start; the last to the end of the file.
  for (uint32_t i = 0; i < count; ++i) {
    // Sizes need a second pass, as a record's end is the next one's offset: starts at 104 and 9724
    // give 9620 bytes.
    const uint64_t end = i + 1 < count ? pdb.records[i + 1].offset : size;
    pdb.records[i].size = static_cast<uint32_t>(end - pdb.records[i].offset);
  }
  return pdb;
}

namespace {

// Whether `bytes` start as a Palm database's header would: a name ended by
// a NUL and a type and creator of printable characters.
bool LooksLikeDatabaseHeader(const std::string& bytes) {
  // All 78 bytes must be there before the type and creator are looked at.
  if (bytes.size() < kRecordCountOffset + 2) return false;
  if (bytes.find('\0') >= kTypeOffset - kAttributesOffset) return false;
  // A byte above 0x7F fails either way: it is negative where char is signed and over 0x7E where it
  // is not.
  for (size_t i = kTypeOffset; i < kCreatorOffset + 4; ++i)
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
  return true;
}

// Text: no NUL and no control characters but the usual white space in the
// first bytes.
bool LooksLikeText(const std::string& bytes) {
  // Only the first 4096 bytes are looked at, which is enough to tell and bounds the work.
  const size_t n = std::min<size_t>(bytes.size(), 4096);
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that the bytes of UTF-8 letters are above 0x7F and count as text instead of as
    // negative control codes.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

// Goes from strong evidence to weak: a picture signature other than BMP decides at once, then a
// plausible database header, then BMP, then text. Null means that the bytes may be a database or
// are of no kind known here, and the caller keeps its own error.
const char* ForeignFileKind(const std::string& bytes) {
  const auto* head = reinterpret_cast<const uint8_t*>(bytes.data());
  const imaging::PictureKind kind =
      imaging::PictureKindOf(head, std::min(bytes.size(), imaging::kPictureHeadBytes));
  const imaging::PictureFormat* format = imaging::FormatOf(kind);
  // "BM" and text may also begin a database's name.
  if (format && kind != imaging::PictureKind::kBmp) return format->picture;
  // Must come before the two weaker guesses, or a damaged database named "BMW" would be reported
  // as a bitmap.
  if (LooksLikeDatabaseHeader(bytes)) return nullptr;
  if (format) return format->picture;
  // Shorter than a database's header: reported as cut short.
  if (bytes.size() >= kRecordCountOffset + 2 && LooksLikeText(bytes)) return "a text file";
  return nullptr;
}

PdbFile ReadDatabaseFile(const std::string& path, std::string* bytes, FileId* id) {
  InputFile file(path, "database");
  // `id` may be null when the caller has no use for it.
  if (id) *id = file.id();
  *bytes = file.ReadAll(kMaxDatabaseBytes);
  // The kind of file is guessed only after parsing fails, so a database that reads well is never
  // turned away by a guess.
  try {
    return ReadPdb(*bytes, file.Describe());
  } catch (const Error&) {
    // A file that is plainly something else is named for what it is, not
    // by the first check of a database that it fails.
    if (const char* what = ForeignFileKind(*bytes))
      throw Error(Quote(path) + " is " + what + ", not a Palm database");
    // Passes on the original error, which says which check failed.
    throw;
  }
}

// The creator and the type must both match. A known type under another creator is refused, with
// both codes shown in the message.
PdbKind KindOf(const PdbFile& pdb) {
  if (pdb.creator == "SaRf") {
    if (pdb.type == "rwdt") return PdbKind::kReference;
    if (pdb.type == "BNRI") return PdbKind::kThumbnail;
  }
  throw Error(pdb.describe + " is not a database this program makes (type " + FourCc(pdb.type) +
              ", creator " + FourCc(pdb.creator) + ")");
}

const char* KindName(PdbKind kind) {
  // Relies on there being two kinds: whatever is not a reference is called a thumbnail.
  return kind == PdbKind::kReference ? "reference" : "thumbnail";
}

namespace {
// Also throws, by way of KindOf, when the database is of neither kind.
void RequireKind(const PdbFile& pdb, PdbKind want) {
  const PdbKind kind = KindOf(pdb);
  if (kind != want)
    throw Error(pdb.describe + " is a " + KindName(kind) + " database, not a " + KindName(want) +
                " database");
}
}  // namespace

// Joins the blocks of the photograph in record order, without their 8-byte headers. An empty
// photograph passes as one record of 8 bytes that gives its length as 0.
ReferenceInfo DecodeReference(const PdbFile& pdb, const std::string& bytes) {
  RequireKind(pdb, PdbKind::kReference);
  const std::string& d = pdb.describe;
  const size_t n = pdb.records.size();
  // Even an empty photograph has one record, holding 0 bytes.
  if (n == 0) throw Error(d + " has no records; a reference database has at least one");

  ReferenceInfo info;
  // Counts the block headers too, so it is slightly more than the photograph needs and the appends
  // below do not have to reallocate.
  uint64_t total = 0;
  for (const PdbRecord& r : pdb.records) total += r.size;
  info.photo.reserve(static_cast<size_t>(total));
  for (size_t i = 0; i < n; ++i) {
    const PdbRecord& r = pdb.records[i];
    const std::string where = d + ": " + RecordName(i);
    // Has to come before the tag and length are read and before the subtraction below, which would
    // wrap for a shorter record.
    if (r.size < kBlockHeaderBytes)
      throw Error(where + " is " + Num(r.size) + " bytes, too short for its " +
                  Num(kBlockHeaderBytes) + "-byte block header");
    const std::string tag = bytes.substr(r.offset, 4);
    if (tag != "DBLK") throw Error(where + " is tagged " + FourCc(tag) + " instead of 'DBLK'");
    const uint32_t length = Be32(bytes, r.offset + 4);
    const uint32_t room = r.size - static_cast<uint32_t>(kBlockHeaderBytes);
    // The length is stored in the block and also follows from the record list; a disagreement
    // means one of them is damaged.
    if (length != room)
      throw Error(where + " says it holds " + Num(length) + " bytes, but " + Num(room) +
                  " follow its block header");
    // A short block in the middle would mean that part of the photograph is lost, though the
    // joined result would look whole.
    if (i + 1 < n && length != kBlockSize)
      throw Error(where + " holds " + Num(length) + " bytes; every record but the last holds " +
                  Num(kBlockSize));
    // Matters for the last record, as the check above has already held the others to the exact
    // size.
    if (length > kBlockSize)
      throw Error(where + " holds " + Num(length) + " bytes; a block holds at most " +
                  Num(kBlockSize));
    info.photo.append(bytes, r.offset + kBlockHeaderBytes, length);
  }
  return info;
}

// All three records are checked for size before a field is taken from them, since the reads
// further down use fixed offsets and do no checks of their own.
ThumbnailInfo DecodeThumbnail(const PdbFile& pdb, const std::string& bytes) {
  RequireKind(pdb, PdbKind::kThumbnail);
  const std::string& d = pdb.describe;
  if (pdb.records.size() != kThumbnailRecords)
    throw Error(d + " has " + Num(pdb.records.size()) + " records; a thumbnail database has " +
                Num(kThumbnailRecords));

  // Each record's size, and the length it gives in its first two bytes.
  const uint32_t sizes[kThumbnailRecords] = {kPictureRecordBytes, kCaptionRecordBytes,
                                             kInfoRecordBytes};
  // Same order as the sizes above and the records in the file; one index serves all three.
  const char* roles[kThumbnailRecords] = {"picture", "caption", "information"};
  for (size_t i = 0; i < kThumbnailRecords; ++i) {
    const PdbRecord& r = pdb.records[i];
    const std::string where = d + ": " + RecordName(i) + " (the " + roles[i] + ")";
    if (r.size != sizes[i])
      throw Error(where + " is " + Num(r.size) + " bytes instead of " + Num(sizes[i]));
    const uint32_t length = Be16(bytes, r.offset);
    if (length != sizes[i])
      throw Error(where + " gives its length as " + Num(length) + " instead of " + Num(sizes[i]));
  }

  // Picture fields are counted from here: width at 8, height at 10, depth at 14, byte count of the
  // pixels at 16, pixels from 20.
  const size_t pic = pdb.records[0].offset;
  const std::string where = d + ": record 0 (the picture)";
  const uint32_t width = Be16(bytes, pic + 8), height = Be16(bytes, pic + 10);
  if (width != imaging::kThumbWidth || height != imaging::kThumbHeight)
    throw Error(where + " is " + Num(width) + " x " + Num(height) + " pixels instead of " +
                Num(imaging::kThumbWidth) + " x " + Num(imaging::kThumbHeight));
  const uint32_t depth = Be16(bytes, pic + 14);
  if (depth != 16)
    throw Error(where + " has " + Num(depth) + " bits per pixel instead of 16");
  // 9620 less the 20-byte header, so 9600 bytes or 4800 pixels of two bytes.
  const uint32_t pixelBytes = Be16(bytes, pic + 16);
  if (pixelBytes != kPictureRecordBytes - kPictureHeaderBytes)
    throw Error(where + " gives " + Num(pixelBytes) + " bytes of pixels instead of " +
                Num(kPictureRecordBytes - kPictureHeaderBytes));

  ThumbnailInfo info;
  info.width = imaging::kThumbWidth;
  info.height = imaging::kThumbHeight;
  // The dimensions were compared with these constants above, so this size matches the bytes
  // present.
  info.pixels.resize(static_cast<size_t>(imaging::kThumbWidth) * imaging::kThumbHeight);
  for (size_t i = 0; i < info.pixels.size(); ++i)
    info.pixels[i] = static_cast<uint16_t>(Be16(bytes, pic + kPictureHeaderBytes + 2 * i));
  info.caption = FieldText(bytes, pdb.records[1].offset + kCaptionFieldOffset, kCaptionFieldBytes);
  info.title = FieldText(bytes, pdb.records[2].offset + kTitleFieldOffset, kTitleFieldBytes);
  return info;
}

// Expands each 16-bit pixel to three bytes, with pixel i starting at byte 3 * i.
imaging::Image ThumbnailImage(const ThumbnailInfo& thumbnail) {
  imaging::Image image(thumbnail.width, thumbnail.height);
  // The smaller of the two counts, so a pixel list that does not match the given width and height
  // cannot be read or written past its end.
  const size_t n = std::min(thumbnail.pixels.size(), image.rgb.size() / 3);
  for (size_t i = 0; i < n; ++i)
    WidenRgb565(thumbnail.pixels[i], &image.rgb[3 * i]);
  return image;
}

}  // namespace kvref::pdb
