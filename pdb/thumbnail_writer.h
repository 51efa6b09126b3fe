// The thumbnail database: three records holding the 80 x 60 RGB565
// picture, the caption, and an information record with the media type and
// the title. Every length and offset is fixed.
#ifndef KVREF_PDB_THUMBNAIL_WRITER_H_
#define KVREF_PDB_THUMBNAIL_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kvref::pdb {

constexpr size_t kMaxCaptionBytes = 31;
constexpr size_t kThumbnailDatabaseSize = 10008;

// The database's bytes. `dbName` is the name field's text ("<title>_TN."),
// `title` goes into the information record, `pixels` must be 80 x 60. The
// texts are stored as given: ToDeviceText (pdb/charset.h) makes them.
std::string BuildThumbnailDatabase(const std::string& dbName, const std::string& title,
                                   const std::string& caption,
                                   const std::vector<uint16_t>& pixels);

// The message for a caption of `storedBytes`, more than kMaxCaptionBytes.
std::string CaptionTooLong(size_t storedBytes);

// "<title>_TN.pdb", the thumbnail database's file name.
std::string ThumbnailDatabaseName(const std::string& title);

// "<title>_TN.", the name the thumbnail database carries inside: its file
// name less "pdb".
std::string ThumbnailDatabaseInnerName(const std::string& title);

}  // namespace kvref::pdb

#endif  // KVREF_PDB_THUMBNAIL_WRITER_H_
