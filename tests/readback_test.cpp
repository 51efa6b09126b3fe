// Runs the built program's `show` and `extract` on databases the writers
// made, and checks what they print, the exit status and the files left.
#include <gtest/gtest.h>

#include "common/file_io.h"

#include "pdb/reference_writer.h"
#include "pdb/thumbnail_writer.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

class Readback : public ::testing::Test {
 protected:
  // The JPEG has 9000 further bytes after its end, so tests that compare the extracted file with
  // `photo_` also prove that whatever follows the picture data is kept. The order matters:
  // source.jpg must be on disk before the reference database is built from it.
  void SetUp() override {
    imaging::Image image(64, 48);
    for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<uint8_t>(i);
    photo_ = EncodeJpeg(image);
    // Over one block, so that the photograph spans several records.
    photo_ += PseudoRandomBytes(9000, 8);
    WriteFileBytes(dir_ / "source.jpg", photo_);
    pdb::WriteReferenceDatabase(dir_ / "source.jpg", "photo", dir_ / "photo.pdb");
    std::vector<uint16_t> pixels(80 * 60, 0x07E0);
    // The caption carries a raw escape byte, which `show` has to print as the visible text \x1B
    // rather than send to the terminal.
    WriteFileBytes(dir_ / "photo_TN.pdb",
                   pdb::BuildThumbnailDatabase("photo_TN.", "photo", "Green \x1b[2J", pixels));
  }
  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.args = args;
    return RunKvref(dir_.path(), "", options);
  }
  // The framework builds a new fixture for each test, so the exact folder listings below see only
  // that test's files.
  TempDir dir_;
  std::string photo_;
};

TEST_F(Readback, ShowBothKinds) {
  const RunResult r = Run({"show", "photo.pdb", "photo_TN.pdb"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "photo.pdb: reference database\n"
                   "  name:       'photo'\n"
                   "  records:    3\n"
                   "  photograph: " + std::to_string(photo_.size()) +
                   " bytes, JPEG 64 x 48 (baseline)\n"
                   "\n"
                   "photo_TN.pdb: thumbnail database\n"
                   "  name:       'photo_TN.'\n"
                   "  records:    3\n"
                   "  caption:    'Green \\x1B[2J'\n"
                   "  title:      'photo'\n"
                   "  picture:    80 x 60, 16-bit colour\n");
}

TEST_F(Readback, ShowReportsDamageAndGoesOn) {
  // Three records need 78 bytes of header plus 3 x 8 bytes of list, 102 in all; 90 bytes keep the
  // header whole but end inside the second list entry.
  WriteFileBytes(dir_ / "bad.pdb", ReadFileBytes(dir_ / "photo.pdb").substr(0, 90));
  const RunResult r = Run({"show", "bad.pdb", "photo_TN.pdb"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvref: the database 'bad.pdb' is cut short: its list of 3 records needs "
                   "102 bytes and it has 90\n");
  // Position 0 matters: the damaged database, though named first, must add nothing to the output,
  // not even the blank line that separates two reports.
  EXPECT_EQ(r.out.rfind("photo_TN.pdb: thumbnail database\n", 0), 0u) << r.out;
}

TEST_F(Readback, ExtractBothKinds) {
  const RunResult r = Run({"extract", "photo.pdb", "photo_TN.pdb"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The PNG's length depends on the encoder, so the expected message takes it from the file
  // written.
  const std::string png = ReadFileBytes(dir_ / "photo_TN.png");
  EXPECT_EQ(r.out, "wrote 'photo.jpg' (" + std::to_string(photo_.size()) +
                       " bytes)\nwrote 'photo_TN.png' (" + std::to_string(png.size()) +
                       " bytes)\n");
  EXPECT_TRUE(ReadFileBytes(dir_ / "photo.jpg") == photo_);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");

  // A second run finds the files there and leaves them.
  WriteFileBytes(dir_ / "photo.jpg", "edited since");
  const RunResult again = Run({"extract", "photo.pdb"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "kvref: 'photo.jpg' already exists; use --force to replace it\n");
  EXPECT_EQ(ReadFileBytes(dir_ / "photo.jpg"), "edited since");
  // This must follow the check of the edited file, since it overwrites that edit with the original
  // photograph.
  EXPECT_EQ(Run({"extract", "--force", "photo.pdb"}).status, 0);
  EXPECT_TRUE(ReadFileBytes(dir_ / "photo.jpg") == photo_);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"photo.jpg", "photo.pdb", "photo_TN.pdb",
                                                   "photo_TN.png", "source.jpg"}));
}

TEST_F(Readback, BadUsage) {
  // Both subcommands need a database, an unknown option is refused, and one -o name cannot serve
  // two databases.
  const std::vector<std::vector<std::string>> cases = {
      {"show"},
      {"show", "--bogus", "photo.pdb"},
      {"extract"},
      {"extract", "photo.pdb", "photo_TN.pdb", "-o", "x"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const RunResult r = Run(args);
    // Status 2 marks wrong usage, as against 1 for a database that could not be handled.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kvref: " + args[0] + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: kvref " + args[0]), std::string::npos) << r.err;
  }
  // The last case names two good databases, so an unchanged folder shows that the arguments are
  // refused before anything is extracted.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"photo.pdb", "photo_TN.pdb", "source.jpg"}));
}

}  // namespace

}  // namespace kvref
