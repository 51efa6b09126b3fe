#include "app/photo_folder.h"

#include <errno.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "app/dialogue_steps.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/platform.h"
#include "imaging/picture.h"
#include "imaging/thumbnail.h"

namespace kvref::app {

namespace fs = std::filesystem;

namespace {

// Names are UTF-8 on every system; std::filesystem is told so.
fs::path PathOf(const std::string& utf8) { return fs::u8path(utf8); }

// Whether what `path` leads to, after links, is a picture.
bool LeadsToPicture(const std::string& path) {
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

// The entry at `path` when it is a picture. The entry itself is opened,
// never what a link leads to, so that the identity noted is that of the
// file later read; a link is listed (to be reported, not read) only when
// it leads to a picture. A FIFO or device is never waited on.
std::optional<ListedPhoto> PictureAt(const std::string& path) {
  const int fd = platform::OpenForReadingUnfollowed(path);
  if (fd < 0) {
    if (errno == ELOOP && LeadsToPicture(path)) return ListedPhoto{path, FileId{}, true};
    return std::nullopt;
  }
  platform::FileStatus status;
  bool picture = false;
  if (platform::StatusOfOpen(fd, &status) == 0 && status.type == platform::FileType::kRegular) {
    uint8_t head[imaging::kPictureHeadBytes];
    const long got = platform::ReadAt(fd, 0, head, sizeof head);
    picture = got > 0 && imaging::PictureKindOf(head, static_cast<size_t>(got)) !=
                             imaging::PictureKind::kUnknown;
  }
  platform::Close(fd);
  if (!picture) return std::nullopt;
  return ListedPhoto{path, status.id, false};
}

void Walk(const std::string& folder, bool recursive, std::vector<ListedPhoto>* photos) {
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
    if (name.empty() || name[0] == '.' || name == imaging::kDefaultThumbnailName ||
        name == kThumbnailBitmapName)
      continue;
    const std::string path = prefix + name;
    const fs::path p = PathOf(path);
    if (fs::is_directory(fs::symlink_status(p, ec))) {
      if (recursive) Walk(path, recursive, photos);
    } else if (std::optional<ListedPhoto> photo = PictureAt(path)) {
      photos->push_back(std::move(*photo));
    }
  }
}

}  // namespace

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(fs::status(PathOf(path), ec));
}

std::vector<ListedPhoto> PhotosInFolder(const std::string& folder, bool recursive) {
  std::vector<ListedPhoto> photos;
  Walk(folder, recursive, &photos);
  return photos;
}

}  // namespace kvref::app
