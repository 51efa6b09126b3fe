/*
 * Builds small folder trees on disk, lists them with PhotosInFolder and compares the paths, so
 * that content, name filters and order are checked together. The second test hands listed paths
 * and their ids to MakeDatabases after the file behind one name was swapped; the listing has to
 * come before the swap, since the id it noted is what exposes the change.
 */
#include "app/photo_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/make_databases.h"
#include "common/error.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::app {

namespace {

// Keeps the listing's order, so the comparisons below check sorting as well as membership.
std::vector<std::string> PathsOf(const std::vector<ListedPhoto>& photos) {
  std::vector<std::string> paths;
  for (const ListedPhoto& p : photos) paths.push_back(p.path);
  return paths;
}

TEST(PhotoFolder, PicturesByContentSortedByNameSubFoldersOnRequest) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(MakePhotoLike(16, 16, 1));
  const std::string bmp = MakeBmp32(8, 8, [](int, int) { return 0x808080u; });
  // create_directory makes one level at a time, so each parent stands before its children.
  for (const char* folder : {"f", "f/sub", "f/sub/deeper", "f/.hidden", "f/b-folder", "empty"})
    std::filesystem::create_directory(dir / folder);
  for (const char* name : {"f/c.JPG", "f/a.jpg", "f/sub/x.jpg", "f/sub/deeper/y.jpg",
                           "f/.hidden/z.jpg", "f/.dot.jpg", "f/b-folder/in.jpg"})
    WriteFileBytes(dir / name, jpeg);
  WriteFileBytes(dir / "f/bmp-named.txt", bmp);  // a picture whatever its name
  // Real bitmap bytes: this file and the next are left out for their names alone.
  WriteFileBytes(dir / "f/DefaultTN.bmp", bmp);
  WriteFileBytes(dir / "f/KVREF_TN.bmp", bmp);
  WriteFileBytes(dir / "f/notes.jpg", "not a picture");
  WriteFileBytes(dir / "f/a.pdb", "a database");

  const std::string f = dir / "f";
  EXPECT_EQ(PathsOf(PhotosInFolder(f, false)),
            (std::vector<std::string>{f + "/a.jpg", f + "/bmp-named.txt", f + "/c.JPG"}));
  // The trailing slash must not double in the paths. b-folder is walked where its name sorts,
  // between a.jpg and bmp-named.txt, because '-' comes before 'm'.
  EXPECT_EQ(PathsOf(PhotosInFolder(f + "/", true)),
            (std::vector<std::string>{f + "/a.jpg", f + "/b-folder/in.jpg", f + "/bmp-named.txt",
                                      f + "/c.JPG", f + "/sub/deeper/y.jpg", f + "/sub/x.jpg"}));
  EXPECT_TRUE(PhotosInFolder(dir / "empty", true).empty());
  EXPECT_THROW(PhotosInFolder(dir / "missing", false), Error);
  EXPECT_TRUE(IsFolder(f));
  EXPECT_FALSE(IsFolder(dir / "f/a.jpg"));
  EXPECT_FALSE(IsFolder(dir / "missing"));
}

// Every system tells files apart by their identity (device and inode, or
// volume and file index): a picture replaced after the listing is not read.
TEST(PhotoFolder, PictureReplacedAfterTheListingIsSkipped) {
  TempDir dir;
  ASSERT_TRUE(MakeFolder(dir / "f"));
  WriteFileBytes(dir / "f/a.jpg", EncodeJpeg(MakePhotoLike(16, 16, 1)));
  WriteFileBytes(dir / "f/b.jpg", EncodeJpeg(MakePhotoLike(16, 16, 2)));
  const std::vector<ListedPhoto> listed = PhotosInFolder(dir / "f", false);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_NE(listed[0].id, listed[1].id);
  // Written while a.jpg still exists, so the new file cannot share its identity; rewriting a.jpg
  // in place would have kept the id and been converted.
  WriteFileBytes(dir / "new.jpg", EncodeJpeg(MakePhotoLike(16, 16, 3)));
  std::filesystem::rename(dir / "new.jpg", dir / "f/a.jpg");

  const MakeResult replaced = MakeDatabases(listed[0].path, MakeSettings(), listed[0].id);
  ASSERT_TRUE(replaced.error);
  EXPECT_TRUE(replaced.skipped);
  EXPECT_NE(replaced.error->find("was replaced by another file"), std::string::npos)
      << *replaced.error;
  const MakeResult kept = MakeDatabases(listed[1].path, MakeSettings(), listed[1].id);
  EXPECT_FALSE(kept.error) << *kept.error;
}

}  // namespace

}  // namespace kvref::app
