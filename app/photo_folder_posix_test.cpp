// A photograph found by listing a folder is read only if its name still
// leads, without a link, to the file the listing saw.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "app/make_databases.h"
#include "app/photo_folder.h"
#include "pdb/reference_writer.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::app {

namespace {

TEST(ListedPhoto, OnlyTheFileTheListingSawIsRead) {
  const std::string photo = EncodeJpeg(MakePhotoLike(64, 48, 1));
  const std::string other = EncodeJpeg(MakePhotoLike(64, 48, 2));
  struct Case {
    const char* name;
    // Changes the folder after it was listed; `a` is "folder/a.jpg".
    std::function<void(const TempDir& dir, const std::string& a)> change;
    const char* skipped;  // what the warning says, or null: converted
  } cases[] = {
      {"unchanged", [](const TempDir&, const std::string&) {}, nullptr},
      {"rewritten in place",
       [&](const TempDir&, const std::string& a) { WriteFileBytes(a, other); }, nullptr},
      {"swapped for a link to another photograph",
       [&](const TempDir& dir, const std::string& a) {
         WriteFileBytes(dir / "elsewhere.jpg", other);
         ASSERT_EQ(std::remove(a.c_str()), 0);
         ASSERT_EQ(::symlink((dir / "elsewhere.jpg").c_str(), a.c_str()), 0);
       },
       "is a link, which is not followed in a folder; skipped"},
      {"swapped for a link to itself renamed",
       [&](const TempDir& dir, const std::string& a) {
         ASSERT_EQ(std::rename(a.c_str(), (dir / "moved.jpg").c_str()), 0);
         ASSERT_EQ(::symlink((dir / "moved.jpg").c_str(), a.c_str()), 0);
       },
       "is a link"},
      {"swapped for another file",
       [&](const TempDir& dir, const std::string& a) {
         WriteFileBytes(dir / "new.jpg", other);
         ASSERT_EQ(std::rename((dir / "new.jpg").c_str(), a.c_str()), 0);
       },
       "was replaced by another file after its folder was listed; skipped"},
      {"swapped for a FIFO",
       [&](const TempDir&, const std::string& a) {
         ASSERT_EQ(std::remove(a.c_str()), 0);
         ASSERT_EQ(::mkfifo(a.c_str(), 0600), 0);
       },
       "was replaced by something other than a file after its folder was listed; skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir / "folder"));
    const std::string a = dir / "folder/a.jpg";
    WriteFileBytes(a, photo);
    const std::vector<ListedPhoto> listed = PhotosInFolder(dir / "folder", false);
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_FALSE(listed[0].link);
    c.change(dir, a);

    MakeSettings settings;
    settings.letter = 'c';
    const MakeResult made = MakeDatabases(listed[0].path, settings, listed[0].id);
    if (!c.skipped) {
      ASSERT_FALSE(made.error) << *made.error;
      EXPECT_EQ(ReferenceDatabaseBytes(made), pdb::BuildReferenceDatabase(ReadFileBytes(a), "a"));
      continue;
    }
    ASSERT_TRUE(made.error);
    EXPECT_TRUE(made.skipped);
    EXPECT_NE(made.error->find("the photograph '" + a + "' " + c.skipped), std::string::npos)
        << *made.error;
    EXPECT_FALSE(made.reference);
    EXPECT_FALSE(made.thumbnail);
  }
}

TEST(ListedPhoto, LinksAndFifosInTheFolderAreNotRead) {
  TempDir dir;
  const std::string photo = EncodeJpeg(MakePhotoLike(64, 48, 3));
  ASSERT_TRUE(MakeFolder(dir / "folder"));
  WriteFileBytes(dir / "outside.jpg", photo);
  WriteFileBytes(dir / "notes.txt", "not a picture");
  WriteFileBytes(dir / "folder/b.jpg", photo);
  ASSERT_EQ(::symlink((dir / "outside.jpg").c_str(), (dir / "folder/a-link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "notes.txt").c_str(), (dir / "folder/c-link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "folder/d-fifo.jpg").c_str(), 0600), 0);

  // A link to a picture is listed as a link, to be reported; a link to
  // anything else and a FIFO (which is not waited on) are not pictures.
  const std::vector<ListedPhoto> listed = PhotosInFolder(dir / "folder", false);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, dir / "folder/a-link.jpg");
  EXPECT_TRUE(listed[0].link);
  EXPECT_EQ(listed[1].path, dir / "folder/b.jpg");
  EXPECT_FALSE(listed[1].link);

  // A path the user named is followed as usual, link or not.
  MakeSettings settings;
  const MakeResult named = MakeDatabases(dir / "folder/a-link.jpg", settings);
  ASSERT_FALSE(named.error) << *named.error;
  EXPECT_EQ(ReferenceDatabaseBytes(named), pdb::BuildReferenceDatabase(photo, "a-link"));

  // make says why the link was left, counts it as failed and converts the
  // rest.
  const RunResult r = RunMake(dir, {"folder"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kvref: warning: the photograph 'folder/a-link.jpg' is a link, which is "
                       "not followed in a folder; skipped\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("kvref: 1 made, 1 failed\n"), std::string::npos) << r.err;
  EXPECT_TRUE(PathExists(dir / "folder/b.pdb"));
  EXPECT_FALSE(PathExists(dir / "folder/a-link.pdb"));
}

}  // namespace

}  // namespace kvref::app
