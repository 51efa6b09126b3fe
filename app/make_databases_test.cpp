#include "app/make_databases.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.h"
#include "pdb/reference_writer.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace {

TEST(MakeDatabases, BothDatabasesInMemoryWithWarningsAsAList) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(MakePhotoLike(120, 90, 3));
  WriteFileBytes(dir / "photo.jpg", jpeg);
  WriteFileBytes(dir / "text.jpg", "not a picture");
  MakeSettings settings;
  settings.letter = 'c';

  MakeResult made = MakeDatabases(dir / "photo.jpg", settings);
  ASSERT_FALSE(made.error) << *made.error;
  EXPECT_EQ(made.title, "photo");
  EXPECT_TRUE(made.warnings.empty());
  ASSERT_TRUE(made.thumbnail);
  EXPECT_EQ(made.thumbnail->size(), 10008u);
  // A photograph copied unchanged is read again only when asked for.
  EXPECT_FALSE(made.reference);
  EXPECT_EQ(ReferenceDatabaseBytes(made), BuildReferenceDatabase(jpeg, "photo"));
  // Nothing was written.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"photo.jpg", "text.jpg"}));

  // A failure is a result, not an exception; its warnings come with it and
  // no database does.
  MakeResult failed = MakeDatabases(dir / "text.jpg", settings);
  ASSERT_TRUE(failed.error);
  EXPECT_FALSE(failed.reference);
  EXPECT_FALSE(failed.thumbnail);
  ASSERT_EQ(failed.warnings.size(), 1u);
  EXPECT_NE(failed.warnings[0].find("not a JPEG"), std::string::npos) << failed.warnings[0];
}

TEST(MakeDatabases, WritesBothOrNeither) {
  TempDir dir;
  WriteFileBytes(dir / "photo.jpg", EncodeJpeg(MakePhotoLike(120, 90, 4)));
  MakeSettings settings;
  settings.reference.reencode = true;
  MakeResult made = MakeDatabases(dir / "photo.jpg", settings);
  ASSERT_FALSE(made.error) << *made.error;
  ASSERT_TRUE(made.reference);

  // The thumbnail's name is taken by a folder: the reference is not left
  // behind alone.
  ASSERT_TRUE(std::filesystem::create_directory(dir / "photo_TN.pdb"));
  EXPECT_THROW(WriteMakeResult(made, dir.path() + "/"), Error);
  EXPECT_FALSE(PathExists(dir / "photo.pdb"));

  std::filesystem::remove(dir / "photo_TN.pdb");
  WriteMakeResult(made, dir.path() + "/");
  EXPECT_EQ(ReadFileBytes(dir / "photo.pdb"), *made.reference);
  EXPECT_EQ(ReadFileBytes(dir / "photo_TN.pdb"), *made.thumbnail);
}

}  // namespace
