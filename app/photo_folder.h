// The photographs `make` finds in a folder given in place of a photograph.
#ifndef KVREF_APP_PHOTO_FOLDER_H_
#define KVREF_APP_PHOTO_FOLDER_H_

#include <string>
#include <vector>

namespace kvref::app {

// Whether `path` names a folder (after links).
bool IsFolder(const std::string& path);

// The paths ("folder/name") of the pictures kvref reads, told by content,
// directly inside `folder`, sorted by name; with `recursive` the folders
// inside are walked too, each where its name sorts. Hidden entries (a name
// starting with '.') and the program's own bitmaps (DefaultTN.bmp,
// KVREF_TN.bmp) are left out, and links to folders are not followed.
// Throws Error when a folder cannot be read.
std::vector<std::string> PhotosInFolder(const std::string& folder, bool recursive);

}  // namespace kvref::app

#endif  // KVREF_APP_PHOTO_FOLDER_H_
