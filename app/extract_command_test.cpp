/*
 * Runs the command through ExtractFiles on databases built in temporary folders, and checks the
 * status, the text of both streams and the files left behind. The project's own writers make the
 * databases, so most tests are round trips, while the PNG output is decoded by libpng instead of
 * the project's code. Messages are largely compared in full, so a change of wording must be made
 * here too.
 */
#include "app/extract_command.h"

#include <png.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "common/error.h"
#include "pdb/reference_writer.h"
#include "pdb/thumbnail_writer.h"
#include "tests/helpers/test_util.h"

namespace kvref::app {

namespace {

struct Ran {
  int status;
  std::string out, err;
};

// Captures both streams in memory, so that a test can tell what went to which.
Ran Extract(const std::vector<std::string>& args) {
  MemStream out, err;
  Ran r;
  r.status = ExtractFiles(args, out.get(), err.get());
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Writes dir/name.pdb holding `photo` (the photograph itself is removed);
// returns the database's path.
std::string WriteReference(const TempDir& dir, const std::string& name, const std::string& photo) {
  // The source goes again so that folder listings show just the database and what was extracted.
  // `name` may hold a folder, as in "other/photo", which must exist already.
  WriteFileBytes(dir / "source.jpg", photo);
  pdb::WriteReferenceDatabase(dir / "source.jpg", name, dir / (name + ".pdb"));
  std::remove((dir / "source.jpg").c_str());
  return dir / (name + ".pdb");
}

// Bytes that start as a JPEG does, which extract names ".jpg".
std::string Jpeg(const std::string& rest) { return "\xFF\xD8\xFF" + rest; }

std::vector<uint16_t> Pixels() {
  std::vector<uint16_t> pixels(imaging::kThumbWidth * imaging::kThumbHeight);
  // Keeps the low 16 bits: pixel 0 is 17, pixel 1 is 40520, and pixel 2 is 81023 - 65536 = 15487.
  // The factor is odd, so all 4800 values differ and a moved or swapped pixel shows.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 40503u + 17);
  return pixels;
}

// The RGB bytes libpng decodes from `png`, which must be 80 x 60.
std::vector<uint8_t> DecodePng80x60(const std::string& png) {
  png_image image;
  // libpng's simplified interface needs the structure zeroed and its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> rgb;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << image.message;
    // The empty result makes the caller's size check stop the test before any pixel is compared.
    return rgb;
  }
  EXPECT_EQ(image.width, 80u);
  EXPECT_EQ(image.height, 60u);
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it. Decoding then gives three bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) ADD_FAILURE() << image.message;
  return rgb;
}

TEST(ExtractCommand, DefaultNames) {
  // The rows cover the ending in mixed case, ".pdb" in a folder's name or in the middle of a name,
  // which must stay, and "pdb", too short to have the ending.
  struct Case {
    const char* database;
    const char* ending;
    const char* output;
  } cases[] = {
      {"photo.pdb", ".jpg", "photo.jpg"},
      {"dir/photo.PDB", ".jpg", "dir/photo.jpg"},
      {"dir.pdb/photo", ".jpg", "dir.pdb/photo.jpg"},
      {"photo", ".heic", "photo.heic"},
      {"photo.pdb.old", ".jpg", "photo.pdb.old.jpg"},
      {"photo_TN.pdb", ".png", "photo_TN.png"},
      {"/abs/photo_TN.Pdb", ".png", "/abs/photo_TN.png"},
      {"pdb", ".png", "pdb.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    EXPECT_EQ(DefaultExtractPath(c.database, c.ending), c.output);
  }
}

// A reference database carries whatever file it was made from: the file
// extracted from it is named by what it holds.
TEST(ExtractCommand, PhotographNamedByItsContent) {
  // The length is given because the bytes hold zeros, which would end a plain C string. It is 4 +
  // 8 + 4 + 12 = 28, the 0x1C in the box's size field. The literal is split after \x1C because the
  // 'f' would otherwise be read as another hex digit.
  const std::string heif = std::string("\0\0\0\x1C" "ftypheic\0\0\0\0" "mif1heicmiaf", 28);
  struct Case {
    std::string photo;
    const char* name;
  } cases[] = {
      {std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg", "photo.jpg"},
      {std::string("\x89PNG\r\n\x1A\n", 8) + "png", "photo.png"},
      {"BM a bitmap", "photo.bmp"},
      {heif + "rest", "photo.heic"},
      {"GIF89a", "photo.bin"},
      {"", "photo.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string db = WriteReference(dir, "photo", c.photo);
    const Ran r = Extract({db});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote '" + (dir / c.name) + "' (" + std::to_string(c.photo.size()) +
                         " bytes)\n");
    EXPECT_EQ(ReadFileBytes(dir / c.name), c.photo);
  }
}

TEST(ExtractCommand, PhotographRoundTrip) {
  // The sizes lie below, on and above multiples of 4096, where the photograph is cut into records,
  // and include none at all.
  for (size_t size : {0, 1, 4095, 4096, 4097, 10000, 3 * 4096}) {
    SCOPED_TRACE(size);
    TempDir dir;
    // JPEG's first bytes, where there is room for them.
    std::string photo = PseudoRandomBytes(size, static_cast<unsigned>(size) + 11);
    // Puts in as many of the three bytes as fit: size 1 gets only FF, which is not enough to be
    // known as a JPEG, so the name ends in ".bin".
    photo.replace(0, std::min<size_t>(size, 3), std::string("\xFF\xD8\xFF").substr(0, std::min<size_t>(size, 3)));
    const std::string name = size >= 3 ? "photo.jpg" : "photo.bin";
    const std::string db = WriteReference(dir, "photo", photo);
    const Ran r = Extract({db});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "wrote '" + (dir / name) + "' (" + std::to_string(size) + " bytes)\n");
    EXPECT_EQ(ReadFileBytes(dir / name), photo);
    // Also shows that no temporary file of the atomic write is left.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{name, "photo.pdb"}));
  }
}

TEST(ExtractCommand, ThumbnailAsPng) {
  TempDir dir;
  const auto pixels = Pixels();
  WriteFileBytes(dir / "pic_TN.pdb", pdb::BuildThumbnailDatabase("pic_TN.", "pic", "cap", pixels));
  const Ran r = Extract({dir / "pic_TN.pdb", "-o", dir / "out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> rgb = DecodePng80x60(ReadFileBytes(dir / "out.png"));
  ASSERT_EQ(rgb.size(), pixels.size() * 3);
  // Widening repeats the top bits in the low ones, so full intensity reaches 255: 31 gives 248 +
  // 7. Pixel 0, value 17, has no red or green, and its blue becomes 136 + 4 = 140.
  for (size_t i = 0; i < pixels.size(); ++i) {
    const unsigned r5 = pixels[i] >> 11, g6 = (pixels[i] >> 5) & 63, b5 = pixels[i] & 31;
    ASSERT_EQ(rgb[3 * i], (r5 << 3) | (r5 >> 2)) << i;
    ASSERT_EQ(rgb[3 * i + 1], (g6 << 2) | (g6 >> 4)) << i;
    ASSERT_EQ(rgb[3 * i + 2], (b5 << 3) | (b5 >> 2)) << i;
  }
}

TEST(ExtractCommand, ReplacesOnlyWithForce) {
  TempDir dir;
  const std::string db = WriteReference(dir, "photo", Jpeg("new bytes"));
  WriteFileBytes(dir / "photo.jpg", "the original photograph");
  const Ran refused = Extract({db});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "kvref: '" + (dir / "photo.jpg") +
                             "' already exists; use --force to replace it\n");
  EXPECT_EQ(ReadFileBytes(dir / "photo.jpg"), "the original photograph");

  // A dangling link is a name taken too (where links can be made).
  if (!OnWindows()) {
    // The link leads nowhere, so a test that follows links would find the name free.
    ASSERT_TRUE(MakeSymlink("nowhere", dir / "link.jpg"));
    EXPECT_EQ(Extract({db, "-o", dir / "link.jpg"}).status, 1);
    EXPECT_TRUE(IsLink(dir / "link.jpg"));
  }

  for (const char* force : {"--force", "-f"}) {
    // Put back in each round, so the second spelling cannot pass on what the first one wrote.
    WriteFileBytes(dir / "photo.jpg", "the original photograph");
    const Ran forced = Extract({force, db});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFileBytes(dir / "photo.jpg"), Jpeg("new bytes"));
  }
  std::vector<std::string> left = {"photo.jpg", "photo.pdb"};
  // "link.jpg" sorts before the others, hence the insertion at the front.
  if (!OnWindows()) left.insert(left.begin(), "link.jpg");
  EXPECT_EQ(dir.List(), left);
}

TEST(ExtractCommand, NeverReplacesTheDatabase) {
  TempDir dir;
  const std::string db = WriteReference(dir, "photo", "bytes");
  const std::string before = ReadFileBytes(db);
  ASSERT_TRUE(MakeHardLink(db, dir / "hard.jpg"));
  // Each spelling leads to the same file under a different text, so comparing paths would miss all
  // but the first.
  std::vector<std::string> outs = {db, dir / "hard.jpg", dir / "./photo.pdb"};
  if (!OnWindows()) {
    ASSERT_TRUE(MakeSymlink("photo.pdb", dir / "alias.jpg"));
    outs.push_back(dir / "alias.jpg");
  }
  for (const std::string& out : outs) {
    SCOPED_TRACE(out);
    // With --force the refusal cannot come from the check for existing files.
    const Ran r = Extract({"--force", db, "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kvref: cannot write '" + out + "': it is the database '" + db + "' itself\n");
    EXPECT_EQ(ReadFileBytes(db), before);
  }
}

TEST(ExtractCommand, DamagedDatabaseWritesNothing) {
  TempDir dir;
  // 5000 bytes need more than one record of 4096, so there is a record 1 to damage.
  std::string bytes = ReadFileBytes(WriteReference(dir, "photo", PseudoRandomBytes(5000, 4)));
  bytes[4200] = 'X';  // record 1's tag: records start at 96 and 4200
  WriteFileBytes(dir / "photo.pdb", bytes);
  const std::string good = WriteReference(dir, "good", Jpeg("fine"));
  // The damaged database comes first, to show that the sound one after it is still extracted
  // although the status is 1. Its 7 bytes are the three of the JPEG start and "fine".
  const Ran r = Extract({dir / "photo.pdb", good});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvref: the database '" + (dir / "photo.pdb") +
                       "': record 1 is tagged 'XBLK' instead of 'DBLK'\n");
  EXPECT_EQ(r.out, "wrote '" + (dir / "good.jpg") + "' (7 bytes)\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"good.jpg", "good.pdb", "photo.pdb"}));
}

TEST(ExtractCommand, FolderInTheWay) {
  TempDir dir;
  const std::string db = WriteReference(dir, "photo", Jpeg("bytes"));
  ASSERT_TRUE(MakeFolder(dir / "photo.jpg"));
  // --force allows replacing a file, not a folder.
  const Ran r = Extract({"--force", db});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvref: cannot write '" + (dir / "photo.jpg") + "': a folder has that name\n");
}

TEST(ExtractCommand, OutputOptionSpellings) {
  TempDir dir;
  const std::string db = WriteReference(dir, "photo", "bytes");
  // The option may stand before or after the database. These contents would be named ".bin" by
  // default; a name given with -o is used as it is.
  const std::vector<std::vector<std::string>> spellings = {
      {db, "-o", dir / "a.jpg"},
      {"-o", dir / "b.jpg", db},
      {"--output", dir / "c.jpg", db},
      {"--output=" + (dir / "d.jpg"), db},
  };
  for (const auto& args : spellings) {
    const Ran r = Extract(args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
    EXPECT_EQ(ReadFileBytes(dir / name), "bytes") << name;
}

// -o naming an existing folder puts each database's file there, under the
// name it would have beside its database.
TEST(ExtractCommand, OutputFolder) {
  // Both spellings must give paths with a single slash, in the messages as well.
  for (const std::string slash : {"", "/"}) {
    SCOPED_TRACE("folder given as 'out" + slash + "'");
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir / "out"));
    ASSERT_TRUE(MakeFolder(dir / "other"));
    const std::string photo = WriteReference(dir, "photo", Jpeg("bytes"));
    const std::string png = WriteReference(dir, "drawing", "\x89PNG\r\n\x1A\n...");
    WriteFileBytes(dir / "photo_TN.pdb",
                   pdb::BuildThumbnailDatabase("photo_TN.", "photo", "cap", Pixels()));
    // The same name from another folder: the second is refused, the first kept.
    const std::string again = WriteReference(dir, "other/photo", Jpeg("other bytes"));
    const std::string out = dir / "out" + slash;
    // `again` comes last and would also be "photo.jpg" in the folder, so it alone fails, and the
    // status is 1 although three files were written.
    const Ran r = Extract({photo, png, dir / "photo_TN.pdb", again, "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "wrote '" + out + (slash.empty() ? "/" : "") + "photo.jpg' (8 bytes)\n"
                     "wrote '" + out + (slash.empty() ? "/" : "") + "drawing.png' (11 bytes)\n"
                     "wrote '" + out + (slash.empty() ? "/" : "") + "photo_TN.png' (" +
                     std::to_string(ReadFileBytes(dir / "out/photo_TN.png").size()) + " bytes)\n");
    EXPECT_NE(r.err.find("this run already wrote a file of that name"), std::string::npos) << r.err;
    EXPECT_EQ(ListFolder(dir / "out"), (std::vector<std::string>{"drawing.png", "photo.jpg", "photo_TN.png"}));
    EXPECT_EQ(ReadFileBytes(dir / "out/photo.jpg"), Jpeg("bytes"));
    // A file already there is kept without --force.
    const Ran kept = Extract({again, "-o", out});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find("already exists"), std::string::npos) << kept.err;
    EXPECT_EQ(ReadFileBytes(dir / "out/photo.jpg"), Jpeg("bytes"));
    EXPECT_EQ(Extract({"--force", again, "-o", out}).status, 0);
    EXPECT_EQ(ReadFileBytes(dir / "out/photo.jpg"), Jpeg("other bytes"));
  }
}

TEST(ExtractCommand, OutputErrorIsReported) {
  TempDir dir;
  const std::string db = WriteReference(dir, "photo", Jpeg("bytes"));
  // Writing to this Linux device fails as on a full disk.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  MemStream err;
  // Only the report cannot be written. The photograph is in place by then, but the status must
  // still be 1.
  EXPECT_EQ(ExtractFiles({db}, full, err.get()), 1);
  std::fclose(full);
  EXPECT_EQ(err.str(), "kvref: cannot write to standard output: No space left on device\n");
  EXPECT_EQ(ReadFileBytes(dir / "photo.jpg"), Jpeg("bytes"));
}

TEST(ExtractCommand, Usage) {
  const std::string usage = "usage: kvref extract [--force] [-o OUT] FILE...\n";
  // The named databases need not exist: these mistakes are found before a file is opened, which is
  // why the status is 2 and not 1.
  struct Case {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{}, "no database given"},
      {{"--force"}, "no database given"},
      {{"a.pdb", "-o"}, "-o needs a file name"},
      {{"a.pdb", "--output"}, "--output needs a file name"},
      {{"a.pdb", "-o", ""}, "the output name is empty"},
      {{"a.pdb", "--output="}, "the output name is empty"},
      {{"a.pdb", "-o", "x", "-o", "y"}, "the output is named twice"},
      {{"a.pdb", "b.pdb", "-o", "x"},
       "-o names one output file, but 2 databases were given; name an existing folder to put them "
       "in"},
      {{"--bogus", "a.pdb"}, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Ran r = Extract(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("kvref: extract: ") + c.why + "\n" + usage);
    EXPECT_EQ(r.out, "");
  }
  // Help asked for is a success and goes to standard output, even with no database named.
  const Ran help = Extract({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kExtractHelp);
}

}  // namespace

}  // namespace kvref::app
