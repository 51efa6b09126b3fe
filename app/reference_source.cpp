/*
 * Decides whether a reference carries the photograph's file as it is or a JPEG edited in memory.
 * The start of the file is read first, and the checks on it can settle for the plain file without
 * reading more. The rest is read only when an edit is due or the headers run past that first part.
 * The orientation found stays in the result even when the file is copied, because the thumbnail
 * needs it.
 */
#include "app/reference_source.h"

#include <algorithm>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/colour/srgb_profile.h"
#include "imaging/jpeg/exif_segment.h"
#include "imaging/jpeg/segments.h"
#include "imaging/jpeg/transform.h"
#include "imaging/metadata/exif.h"
#include "imaging/picture.h"
#include "imaging/resample/turn.h"
#include "pdb/reference_writer.h"

namespace kvref::app {

namespace {

// Enough for the headers of nearly every photograph; longer ones are read
// whole.
constexpr size_t kHeadBytes = 256 << 10;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

ReferenceSource ChooseReferenceSource(InputFile& file, const LosslessOptions& options) {
  ReferenceSource source;
  if (!options.any()) return source;

  // The open file may have been read from already. readWhole later carries on from where the first
  // read stops, so nothing else may move the position in between.
  file.Rewind();
  // Too large for a database: the writer says so.
  if (file.size() > pdb::kMaxPhotoBytes) return source;
  std::string bytes(static_cast<size_t>(std::min<uint64_t>(file.size(), kHeadBytes)), '\0');
  bytes.resize(file.Read(&bytes[0], bytes.size()));
  bool whole = bytes.size() == file.size();
  auto readWhole = [&] {
    if (whole) return;
    const size_t head = bytes.size();
    bytes.resize(static_cast<size_t>(file.size()));
    file.ReadExact(&bytes[head], bytes.size() - head);
    whole = true;
  };
  if (imaging::PictureKindOf(Bytes(bytes), bytes.size()) != imaging::PictureKind::kJpeg)
    return source;
  // The tag and the frame header looked up below must lie within `bytes`; without the start of the
  // scan in the head, either could come later.
  if (!jpeg::WalkJpeg(Bytes(bytes), bytes.size(), false).reachedScan) readWhole();

  if (options.upright) {
    const imaging::ExifOrientation tag = jpeg::ReadExifOrientation(Bytes(bytes), bytes.size());
    if (imaging::IsOrientation(tag.value))
      source.orientation = tag.value;
    else if (tag.value != 0)
      Warn(file.Describe() + " has EXIF orientation " + std::to_string(tag.value) +
           ", which is not one of 1 to 8; it is taken as upright");
  }
  const jpeg::JpegCoding coding = jpeg::JpegCodingOf(Bytes(bytes), bytes.size());
  const bool recode = options.baseline && (coding.progressive || coding.arithmetic);
  // A photograph too large to turn without loss is still converted: its
  // reference keeps the photograph as stored, orientation tag and all, and
  // only the thumbnail stands upright.
  int turn = source.orientation;
  if (turn != 1 && !jpeg::FitsLosslessTransform(bytes)) {
    Warn(file.Describe() + " is too large to turn upright without loss; its reference is " +
         "kept as stored, so the handheld shows it turned");
    turn = 1;
  }
  // An upright baseline photograph under --upright and --baseline ends here, without its pixel
  // data being needed.
  if (turn == 1 && !recode && !options.strip) return source;

  readWhole();
  if (options.strip) {
    const std::string icc = jpeg::JpegIccProfile(Bytes(bytes), bytes.size());
    if (!icc.empty() && imaging::KindOfProfile(icc) == imaging::ProfileKind::kOther)
      Warn(file.Describe() + " has a colour profile other than sRGB; without it (--strip) " +
           "its colours will look different");
  }
  jpeg::JpegEdit edit;
  edit.orientation = turn;
  edit.baseline = options.baseline;
  edit.strip = options.strip;
  // The tag goes only when the pixels were turned, or they would be turned twice. With orientation
  // 6 in a photograph too large to turn, `turn` is 1, differs from 6, and the tag stays.
  edit.keepOrientation = !options.upright || turn != source.orientation;
  std::string edited = jpeg::EditJpeg(bytes, edit, file.Describe());
  // An edit that changes no byte leaves copyFile true, so the file itself is streamed.
  if (edited != bytes) {
    source.copyFile = false;
    source.bytes = std::move(edited);
  }
  return source;
}

}  // namespace kvref::app
