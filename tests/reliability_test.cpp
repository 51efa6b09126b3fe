// Whatever the files and answers, the program ends by itself, quickly and
// within bounded memory, with correct databases or one error line; it
// leaves no temporary file and changes no file it was only meant to read.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/helpers/bmp_maker.h"
#include "tests/helpers/heif_maker.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/png_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

const std::string kUpToThumbnailPrompt =
    "Vesk MX20 KV Reference and Thumbnail File Generation Program (version 1.3).\n \n"
    "Reference (.jpg) file: >>> File photo.pdb has generated.\n \n"
    "Thumbnail (.bmp (80x60 pixel)) file: ";
const std::string kCaptionPrompt = "Thumbnail caption: ";

// A small JPEG whose frame header claims width x height.
std::string JpegClaiming(uint16_t width, uint16_t height, bool progressive, size_t padding) {
  JpegOptions options;
  options.progressive = progressive;
  std::string jpeg = EncodeJpeg(MakePhotoLike(64, 48, 3), options);
  size_t at = FindSofSize(jpeg);
  EXPECT_NE(at, std::string::npos);
  jpeg[at] = static_cast<char>(height >> 8);
  jpeg[at + 1] = static_cast<char>(height & 0xFF);
  jpeg[at + 2] = static_cast<char>(width >> 8);
  jpeg[at + 3] = static_cast<char>(width & 0xFF);
  // Comment segments right after SOI make the file big enough that its
  // claimed size is not refused for the file's length alone.
  std::string comments;
  while (padding > 0) {
    const size_t n = std::min<size_t>(padding, 65000);
    comments += "\xFF\xFE";
    comments += static_cast<char>((n + 2) >> 8);
    comments += static_cast<char>((n + 2) & 0xFF);
    comments += std::string(n, 'x');
    padding -= n;
  }
  return jpeg.substr(0, 2) + comments + jpeg.substr(2);
}

// The folder's names that a run must never leave behind.
void ExpectNoTemporaryFiles(const TempDir& dir) {
  for (const std::string& name : dir.List())
    EXPECT_EQ(name.find(".kvref-"), std::string::npos) << "left behind: " << name;
}

// `jpeg` with its last scan given `times` times over: the decoder would
// read the picture once for each.
std::string WithLastScanRepeated(const std::string& jpeg, int times) {
  const size_t sos = jpeg.rfind("\xFF\xDA");
  const size_t eoi = jpeg.rfind("\xFF\xD9");
  EXPECT_NE(sos, std::string::npos);
  EXPECT_EQ(eoi, jpeg.size() - 2);
  std::string out = jpeg.substr(0, eoi);
  const std::string scan = jpeg.substr(sos, eoi - sos);
  for (int i = 1; i < times; ++i) out += scan;
  return out + jpeg.substr(eoi);
}

// A 1-bit PNG of `width` x `height` that is all black, a few bytes a row,
// with a 100 KB comment so that its rows are not refused for the file's
// length alone.
std::string BlackOneBitPng(int width, int height) {
  PngLayout layout;
  layout.width = width;
  layout.height = height;
  layout.colourType = 0;
  layout.bitDepth = 1;
  return InsertPngChunks(EncodePng(layout, [](int, int, int) { return 0u; }),
                         {{"tEXt", "Comment" + std::string(100000, ' ')}});
}

// A HEIF grid of columns x rows places of one tileSide-square tile: every
// place names the one tile item, or each its own item with the same coded
// data. "" without an HEVC encoder.
std::string HeifGridOf(int columns, int rows, int tileSide, bool oneTile) {
  const std::string tile = EncodeHeifOriented(MakePhotoLike(tileSide, tileSide, 4), 1);
  if (tile.empty()) return "";
  std::vector<int> tileOf(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  for (size_t i = 0; i < tileOf.size(); ++i) tileOf[i] = oneTile ? 0 : static_cast<int>(i);
  return MakeHeifGrid(tile, columns, rows, static_cast<uint32_t>(columns * tileSide),
                      static_cast<uint32_t>(rows * tileSide), tileOf);
}

// Small files that claim huge pictures or endless work are refused before
// the work starts, whatever the options, with the reason, and leave
// nothing: every one of these once took gigabytes or minutes.
TEST(Reliability, SmallFilesAskingForHugeWorkAreRefused) {
  JpegOptions progressive;
  progressive.progressive = true;
  const std::string manyScans = WithSegment(
      WithLastScanRepeated(EncodeJpeg(MakePhotoLike(64, 48, 5), progressive), 600), 0xE1,
      ExifPayload(6, false));
  const struct Case {
    const char* label;
    std::string name;
    std::string bytes;
    std::vector<std::string> options;
    std::string reason;
  } cases[] = {
      {"HEIF grid naming one tile in all its 121 places", "grid.heic", HeifGridOf(11, 11, 64, true),
       {}, "its grid names tile 2 more than once"},
      {"HEIF grid of 22528 x 22528 whose tiles share one tile's data", "grid.heic",
       HeifGridOf(44, 44, 512, false), {"--as-stored"}, "(22528 x 22528 pixels) would need"},
      {"the same, made a JPEG reference", "grid.heic", HeifGridOf(44, 44, 512, false), {},
       "would need 1452 MiB to re-encode at 22528 x 22528 pixels"},
      {"progressive JPEG with a scan 600 times, to be turned upright", "scans.jpg", manyScans, {},
       "has more than 500 scans"},
      {"the same, re-encoded", "scans.jpg", manyScans, {"--reencode"}, "has more than 500 scans"},
      {"1-bit PNG of 12000 x 12000, re-encoded", "huge.png", BlackOneBitPng(12000, 12000),
       {"--reencode"}, "12000 x 12000 pixels, more than a file of its size may take ("},
      {"1-bit PNG of 16385 x 16385, for its thumbnail", "wide.png", BlackOneBitPng(16385, 16385), {},
       "16385 x 16385 pixels, more than a file of its size may take to decode"},
      {"cut-short JPEG claiming 23000 x 23000, re-encoded", "cut.jpg",
       JpegClaiming(23000, 23000, false, 300000), {"--reencode"},
       "23000 x 23000 pixels, more than a file of its size may take ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.bytes.empty()) {
      std::printf("skipped without an HEVC encoder: %s\n", c.label);
      continue;
    }
    TempDir dir;
    WriteFileBytes(dir / c.name, c.bytes);
    std::vector<std::string> args = c.options;
    args.push_back(c.name);
    const RunResult r = RunMake(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // Where a smaller reference would do, the message says how to ask for one.
    if (!c.options.empty() && c.reason.find("may take (") != std::string::npos) {
      EXPECT_NE(r.err.find("give a smaller --max-size"), std::string::npos) << r.err;
    }
    EXPECT_NE(r.err.find("kvref: 0 made, 1 failed"), std::string::npos) << r.err;
    EXPECT_EQ(dir.List(), std::vector<std::string>{c.name});
  }
}

TEST(Reliability, DecompressionBombsEndQuicklyWithAMessage) {
  struct Case {
    const char* label;
    std::string file;  // the picture's name: the photograph, or DefaultTN.bmp
    std::string bytes;
    std::string letter;
    std::string message;
  } cases[] = {
      {"JPEG of 65500 x 65500", "photo.jpg", JpegClaiming(65500, 65500, false, 0), "c", "65500 x 65500"},
      {"progressive JPEG needing gigabytes of coefficients", "photo.jpg",
       JpegClaiming(20000, 20000, true, 300000), "l", "photo.jpg"},
      {"PNG of 2^31 columns", "photo.jpg", PngClaimingSize(0x80000000u, 16), "c", "photo.jpg"},
      {"BMP of 2^30 x 2^30", "DefaultTN.bmp", PatchedHeader(1 << 30, 1 << 30), "d", "DefaultTN.bmp"},
      {"run-length BMP of 65536 x 8192 in two bytes", "DefaultTN.bmp",
       MakeRleBmp(8, 65536, 8192, {0}, std::string("\0\1", 2)), "d", "DefaultTN.bmp"},
      {"HEIF grid naming one tile in all its 121 places", "photo.jpg", HeifGridOf(11, 11, 64, true),
       "c", "its grid names tile 2 more than once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.bytes.empty()) continue;  // no HEVC encoder
    TempDir dir;
    if (c.file != "photo.jpg") WriteFileBytes(dir / "photo.jpg", EncodeJpeg(MakePhotoLike(64, 48, 1)));
    WriteFileBytes(dir / c.file, c.bytes);
    RunOptions options;
    options.timeoutSeconds = 10;
    RunResult r = RunKvref(dir.path(), "photo.jpg\n" + c.letter + "\ncap\n", options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kUpToThumbnailPrompt);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("kvref: ", 0), 0u) << r.err;
    EXPECT_LT(r.maxRssKb, 512 * 1024);
    EXPECT_FALSE(PathExists(dir / "KVREF_TN.bmp"));
    EXPECT_FALSE(PathExists(dir / "photo_TN.pdb"));
    EXPECT_TRUE(ReadFileBytes(dir / c.file) == c.bytes);
    ExpectNoTemporaryFiles(dir);
  }
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = EncodeJpeg(MakePhotoLike(160, 120, 4));
    WriteFileBytes(dir_ / "photo.jpg", photo_);
    bitmap_ = MakeBmp32(80, 60, [](int x, int y) { return static_cast<uint32_t>(x * 0x30201 + y); });
    WriteFileBytes(dir_ / "thumb.bmp", bitmap_);
  }
  // The inputs are as they were, and nothing temporary is left.
  void ExpectInputsIntact() {
    EXPECT_TRUE(ReadFileBytes(dir_ / "photo.jpg") == photo_);
    if (PathExists(dir_ / "thumb.bmp")) {
      EXPECT_TRUE(ReadFileBytes(dir_ / "thumb.bmp") == bitmap_);
    }
    ExpectNoTemporaryFiles(dir_);
  }
  TempDir dir_;
  std::string photo_, bitmap_;
};

TEST_F(FaultInjection, FullDiskAtTheTemporaryBitmap) {
  if (OnWindows()) GTEST_SKIP() << "no file size limits on Windows";
  // The reference database (a few kilobytes) fits; the 19254-byte bitmap
  // does not. An earlier temporary bitmap stays as it was.
  WriteFileBytes(dir_ / "KVREF_TN.bmp", "earlier");
  RunOptions options;
  options.fileSizeLimit = static_cast<long>(photo_.size()) + 2000;
  ASSERT_LT(options.fileSizeLimit, 19254);
  RunResult r = RunKvref(dir_.path(), "photo.jpg\nc\ncap\n", options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kUpToThumbnailPrompt);
  EXPECT_NE(r.err.find("KVREF_TN.bmp"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(dir_ / "KVREF_TN.bmp"), "earlier");
  EXPECT_FALSE(PathExists(dir_ / "photo_TN.pdb"));
  ExpectInputsIntact();
}

TEST_F(FaultInjection, OutputNamesTakenByFolders) {
  struct Case {
    std::string folder;
    std::string answers;
    std::string out;
  } cases[] = {
      {"photo.pdb", "photo.jpg\nc\ncap\n",
       "Vesk MX20 KV Reference and Thumbnail File Generation Program (version 1.3).\n \n"
       "Reference (.jpg) file: "},
      {"KVREF_TN.bmp", "photo.jpg\nc\ncap\n", kUpToThumbnailPrompt},
      {"photo_TN.pdb", "photo.jpg\nthumb.bmp\ncap\n", kUpToThumbnailPrompt + kCaptionPrompt},
      {"photo_TN.pdb", "photo.jpg\nr\ncap\n", kUpToThumbnailPrompt + kCaptionPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.answers);
    TempDir dir;
    WriteFileBytes(dir / "photo.jpg", photo_);
    WriteFileBytes(dir / "thumb.bmp", bitmap_);
    ASSERT_TRUE(MakeFolder(dir / c.folder));
    RunResult r = RunKvref(dir.path(), c.answers);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.folder + "': a folder has that name"), std::string::npos) << r.err;
    struct stat st;
    EXPECT_TRUE(stat((dir / c.folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    // The temporary bitmap this run made is gone again.
    if (c.folder != "KVREF_TN.bmp") {
      EXPECT_FALSE(PathExists(dir / "KVREF_TN.bmp"));
    }
    for (const std::string& name : dir.List()) EXPECT_EQ(name.find(".kvref-"), std::string::npos) << name;
  }
}

TEST_F(FaultInjection, BitmapVanishesBetweenThePrompts) {
  RunResult r = RunKvrefSteps(dir_.path(), {
      {"", nullptr, "photo.jpg\nthumb.bmp\n"},
      {kCaptionPrompt, [&] { unlink((dir_ / "thumb.bmp").c_str()); }, "cap\n"},
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kUpToThumbnailPrompt + kCaptionPrompt);
  EXPECT_NE(r.err.find("thumb.bmp': No such file or directory"), std::string::npos) << r.err;
  EXPECT_FALSE(PathExists(dir_ / "photo_TN.pdb"));
  EXPECT_TRUE(PathExists(dir_ / "photo.pdb"));
  ExpectInputsIntact();
}

TEST_F(FaultInjection, EndOfInputAtEveryPrompt) {
  struct Case {
    std::string input;
    std::vector<std::string> made;
  } cases[] = {
      {"", {}},
      {"photo.jpg", {"photo.pdb"}},            // no line feed: the answer still counts
      {"photo.jpg\n", {"photo.pdb"}},
      {"photo.jpg\nc\n", {"photo.pdb", "photo_TN.pdb"}},  // an empty caption
      {"photo.jpg\nc", {"photo.pdb", "photo_TN.pdb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    WriteFileBytes(dir / "photo.jpg", photo_);
    RunResult r = RunKvref(dir.path(), c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = c.made;
    expected.push_back("photo.jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.List(), expected);
  }
}

}  // namespace

}  // namespace kvref
