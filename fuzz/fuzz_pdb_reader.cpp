// The database reader from arbitrary bytes: the container check, both
// kinds' decoders and what show prints from them. What the reader accepts
// must be what the writers make: a decoded database written again reads
// back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/show_command.h"
#include "common/error.h"
#include "imaging/jpeg/probe.h"
#include "pdb/charset.h"
#include "pdb/pdb_reader.h"
#include "pdb/thumbnail_writer.h"

namespace kvref {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const pdb::PdbFile pdb = pdb::ReadPdb(bytes, "the database");
    uint64_t end = 0;
    for (const pdb::PdbRecord& r : pdb.records) {
      // Every record lies in the file, after the one in front of it.
      if (r.offset < end || uint64_t{r.offset} + r.size > bytes.size()) __builtin_trap();
      end = uint64_t{r.offset} + r.size;
    }
    if (pdb::KindOf(pdb) == pdb::PdbKind::kReference) {
      const pdb::ReferenceInfo ref = pdb::DecodeReference(pdb, bytes);
      if (ref.photo.size() > bytes.size()) __builtin_trap();
      // A frame, or the problem that stopped the search for one.
      const jpeg::JpegFrameHeader frame = jpeg::ProbeJpegFrame(ref.photo);
      if (frame.found == !frame.problem.empty()) __builtin_trap();
    } else {
      const pdb::ThumbnailInfo thumb = pdb::DecodeThumbnail(pdb, bytes);
      if (thumb.pixels.size() != 4800 || thumb.caption.size() >= pdb::kCaptionFieldBytes ||
          thumb.title.size() >= pdb::kTitleFieldBytes)
        __builtin_trap();
      app::RenderHalfBlocks(pdb::ThumbnailImage(thumb));
      // Stored text, whatever its bytes, reads back as valid UTF-8 and
      // reaches the terminal without a control character.
      for (const std::string* text : {&thumb.caption, &thumb.title, &pdb.name})
        for (const pdb::Charset charset : {pdb::Charset::kWestern, pdb::Charset::kJapanese}) {
          if (!IsValidUtf8(pdb::FromDeviceText(*text, charset))) __builtin_trap();
          for (const char ch : app::QuoteDeviceText(*text, charset))
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) __builtin_trap();
        }
      if (thumb.caption.size() <= pdb::kMaxCaptionBytes) {
        const std::string again =
            pdb::BuildThumbnailDatabase(pdb.name, thumb.title, thumb.caption, thumb.pixels);
        const pdb::ThumbnailInfo back =
            pdb::DecodeThumbnail(pdb::ReadPdb(again, "the copy"), again);
        if (back.pixels != thumb.pixels || back.caption != thumb.caption || back.title != thumb.title)
          __builtin_trap();
      }
    }
  } catch (const Error&) {
  }
  return 0;
}

}  // namespace kvref
