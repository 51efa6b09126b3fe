#include "app/photo_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::app {

namespace {

std::vector<std::string> PathsOf(const std::vector<ListedPhoto>& photos) {
  std::vector<std::string> paths;
  for (const ListedPhoto& p : photos) paths.push_back(p.path);
  return paths;
}

TEST(PhotoFolder, PicturesByContentSortedByNameSubFoldersOnRequest) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(MakePhotoLike(16, 16, 1));
  const std::string bmp = MakeBmp32(8, 8, [](int, int) { return 0x808080u; });
  for (const char* folder : {"f", "f/sub", "f/sub/deeper", "f/.hidden", "f/b-folder", "empty"})
    std::filesystem::create_directory(dir / folder);
  for (const char* name : {"f/c.JPG", "f/a.jpg", "f/sub/x.jpg", "f/sub/deeper/y.jpg",
                           "f/.hidden/z.jpg", "f/.dot.jpg", "f/b-folder/in.jpg"})
    WriteFileBytes(dir / name, jpeg);
  WriteFileBytes(dir / "f/bmp-named.txt", bmp);  // a picture whatever its name
  WriteFileBytes(dir / "f/DefaultTN.bmp", bmp);
  WriteFileBytes(dir / "f/KVREF_TN.bmp", bmp);
  WriteFileBytes(dir / "f/notes.jpg", "not a picture");
  WriteFileBytes(dir / "f/a.pdb", "a database");

  const std::string f = dir / "f";
  EXPECT_EQ(PathsOf(PhotosInFolder(f, false)),
            (std::vector<std::string>{f + "/a.jpg", f + "/bmp-named.txt", f + "/c.JPG"}));
  EXPECT_EQ(PathsOf(PhotosInFolder(f + "/", true)),
            (std::vector<std::string>{f + "/a.jpg", f + "/b-folder/in.jpg", f + "/bmp-named.txt",
                                      f + "/c.JPG", f + "/sub/deeper/y.jpg", f + "/sub/x.jpg"}));
  EXPECT_TRUE(PhotosInFolder(dir / "empty", true).empty());
  EXPECT_THROW(PhotosInFolder(dir / "missing", false), Error);
  EXPECT_TRUE(IsFolder(f));
  EXPECT_FALSE(IsFolder(dir / "f/a.jpg"));
  EXPECT_FALSE(IsFolder(dir / "missing"));
}

}  // namespace

}  // namespace kvref::app
