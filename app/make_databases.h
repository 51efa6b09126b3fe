// The two databases for one photograph, made in memory: what `make` writes
// for each photograph and what any other front end hands on. Nothing here
// writes a file; the photograph (and a thumbnail picture) are only read.
#ifndef KVREF_APP_MAKE_DATABASES_H_
#define KVREF_APP_MAKE_DATABASES_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/device_reference.h"
#include "app/reference_source.h"
#include "common/file_io.h"
#include "imaging/resample/fit.h"
#include "pdb/charset.h"

namespace kvref::app {

// Everything the options decide for one photograph. A plain struct: new
// options become new fields with defaults that keep today's output.
struct MakeSettings {
  // The thumbnail's source: a letter ('c', 'l', 'r', 'd' or any other
  // byte, as in the dialogue), or 0 for the ready-made picture below.
  char letter = 'c';
  // With letter 0: the ready-made picture's pixels when the caller has
  // made them already (80 x 60, RGB565, top row first), else the path of
  // any picture kvref reads, made into the thumbnail here.
  std::vector<uint16_t> picturePixels;
  std::string picturePath;
  // The picture letter 'd' stands for; "" for DefaultTN.bmp in the
  // photograph's folder.
  std::string defaultPicturePath;
  bool noThumbnail = false;
  // The thumbnail's caption; by default the photograph's own (see
  // DefaultCaption).
  std::optional<std::string> caption;
  // The databases' title; by default the photograph's file name less its
  // extension, shortened with a warning when too long (see make_names.h).
  std::optional<std::string> title;
  // Upright by default: the handheld's viewer ignores the EXIF
  // orientation. A re-encoded reference is upright whatever this says.
  LosslessOptions lossless{/*upright=*/true};
  imaging::Fit fit = imaging::Fit::kStretch;
  // The thumbnail made from a picture goes to 16 bits by error diffusion
  // rather than by dropping the low bits. A ready-made 80 x 60 bitmap's
  // pixels are taken as they are.
  bool dither = false;
  ReferenceOptions reference;
  // The handheld's character set for titles and captions.
  pdb::Charset charset = pdb::Charset::kWestern;
};

struct MakeResult {
  // Names the files: title + ".pdb" and title + "_TN.pdb".
  std::string title;
  // The title as the databases store it, in the handheld's character set.
  std::string deviceTitle;
  // The reference database's bytes; none when it carries the photograph's
  // file unchanged: then it is read from `photo` a block at a time when
  // written (ReferenceDatabaseBytes gives it whole).
  std::optional<std::string> reference;
  std::string photoPath;
  // The photograph, opened once: everything made from it is read through
  // this one handle, so that all of it comes from the same file.
  std::shared_ptr<InputFile> photo;
  // The thumbnail database's bytes; none with noThumbnail.
  std::optional<std::string> thumbnail;
  // The caption it carries, in UTF-8 as given or found.
  std::string caption;
  // What a "kvref: warning: " line would say, in order.
  std::vector<std::string> warnings;
  // Why the photograph failed; when set, no database was made.
  std::optional<std::string> error;
  // The error is that a photograph found in a folder is now a link or
  // another file: a warning rather than an error, though nothing was made.
  bool skipped = false;
};

// Makes both databases for the photograph at `photoPath`. Never throws for
// a photograph that cannot be made: the result's error says why. With
// `listed`, the photograph was found by listing its folder, as that file:
// it is opened without following a link and must still be that file, else
// it is skipped (the result's `skipped`). A path given by the user is
// opened as usual, links followed. With `spareCore` a decode may use a
// second thread.
MakeResult MakeDatabases(const std::string& photoPath, const MakeSettings& settings,
                         const std::optional<FileId>& listed = std::nullopt,
                         bool spareCore = false);

// The reference database's bytes, read from the photograph when the result
// left it there. Throws Error when the photograph cannot be read.
std::string ReferenceDatabaseBytes(const MakeResult& result);

// Writes a result without an error into `outFolder` ("" or ending in '/'):
// both databases or, when either cannot be written, neither as made by
// this call. Without `replace`, a database whose name is taken when it is
// to take it is an error, and the pair's other database goes too. Throws
// Error.
void WriteMakeResult(const MakeResult& result, const std::string& outFolder, bool replace = true);

struct PlannedTitle;

// The warning for a photograph whose title `planned` had to change.
std::string TitleWarning(const std::string& photoPath, const PlannedTitle& planned);

// MakeDatabases and WriteMakeResult in one, as `make` does for each
// photograph; a failure to write is the result's error too. With
// `overlap`, a reference database that needs nothing from the thumbnail's
// decode is written, and flushed to disk, on a second thread while the
// thumbnail is decoded, so that the photograph costs about the longer of
// the two; worth it only where a core would otherwise be idle. `replace`
// as for WriteMakeResult.
// `listed` as for MakeDatabases.
MakeResult MakeAndWriteDatabases(const std::string& photoPath, const MakeSettings& settings,
                                 const std::string& outFolder, bool overlap, bool replace = true,
                                 const std::optional<FileId>& listed = std::nullopt);

// The caption used when none is given: the photograph's own, from its
// metadata (imaging/own_caption.h), shortened at a character with a warning
// when it takes more than 31 bytes on the handheld; else the file name less
// its extension, cut at a character to fit without one. A photograph whose
// metadata cannot be read gets the file name. The metadata is read from
// `photo` when given, the photograph as already opened, so that the caption
// and the pictures come from the same file whatever the path names by then;
// else from the file at `photoPath`.
std::string DefaultCaption(const std::string& photoPath, pdb::Charset charset,
                           const InputFile* photo = nullptr);

// The file name less its extension, cut at a character so that it takes at
// most 31 bytes on the handheld.
std::string FileNameCaption(const std::string& photoPath, pdb::Charset charset);

}  // namespace kvref::app

#endif  // KVREF_APP_MAKE_DATABASES_H_
