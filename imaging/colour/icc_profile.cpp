/*
 * Checks the framing around ICC profiles in JPEG, PNG and BMP pictures and copies their bytes out.
 * The three extractors are independent and keep no state, but follow one contract: `profile` is
 * cleared first and filled only after the last check, so on failure it is empty and `problem`
 * holds the reason. A picture without a profile is no failure for JPEG and BMP. Sizes are held
 * between the two limits of the header before a profile is handed over.
 */
#include "imaging/colour/icc_profile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kvref::imaging {

namespace {

std::string Num(size_t n) { return std::to_string(n); }

}  // namespace

bool AssembleJpegIccProfile(const std::vector<IccChunk>& chunks, std::string* profile,
                            std::string* problem) {
  profile->clear();
  if (chunks.empty()) return true;
  // The first chunk's count is the measure for all the others.
  const int count = chunks[0].count;
  if (count < 1) {
    *problem = "its first chunk gives a chunk count of 0";
    return false;
  }
  // One slot per sequence number; count is at most 255 (one byte).
  std::vector<const IccChunk*> slot(static_cast<size_t>(count) + 1, nullptr);
  size_t total = 0;
  for (const IccChunk& c : chunks) {
    if (c.count != count) {
      *problem = "its chunks disagree on how many there are (" + Num(count) + " and " +
                 Num(c.count) + ")";
      return false;
    }
    // Has to come before the slot lookup, which uses the sequence number as an index.
    if (c.sequence < 1 || c.sequence > count) {
      *problem = "it has a chunk numbered " + Num(c.sequence) + " of " + Num(count);
      return false;
    }
    if (slot[c.sequence]) {
      *problem = "chunk " + Num(c.sequence) + " of " + Num(count) + " appears twice";
      return false;
    }
    // Only a pointer into `chunks` is kept; no bytes are copied until everything has been checked.
    slot[c.sequence] = &c;
    total += c.bytes.size();
    if (total > kMaxIccProfileBytes) {
      *problem = "its chunks add up to more than " + Num(kMaxIccProfileBytes) + " bytes";
      return false;
    }
  }
  // Repeats and numbers out of range are already refused, so an empty slot means a missing chunk:
  // with 1 and 3 of 3 present, chunk 2 is reported.
  for (int s = 1; s <= count; ++s)
    if (!slot[s]) {
      *problem = "chunk " + Num(s) + " of " + Num(count) + " is missing";
      return false;
    }
  if (total < kMinIccProfileBytes) {
    *problem = "it holds only " + Num(total) + " bytes";
    return false;
  }
  profile->reserve(total);
  for (int s = 1; s <= count; ++s) profile->append(slot[s]->bytes);
  return true;
}

bool InflatePngIccp(const std::string& chunk, std::string* profile, std::string* problem) {
  profile->clear();
  // A name of 1 to 79 bytes, a zero, the compression method (0: deflate).
  const size_t nameEnd = chunk.find('\0');
  // With the name "test profile" the zero is at 12, the method at 13 and the compressed data
  // starts at 14.
  if (nameEnd == std::string::npos || nameEnd == 0 || nameEnd > 79) {
    *problem = "its iCCP chunk has no proper profile name";
    return false;
  }
  if (nameEnd + 1 >= chunk.size() || chunk[nameEnd + 1] != 0) {
    *problem = "its iCCP chunk names an unknown compression method";
    return false;
  }
  const size_t start = nameEnd + 2;

  // Zeroed fields make zlib use its default allocator; inflateInit reads them.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    *problem = "its iCCP chunk cannot be inflated (out of memory)";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data() + start));
  z.avail_in = static_cast<uInt>(chunk.size() - start);
  // The header gives the profile's size; grow towards it in steps so a
  // lying header cannot make us allocate for nothing.
  std::string out;
  // Any status but Z_OK ends the loop. Input that stops early gives Z_BUF_ERROR once inflate can
  // make no more progress.
  int status = Z_OK;
  while (status == Z_OK) {
    const size_t have = out.size();
    if (have >= kMaxIccProfileBytes) break;
    // The room doubles when filled, 64 KB, 128 KB, 256 KB and so on, and the last step is cut to
    // end at the limit.
    const size_t step = std::min<size_t>(std::max<size_t>(have, 64 * 1024), kMaxIccProfileBytes - have);
    out.resize(have + step);
    // Set anew each round, since the resize may have moved the buffer.
    z.next_out = reinterpret_cast<Bytef*>(&out[have]);
    z.avail_out = static_cast<uInt>(step);
    status = inflate(&z, Z_NO_FLUSH);
    // Drops the part of the step that inflate did not fill, so `out` holds real data only.
    out.resize(have + (step - z.avail_out));
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended early
  }
  // Released before the status is judged, so the returns below leak nothing.
  inflateEnd(&z);
  // Z_STREAM_END means the stream is complete and its checksum agreed.
  if (status != Z_STREAM_END) {
    *problem = out.size() >= kMaxIccProfileBytes
                   ? "its iCCP profile inflates to more than " + Num(kMaxIccProfileBytes) + " bytes"
                   : "its iCCP chunk's compressed data is damaged or cut short";
    return false;
  }
  if (out.size() < kMinIccProfileBytes) {
    *problem = "its iCCP profile holds only " + Num(out.size()) + " bytes";
    return false;
  }
  *profile = std::move(out);
  return true;
}

bool BmpEmbeddedProfile(const std::string& bytes, std::string* profile, std::string* problem) {
  profile->clear();
  constexpr size_t kInfoAt = 14;
  // Little-endian and without a bounds check of its own; the length test below covers the fields
  // read, the last of which ends at byte 134.
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  if (bytes.size() < kInfoAt + 124 || u32(kInfoAt) != 124) return true;
  constexpr uint32_t kEmbedded = 0x4D424544;  // 'MBED'
  if (u32(kInfoAt + 56) != kEmbedded) return true;
  // The profile's offset counts from the start of the info header.
  const uint64_t offset = kInfoAt + static_cast<uint64_t>(u32(kInfoAt + 112));
  const uint64_t size = u32(kInfoAt + 116);
  if (size < kMinIccProfileBytes || size > kMaxIccProfileBytes) {
    *problem = "its header gives an embedded profile of " + std::to_string(size) + " bytes";
    return false;
  }
  // Written as a subtraction after the first test, so it cannot wrap around. An offset equal to
  // the file's length leaves 0 bytes and is refused for any accepted size.
  if (offset > bytes.size() || size > bytes.size() - offset) {
    *problem = "its embedded profile runs past the end of the file";
    return false;
  }
  profile->assign(bytes, static_cast<size_t>(offset), static_cast<size_t>(size));
  return true;
}

}  // namespace kvref::imaging
