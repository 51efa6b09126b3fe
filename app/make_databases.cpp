#include "app/make_databases.h"

#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/make_names.h"
#include "app/photo_kind.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/folder_lock.h"
#include "imaging/resample/dither.h"
#include "imaging/own_caption.h"
#include "imaging/resample/rgb565.h"
#include "imaging/thumbnail.h"
#include "pdb/charset.h"
#include "pdb/reference_writer.h"
#include "pdb/thumbnail_writer.h"

namespace kvref::app {

namespace {

std::vector<uint16_t> ThumbnailPixels(const InputFile& photo, const MakeSettings& settings,
                                      const std::optional<imaging::Image>& madeWithReference,
                                      int orientation, bool spareCore) {
  auto to16 = [&](const imaging::Image& image) {
    return settings.dither ? imaging::DitherToRgb565(image) : ToRgb565(image);
  };
  if (madeWithReference) return to16(*madeWithReference);
  if (settings.letter) {
    std::string defaultPath = settings.defaultPicturePath;
    if (defaultPath.empty()) {
      std::string folder, name;
      SplitPath(photo.path(), &folder, &name);
      defaultPath = folder + imaging::kDefaultThumbnailName;
    }
    return to16(imaging::ThumbnailForLetterOf(photo, settings.letter, defaultPath, orientation,
                                              settings.fit, nullptr, spareCore));
  }
  if (!settings.picturePixels.empty()) return settings.picturePixels;
  return imaging::ReadyMadeThumbnail(settings.picturePath, settings.fit, settings.dither);
}

// What one photograph's databases are made from besides the result: the
// reference's source and the one decode both outputs may share.
struct MakeState {
  ReferenceSource source;
  PhotoOutputs outputs;
  // The thumbnail's decode may take a second core.
  bool spareCore = false;
};

// Opens the photograph into `result`, once for everything made from it.
// Returns false, with the result's error set, when it cannot be opened or,
// found by listing a folder, is no longer the file listed.
bool OpenPhoto(const std::string& photoPath, const std::optional<FileId>& listed,
               MakeResult& result) {
  result.photoPath = photoPath;
  try {
    if (!listed) {
      result.photo = std::make_shared<InputFile>(photoPath, "photograph");
      return true;
    }
    std::string skipped;
    result.photo = InputFile::OpenAsListed(photoPath, "photograph", *listed, &skipped);
    if (result.photo) return true;
    result.error = skipped;
    result.skipped = true;
  } catch (const Error& e) {
    result.error = e.what();
  }
  return false;
}

// The result's title and reference database.
void MakeReference(const std::string& photoPath, const MakeSettings& settings, MakeResult& result,
                   MakeState& state) {
  result.photoPath = photoPath;
  if (settings.title) {
    result.title = *settings.title;
  } else {
    std::string folder, name;
    SplitPath(photoPath, &folder, &name);
    const PlannedTitle planned = TitleOfPhoto(name, settings.charset);
    result.title = planned.title;
    if (!planned.why.empty()) Warn(TitleWarning(photoPath, planned));
  }
  // Files keep the file system's name; inside, the title is in the
  // handheld's own character set.
  const pdb::DeviceText title = pdb::ToDeviceText(result.title, settings.charset);
  pdb::WarnIfReplaced("the title", result.title, title, settings.charset);
  result.deviceTitle = title.bytes;
  const char letter = settings.noThumbnail ? 0 : settings.letter;

  // The handheld shows JPEG photographs only: any other picture becomes
  // one (upright, sRGB, full size) unless it is to be kept as it is.
  ReferenceOptions reference = settings.reference;
  InputFile& photo = *result.photo;
  if (!reference.active() && !reference.keepNonJpeg && IsPictureButNoJpeg(photo))
    reference.reencode = true;
  LosslessOptions lossless = settings.lossless;
  if (reference.active()) lossless.upright = true;
  state.source = ChooseReferenceSource(photo, lossless);
  const ReferenceSource& source = state.source;
  PhotoOutputs& outputs = state.outputs;
  // One decode gives both the re-encoded reference and the thumbnail.
  if (reference.active())
    outputs = MakePhotoOutputs(photo, reference, letter == 'd' ? 0 : letter, settings.fit,
                               source.orientation, state.spareCore);
  if (outputs.referenceJpeg) {
    result.reference = pdb::BuildReferenceDatabase(*outputs.referenceJpeg, result.deviceTitle);
  } else if (!source.copyFile) {
    result.reference = pdb::BuildReferenceDatabase(source.bytes, result.deviceTitle);
  } else {
    // Left in the photograph's file until written; refused now if it
    // cannot fit, before any thumbnail work.
    pdb::CheckReferencePhotoSize(photo.Describe(), photo.size());
  }
  // A re-encoded reference is a JPEG whatever the photograph was.
  if (!outputs.referenceJpeg)
    WarnIfNotJpeg(photo, "without --as-stored, make carries it as a JPEG");
}

// The result's thumbnail database, unless none is wanted.
void MakeThumbnailDatabase(const std::string& photoPath, const MakeSettings& settings,
                           MakeResult& result, const MakeState& state) {
  if (settings.noThumbnail) return;
  const std::vector<uint16_t> pixels =
      ThumbnailPixels(*result.photo, settings, state.outputs.thumbnail, state.source.orientation,
                      state.spareCore);
  const std::string typed = settings.caption
                                ? *settings.caption
                                : DefaultCaption(photoPath, settings.charset, result.photo.get());
  const pdb::DeviceText caption = pdb::ToDeviceText(typed, settings.charset);
  if (caption.bytes.size() > pdb::kMaxCaptionBytes)
    throw Error(pdb::CaptionTooLong(caption.bytes.size()));
  pdb::WarnIfReplaced("the caption", typed, caption, settings.charset);
  result.caption = typed;
  result.thumbnail =
      pdb::BuildThumbnailDatabase(pdb::ThumbnailDatabaseInnerName(result.deviceTitle),
                                  result.deviceTitle, caption.bytes, pixels);
}

// Runs one part of the making, its warnings and its error kept in `result`.
// Returns whether it succeeded.
template <typename Part>
bool Collect(MakeResult& result, Part part) {
  WarningCollector collector;
  const std::string failure = FailureOf(part);
  if (!failure.empty()) result.error = failure;
  for (std::string& w : collector.Take()) result.warnings.push_back(std::move(w));
  return !result.error;
}

// The reference database into `out`, not yet in place.
void WriteReferenceInto(const MakeResult& result, AtomicOutput& out) {
  if (result.reference) {
    out.Write(*result.reference);
  } else {
    pdb::StreamReferenceDatabase(*result.photo, result.deviceTitle, out);
  }
}

// Writes the thumbnail database beside the written reference, then gives
// both their names.
void FinishWriting(const MakeResult& result, AtomicOutput& reference, const std::string& outFolder,
                   bool replace) {
  if (!result.thumbnail) {
    reference.Commit(replace);
    return;
  }
  // Both files are written out of sight first; only then do they take
  // their names, so a failure before that point leaves neither.
  const std::string thumbnailPath = outFolder + pdb::ThumbnailDatabaseName(result.title);
  AtomicOutput thumbnail(thumbnailPath);
  thumbnail.Write(*result.thumbnail);
  // On disk before the lock is taken, so that it is held briefly.
  reference.Flush();
  thumbnail.Flush();
  // The pair takes its names under the folder's lock, which other runs
  // (and the dialogue) take too, so that no other run's database of the
  // same name comes between the two; and whole, an interruption waiting
  // until both are in place.
  const std::string folder = outFolder.empty() ? "." : outFolder;
  FolderLock lock;
  bool free = true;
  try {
    free = lock.TryLock(folder) || lock.Lock(folder);
  } catch (const Error&) {
    // A folder that takes no lock at all is written without one.
  }
  if (!free)
    throw Error(FolderLock::Holder(folder) + " still holds the lock on the folder " + Quote(folder) +
                " after " + std::to_string(kFolderLockWaitSeconds) +
                " seconds; the databases were not written");
  InterruptsDeferred whole;
  reference.Commit(replace);
  try {
    thumbnail.Commit(replace);
  } catch (const Error&) {
    // The reference alone would stand for a photograph the handheld cannot
    // list: it goes too.
    RemoveFile(reference.path());
    throw;
  }
}

}  // namespace

MakeResult MakeDatabases(const std::string& photoPath, const MakeSettings& settings,
                         const std::optional<FileId>& listed, bool spareCore) {
  MakeResult result;
  MakeState state;
  state.spareCore = spareCore;
  if (!OpenPhoto(photoPath, listed, result)) return result;
  if (Collect(result, [&] { MakeReference(photoPath, settings, result, state); }))
    Collect(result, [&] { MakeThumbnailDatabase(photoPath, settings, result, state); });
  if (result.error) {
    result.reference.reset();
    result.thumbnail.reset();
  }
  return result;
}

MakeResult MakeAndWriteDatabases(const std::string& photoPath, const MakeSettings& settings,
                                 const std::string& outFolder, bool overlap, bool replace,
                                 const std::optional<FileId>& listed) {
  // Only a thumbnail decoded on its own leaves the reference free to be
  // written meanwhile; a re-encoded reference comes from the same decode.
  if (!overlap || settings.noThumbnail || !settings.letter || settings.reference.active()) {
    // A core left over by the jobs may help the decode.
    MakeResult result = MakeDatabases(photoPath, settings, listed, overlap);
    if (!result.error) {
      try {
        WriteMakeResult(result, outFolder, replace);
      } catch (const Error& e) {
        result.error = e.what();
      }
    }
    return result;
  }

  MakeResult result;
  MakeState state;
  if (!OpenPhoto(photoPath, listed, result)) return result;
  // The writing thread mostly waits for the disk.
  state.spareCore = true;
  if (!Collect(result, [&] { MakeReference(photoPath, settings, result, state); })) {
    result.reference.reset();
    return result;
  }
  // The reference is written and flushed to disk on a second thread while
  // this one decodes the thumbnail. As when the two follow each other, a
  // thumbnail that fails leaves no database, and its error comes before
  // any error in writing.
  std::optional<AtomicOutput> reference;
  std::string writeError;
  try {
    reference.emplace(outFolder + pdb::ReferenceDatabaseName(result.title));
  } catch (const Error& e) {
    writeError = e.what();
  }
  std::thread writer;
  auto write = [&] {
    const std::string failure = FailureOf([&] {
      WriteReferenceInto(result, *reference);
      reference->Flush();
    });
    if (!failure.empty()) writeError = failure;
  };
  if (reference) {
    try {
      writer = std::thread(write);
    } catch (const std::system_error&) {
      write();  // no second thread: one after the other
    }
  }
  Collect(result, [&] { MakeThumbnailDatabase(photoPath, settings, result, state); });
  if (writer.joinable()) writer.join();
  if (!result.error && !writeError.empty()) result.error = writeError;
  if (!result.error) {
    try {
      FinishWriting(result, *reference, outFolder, replace);
    } catch (const Error& e) {
      result.error = e.what();
    }
  }
  if (result.error) {
    result.reference.reset();
    result.thumbnail.reset();
  }
  return result;
}

std::string ReferenceDatabaseBytes(const MakeResult& result) {
  if (result.reference) return *result.reference;
  if (!result.photo) throw Error("the photograph " + Quote(result.photoPath) + " was not read");
  InputFile& photo = *result.photo;
  pdb::CheckReferencePhotoSize(photo.Describe(), photo.size());
  return pdb::BuildReferenceDatabase(photo.ReadAll(pdb::kMaxPhotoBytes), result.deviceTitle);
}

void WriteMakeResult(const MakeResult& result, const std::string& outFolder, bool replace) {
  if (result.error) throw Error(*result.error);
  AtomicOutput reference(outFolder + pdb::ReferenceDatabaseName(result.title));
  WriteReferenceInto(result, reference);
  FinishWriting(result, reference, outFolder, replace);
}

std::string TitleWarning(const std::string& photoPath, const PlannedTitle& planned) {
  return "the photograph " + Quote(photoPath) + " gives the databases the title " +
         Quote(planned.title) + ": " + planned.why;
}

std::string DefaultCaption(const std::string& photoPath, pdb::Charset charset,
                           const InputFile* photo) {
  std::string own;
  try {
    own = photo ? imaging::PhotoOwnCaption(*photo)
                : imaging::PhotoOwnCaption(InputFile(photoPath, "photograph"));
  } catch (const Error&) {
    // Unreadable metadata is no caption; the photograph's own reading
    // reports a file that cannot be read.
  }
  if (own.empty()) return FileNameCaption(photoPath, charset);
  const std::string cut = CutToDeviceBytes(own, pdb::kMaxCaptionBytes, charset);
  if (cut != own)
    Warn("the caption " + Quote(own) + " of the photograph " + Quote(photoPath) + " takes " +
         std::to_string(DeviceTextBytes(own, charset)) + " bytes on the handheld, more than its " +
         std::to_string(pdb::kMaxCaptionBytes) + ": it is shortened to " + Quote(cut));
  return cut;
}

std::string FileNameCaption(const std::string& photoPath, pdb::Charset charset) {
  std::string folder, name;
  SplitPath(photoPath, &folder, &name);
  name = NameLessExtension(name);
  // Whole characters come off the end until the stored form fits: a
  // character, and never part of one (continuation bytes are 10xxxxxx).
  while (pdb::ToDeviceText(name, charset).bytes.size() > pdb::kMaxCaptionBytes) {
    size_t cut = name.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

}  // namespace kvref::app
