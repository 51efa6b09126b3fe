#include "pdb/reference_writer.h"

#include <algorithm>

#include "common/error.h"
#include "common/file_io.h"
#include "common/large_buffer.h"
#include "pdb/container.h"

namespace kvref::pdb {

namespace {
constexpr uint32_t kRecordSize = 8 + kBlockSize;
constexpr uint8_t kReferenceAttributes[2] = {0x01, 0xC8};
// Records are gathered into chunks of this many before each write: few
// writes, from buffers of 64 KiB.
constexpr uint32_t kRecordsPerWrite = 16;

void AppendBlockHeader(std::string* out, uint32_t length) {
  out->append("DBLK", 4);
  AppendBigEndian32(out, length);
}

// The database's header and record list for a photograph of `size` bytes.
std::string DatabaseHead(const std::string& title, uint64_t size) {
  const uint32_t n = static_cast<uint32_t>(size / kBlockSize + 1);
  std::string head;
  head.reserve(PdbFirstRecordOffset(n));
  PdbHeader header{title, {kReferenceAttributes[0], kReferenceAttributes[1]}, "rwdt", "SaRf",
                   static_cast<uint16_t>(n)};
  AppendPdbHeader(&head, header);
  const uint32_t first = PdbFirstRecordOffset(n);
  for (uint32_t i = 0; i < n; ++i) AppendPdbEntry(&head, first + kRecordSize * i, i + 1);
  AppendPdbGap(&head);
  return head;
}

void CheckStreamable(const InputFile& photo, const std::string& outPath) {
  CheckReferencePhotoSize(photo.Describe(), photo.size());
  if (IdentityOf(outPath) == std::optional<FileId>(photo.id()))
    throw Error("the reference database " + Quote(outPath) +
                " would replace the photograph itself; rename the photograph");
}
}  // namespace

void CheckReferencePhotoSize(const std::string& describe, uint64_t size) {
  if (size > kMaxPhotoBytes)
    throw Error(describe + " is too large: " + std::to_string(size) +
                " bytes, a reference database holds at most " +
                std::to_string(kMaxPhotoBytes) + " bytes");
}

uint64_t ReferenceDatabaseSize(uint64_t photoBytes) {
  uint64_t n = photoBytes / kBlockSize + 1;
  return 80 + 16 * n + photoBytes;
}

void WriteReferenceDatabase(const std::string& photoPath, const std::string& title,
                            const std::string& outPath) {
  InputFile photo(photoPath, "photograph");
  WriteOpenReferenceDatabase(photo, title, outPath);
}

void WriteOpenReferenceDatabase(InputFile& photo, const std::string& title,
                                const std::string& outPath) {
  // Checked before the output is opened, so that a photograph refused
  // leaves not even a temporary file.
  CheckStreamable(photo, outPath);
  AtomicOutput out(outPath);
  StreamReferenceDatabase(photo, title, out);
  out.Commit();
}

void StreamReferenceDatabase(InputFile& photo, const std::string& title, AtomicOutput& out) {
  CheckStreamable(photo, out.path());
  const uint64_t size = photo.size();
  photo.Rewind();

  const uint32_t n = static_cast<uint32_t>(size / kBlockSize + 1);
  const uint32_t last = static_cast<uint32_t>(size % kBlockSize);

  out.Write(DatabaseHead(title, size));

  // The photograph is read a write's worth of blocks at a time, and the
  // blocks written from where they were read, each after its record's
  // header. The buffer comes ready-touched: a fresh page costs more to
  // fault in than to copy.
  LargeBuffer blockStore(static_cast<size_t>(kBlockSize) * kRecordsPerWrite);
  char* const blocks = static_cast<char*>(blockStore.data());
  std::string headers;
  headers.reserve(8 * kRecordsPerWrite);
  platform::Piece pieces[2 * kRecordsPerWrite];
  for (uint32_t i = 0; i < n; i += kRecordsPerWrite) {
    const uint32_t count = std::min(kRecordsPerWrite, n - i);
    const uint64_t from = static_cast<uint64_t>(i) * kBlockSize;
    const size_t bytes = static_cast<size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(count) * kBlockSize, size - from));
    photo.ReadExact(blocks, bytes);
    headers.clear();
    for (uint32_t r = 0; r < count; ++r) {
      // Every block is whole but the last, which may even be empty.
      const uint32_t length = i + r + 1 < n ? kBlockSize : last;
      AppendBlockHeader(&headers, length);
      pieces[2 * r] = {headers.data() + 8 * r, 8};
      pieces[2 * r + 1] = {blocks + static_cast<size_t>(r) * kBlockSize, length};
    }
    out.Write(pieces, 2 * count);
  }
  // Bytes added after we took the size would be silently left out.
  char extra;
  if (photo.Read(&extra, 1) != 0)
    throw Error("cannot read " + photo.Describe() + ": it grew while being read");
}

std::string BuildReferenceDatabase(const std::string& jpeg, const std::string& title) {
  CheckReferencePhotoSize("the reference photograph", jpeg.size());
  const uint32_t n = static_cast<uint32_t>(jpeg.size() / kBlockSize + 1);
  std::string bytes = DatabaseHead(title, jpeg.size());
  bytes.reserve(ReferenceDatabaseSize(jpeg.size()));
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(i) * kBlockSize;
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(kBlockSize, jpeg.size() - at));
    AppendBlockHeader(&bytes, length);
    bytes.append(jpeg, at, length);
  }
  return bytes;
}

std::string ReferenceDatabaseName(const std::string& title) { return title + ".pdb"; }

}  // namespace kvref::pdb
