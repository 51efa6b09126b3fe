/*
 * Builds the dialogue's output files from one RunFields, which carries all state between the
 * steps. The field bitmapFilename changes its meaning on the way: it holds a letter until
 * SaveThumbnailBitmap has written the temporary bitmap, and that file's name afterwards.
 * GenThumbnailFile then converts the named bitmap and stores the pixels in the thumbnail database.
 */
#include "app/dialogue_steps.h"

#include <memory>

#include "app/photo_kind.h"
#include "common/error.h"
#include "common/file_io.h"
#include "imaging/convert_bitmap.h"
#include "imaging/formats/bmp_writer.h"
#include "imaging/thumbnail.h"
#include "pdb/reference_writer.h"
#include "pdb/thumbnail_writer.h"

namespace kvref::app {

const char kThumbnailBitmapName[] = "KVREF_TN.bmp";

namespace {

// No answer counts as 'c'. Call this before the letter gives way to a file name: "KVREF_TN.bmp"
// would yield 'K'.
char LetterOf(const RunFields& run) {
  return run.bitmapFilename.empty() ? 'c' : run.bitmapFilename[0];
}

// Writing the bitmap replaces whatever has its name; refuse when that is
// the very picture the thumbnail comes from.
void CheckNotSource(const std::string& sourcePath, const std::string& what) {
  // Identities are compared, not names, so a symbolic or hard link to the source is caught too.
  auto bitmap = IdentityOf(kThumbnailBitmapName);
  auto source = IdentityOf(sourcePath);
  if (bitmap && source && *bitmap == *source)
    throw Error(std::string("cannot write '") + kThumbnailBitmapName + "': it is the " + what +
                " " + Quote(sourcePath) + ", which writing it would destroy");
}

}  // namespace

namespace {

// The photograph, opened when first needed.
InputFile& TypedPhoto(RunFields& run) {
  // Once open, the photograph stays in use even if jpegFilename changes.
  if (!run.photo) run.photo = std::make_shared<InputFile>(run.jpegFilename, "photograph");
  return *run.photo;
}

}  // namespace

void GenReferenceFile(RunFields& run) {
  run.outputFilename = pdb::ReferenceDatabaseName(run.fileTitle);
  InputFile& photo = TypedPhoto(run);
  pdb::WriteOpenReferenceDatabase(photo, run.deviceTitle, run.outputFilename);
  WarnIfNotJpeg(photo, "kvref make " + Quote(run.jpegFilename) +
                                      " makes a reference that is a JPEG");
}

void ConvertBitmap(RunFields& run) {
  run.bitmapDone = imaging::ReadThumbnailBitmap(run.bitmapFilename);
  run.bitmapSize = static_cast<uint32_t>(run.bitmapDone.size());
}

void SaveThumbnailBitmap(RunFields& run, const imaging::Image& thumbnail) {
  CheckNotSource(run.jpegFilename, "photograph");
  if (LetterOf(run) == 'd')
    CheckNotSource(imaging::kDefaultThumbnailName, "default thumbnail picture");
  // The fields change only after the write, so a failure leaves the letter in place.
  WriteFileAtomically(kThumbnailBitmapName, imaging::EncodeBmp32(thumbnail));
  run.bitmapFilename = kThumbnailBitmapName;
  run.bitmapMadeByRun = true;
}

void PrepareThumbnailBitmap(RunFields& run) {
  SaveThumbnailBitmap(run, imaging::ThumbnailForLetterOf(TypedPhoto(run), LetterOf(run)));
}

void GenThumbnailFile(RunFields& run) {
  // Pixels already present win over bitmapFilename; whoever names another bitmap must empty
  // bitmapDone.
  if (run.bitmapDone.empty()) ConvertBitmap(run);
  const std::string fileName = pdb::ThumbnailDatabaseName(run.fileTitle);
  const auto target = IdentityOf(fileName);
  // Without the first test, two missing files would compare equal and be refused.
  if (target && (target == IdentityOf(run.jpegFilename) || target == IdentityOf(run.bitmapFilename)))
    throw Error("the thumbnail database " + Quote(fileName) +
                " would replace the photograph or the bitmap it is made from; rename that file");
  WriteFileAtomically(
      fileName, pdb::BuildThumbnailDatabase(pdb::ThumbnailDatabaseInnerName(run.deviceTitle),
                                            run.deviceTitle, run.deviceCaption, run.bitmapDone));
  run.outputFilename = fileName;
}

}  // namespace kvref::app
