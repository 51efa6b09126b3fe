// The photographs `make` finds in a folder given in place of a photograph.
#ifndef KVREF_APP_PHOTO_FOLDER_H_
#define KVREF_APP_PHOTO_FOLDER_H_

#include <string>
#include <vector>

#include "common/file_io.h"

namespace kvref::app {

// Whether `path` names a folder (after links).
bool IsFolder(const std::string& path);

// A picture found in a folder: its path ("folder/name") and the file the
// listing saw there, which is the one to be read.
struct ListedPhoto {
  std::string path;
  FileId id;
  // The entry is a link to a picture: listed so that it can be reported,
  // never read through (`id` then says nothing).
  bool link = false;
};

// The pictures kvref reads, told by content, directly inside `folder`,
// sorted by name; with `recursive` the folders inside are walked too, each
// where its name sorts. Hidden entries (a name starting with '.') and the
// program's own bitmaps (DefaultTN.bmp, KVREF_TN.bmp) are left out, and
// links to folders are not followed. Entries are looked at without
// following links: a link to a picture is listed as one. Throws Error when
// a folder cannot be read.
std::vector<ListedPhoto> PhotosInFolder(const std::string& folder, bool recursive);

}  // namespace kvref::app

#endif  // KVREF_APP_PHOTO_FOLDER_H_
