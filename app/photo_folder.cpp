#include "app/photo_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/dialogue_steps.h"
#include "common/error.h"
#include "common/file_io.h"
#include "imaging/picture.h"
#include "imaging/thumbnail.h"

namespace kvref::app {

namespace fs = std::filesystem;

namespace {

// Names are UTF-8 on every system; std::filesystem is told so.
fs::path PathOf(const std::string& utf8) { return fs::u8path(utf8); }

bool IsPicture(const std::string& path) {
  try {
    InputFile file(path, "photograph");
    uint8_t head[imaging::kPictureHeadBytes];
    const size_t got = file.Read(head, sizeof head);
    return imaging::PictureKindOf(head, got) != imaging::PictureKind::kUnknown;
  } catch (const Error&) {
    // Unreadable: not taken as a photograph of the folder.
    return false;
  }
}

void Walk(const std::string& folder, bool recursive, std::vector<std::string>* photos) {
  std::error_code ec;
  fs::directory_iterator it(PathOf(folder), ec);
  if (ec) throw Error("cannot read the folder " + Quote(folder) + ": " + ec.message());
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw Error("cannot read the folder " + Quote(folder) + ": " + ec.message());
    names.push_back(it->path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.' || name == imaging::kDefaultThumbnailName || name == kThumbnailBitmapName)
      continue;
    const std::string path = prefix + name;
    const fs::path p = PathOf(path);
    if (fs::is_directory(fs::symlink_status(p, ec))) {
      if (recursive) Walk(path, recursive, photos);
    } else if (fs::is_regular_file(fs::status(p, ec)) && IsPicture(path)) {
      photos->push_back(path);
    }
  }
}

}  // namespace

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(fs::status(PathOf(path), ec));
}

std::vector<std::string> PhotosInFolder(const std::string& folder, bool recursive) {
  std::vector<std::string> photos;
  Walk(folder, recursive, &photos);
  return photos;
}

}  // namespace kvref::app
