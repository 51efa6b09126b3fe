#include "app/make_databases.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.h"
#include "pdb/reference_writer.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/metadata_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::app {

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
  EXPECT_EQ(ReferenceDatabaseBytes(made), pdb::BuildReferenceDatabase(jpeg, "photo"));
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

// Given the photograph as opened, the caption comes from that file, not
// from whatever its path names by then (here another photograph).
TEST(MakeDatabases, DefaultCaptionReadsTheOpenedPhotograph) {
  TempDir dir;
  auto titled = [](const std::string& title) {
    return WithSegment(EncodeJpeg(MakePhotoLike(40, 30, 9)), 0xE1,
                       XmpSegmentPayload(XmpPacket(XmpLangAlt("dc:title", {{"x-default", title}}))));
  };
  WriteFileBytes(dir / "opened.jpg", titled("Opened"));
  WriteFileBytes(dir / "p.jpg", titled("Now at the path"));
  const InputFile opened(dir / "opened.jpg", "photograph");
  EXPECT_EQ(DefaultCaption(dir / "p.jpg", pdb::Charset::kWestern, &opened), "Opened");
  EXPECT_EQ(DefaultCaption(dir / "p.jpg", pdb::Charset::kWestern), "Now at the path");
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

TEST(MakeDatabases, WritingWhileDecodingGivesTheSameFilesAndFailures) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(MakePhotoLike(1200, 900, 5));
  WriteFileBytes(dir / "photo.jpg", jpeg);
  MakeSettings settings;
  const std::string out = dir.path() + "/";
  // Each case once one after the other, once overlapped.
  for (bool overlap : {false, true}) {
    SCOPED_TRACE(overlap ? "overlapped" : "one after the other");
    MakeResult made = MakeAndWriteDatabases(dir / "photo.jpg", settings, out, overlap);
    ASSERT_FALSE(made.error) << *made.error;
    EXPECT_EQ(ReadFileBytes(dir / "photo.pdb"), pdb::BuildReferenceDatabase(jpeg, "photo"));
    EXPECT_EQ(ReadFileBytes(dir / "photo_TN.pdb"), *made.thumbnail);
    std::filesystem::remove(dir / "photo.pdb");
    std::filesystem::remove(dir / "photo_TN.pdb");

    // A thumbnail that cannot be made (letter d without its picture)
    // leaves no database, and its error is the one given.
    MakeSettings missing = settings;
    missing.letter = 'd';
    missing.defaultPicturePath = dir / "absent.bmp";
    MakeResult failed = MakeAndWriteDatabases(dir / "photo.jpg", missing, out, overlap);
    ASSERT_TRUE(failed.error);
    EXPECT_NE(failed.error->find("absent.bmp"), std::string::npos) << *failed.error;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"photo.jpg"}));

    // The reference's name taken by a folder: an error in writing, and no
    // thumbnail database left alone.
    ASSERT_TRUE(std::filesystem::create_directory(dir / "photo.pdb"));
    MakeResult unwritten = MakeAndWriteDatabases(dir / "photo.jpg", settings, out, overlap);
    ASSERT_TRUE(unwritten.error);
    EXPECT_FALSE(PathExists(dir / "photo_TN.pdb"));
    std::filesystem::remove(dir / "photo.pdb");
  }
}

}  // namespace

}  // namespace kvref::app
