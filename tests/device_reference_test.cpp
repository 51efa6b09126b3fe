// `kvref make` re-encoding the reference for the handheld: --max-size,
// --reencode and --quality, with the thumbnail from the same decode, and
// --fit.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/resample/turn.h"
#include "pdb/pdb_reader.h"
#include "tests/helpers/bmp_maker.h"
#include "tests/helpers/heif_maker.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/pdb_reader.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/png_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

// `args` is a copy, so putting -q in front leaves the caller's table of cases as it was.
RunResult Make(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "-q");
  return RunMake(dir, args);
}

// The photograph a reference database carries.
std::string Carried(const std::string& pdbPath) {
  std::string bytes;
  // Drops the 8 bytes in front of each block, \"DBLK\" and a 4-byte length, and joins the rest in
  // record order. A record shorter than 8 bytes makes substr throw.
  for (const auto& r : ParsePdb(ReadFileBytes(pdbPath)).records) bytes += r.bytes.substr(8);
  return bytes;
}

// Gives the encoder one sample at a time, from rows that hold three bytes to a pixel: channel c of
// pixel x is at 3 * x + c.
std::string PngOf(const imaging::Image& image) {
  PngLayout layout;
  layout.width = image.width;
  layout.height = image.height;
  return EncodePng(layout, [&](int x, int y, int c) { return static_cast<unsigned>(image.row(y)[3 * x + c]); });
}

// Pushes each channel to 0 or 255, so that colours which lossy coding has shifted a little can be
// compared exactly: 250, 10, 5 becomes 0xFF0000. It suits test pictures whose channels are near
// either end, not those near 128.
uint32_t Snapped(const imaging::Image& image, int x, int y) {
  const uint8_t* p = image.row(y) + 3 * x;
  auto snap = [](uint8_t v) { return v >= 128 ? 0xFFu : 0u; };
  return snap(p[0]) << 16 | snap(p[1]) << 8 | snap(p[2]);
}

// Peak signal-to-noise ratio in decibels over all samples; higher means closer. Equal pictures
// return 99, as the division would otherwise be by zero. An error of 8 in every sample gives 10 *
// log10(65025 / 64), about 30.1. `b` must have at least as many samples as `a`.
double Psnr(const imaging::Image& a, const imaging::Image& b) {
  double squares = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) squares += (a.rgb[i] - b.rgb[i]) * (a.rgb[i] - b.rgb[i]);
  return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.rgb.size() / squares);
}

// The side that exceeds its limit by the larger factor sets the scale, and the other is rounded.
// For \"wide\" the width decides: 751 * 640 / 1003 = 479.2, so 479. For \"tall\" it is the height:
// 500 * 480 / 900 = 266.7, so 267. For \"thin\" 2 * 640 / 3000 would round to 0 and is raised to
// 1.
TEST(DeviceReference, SizesAndWhatIsKept) {
  const struct {
    const char* name;
    int width, height;
    bool png;
    std::vector<std::string> args;
    int wantW, wantH;  // 0: the photograph is carried unchanged
  } cases[] = {
      {"wide", 1003, 751, false, {"--max-size", "640x480"}, 640, 479},
      {"tall", 500, 900, false, {"--max-size=640x480"}, 267, 480},
      {"thin", 3000, 2, false, {"--max-size", "640x480"}, 640, 1},  // never less than a pixel
      {"within", 640, 480, false, {"--max-size", "640x480"}, 0, 0},
      {"full", 300, 200, false, {"--reencode"}, 300, 200},
      {"both", 1003, 751, false, {"--reencode", "--max-size", "100x100"}, 100, 75},
      // Not a JPEG: re-encoded even when within the size, for the handheld
      // shows only JPEG.
      {"png", 300, 200, true, {"--max-size", "640x480"}, 300, 200},
      {"pngbig", 900, 300, true, {"--max-size", "640x480"}, 640, 213},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const imaging::Image photo = MakePhotoLike(c.width, c.height, 6, 4);
    const std::string bytes = c.png ? PngOf(photo) : EncodeJpeg(photo);
    const std::string file = std::string(c.name) + (c.png ? ".png" : ".jpg");
    WriteFileBytes(dir / file, bytes);
    std::vector<std::string> args = c.args;
    args.push_back(file);
    RunResult r = Make(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string carried = Carried(dir / (std::string(c.name) + ".pdb"));
    EXPECT_TRUE(PathExists(dir / (std::string(c.name) + "_TN.pdb")));
    if (c.wantW == 0) {
      // Compared inside EXPECT_TRUE so that a failure does not print the whole photograph. There
      // is no decoded size to check after this.
      EXPECT_TRUE(carried == bytes);
      continue;
    }
    const imaging::Image out = DecodeJpegFull(carried);
    EXPECT_EQ(out.width, c.wantW);
    EXPECT_EQ(out.height, c.wantH);
    // Pixels can be compared one to one only where the size did not change, which here is \"full\"
    // and \"png\".
    if (c.wantW == c.width) {
      EXPECT_GE(Psnr(out, photo), 30.0);
    }
  }
}

// One run takes a good photograph and two bad ones. It exits with 1, yet a.pdb must be there, for
// its size is read at the end. a.jpg and b.jpg hold the same bytes, so only the quality, 20
// against 95, can make their references differ in size.
TEST(DeviceReference, QualityAndFailuresOfOnePhotograph) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(MakePhotoLike(400, 300, 2, 10));
  WriteFileBytes(dir / "a.jpg", jpeg);
  WriteFileBytes(dir / "b.jpg", jpeg);
  WriteFileBytes(dir / "bad.jpg", "not a picture at all");
  // One pixel high, so the file stays small while its width passes the 65500 limit.
  WriteFileBytes(dir / "long.bmp", MakeBmp32(65536, 1, [](int x, int) { return static_cast<uint32_t>(x); }));
  RunResult r = Make(dir, {"--reencode", "--quality", "20", "a.jpg", "bad.jpg", "long.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kvref: bad.jpg: the photograph 'bad.jpg' is not a picture"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kvref: long.bmp: the photograph 'long.bmp' is 65536 x 1 pixels; a JPEG holds at most 65500 a side"),
            std::string::npos) << r.err;
  for (const char* name : {"bad.pdb", "long.pdb"}) EXPECT_FALSE(PathExists(dir / name)) << name;
  r = Make(dir, {"--reencode", "--quality=95", "b.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(Carried(dir / "a.pdb").size(), Carried(dir / "b.pdb").size());
}

// The limit equals the photograph's own size, the largest picture that still counts as within it.
// Both databases must then match, byte for byte, those made without the option.
TEST(DeviceReference, WithinTheSizeBothDatabasesAreAsWithout) {
  const std::string jpeg = EncodeJpeg(MakePhotoLike(320, 240, 3));
  TempDir plain, sized;
  for (const TempDir* d : {&plain, &sized}) WriteFileBytes(*d / "p.jpg", jpeg);
  ASSERT_EQ(Make(plain, {"-t", "l", "p.jpg"}).status, 0);
  ASSERT_EQ(Make(sized, {"-t", "l", "--max-size", "320x240", "p.jpg"}).status, 0);
  for (const char* name : {"p.pdb", "p_TN.pdb"})
    EXPECT_TRUE(ReadFileBytes(plain / name) == ReadFileBytes(sized / name)) << name;
}

// Among the values, 65501 is one above the largest side allowed, 0 and 101 lie just outside the
// quality range, and \"8o\" ends in a letter, so a number followed by other text must be refused
// as well. --quality by itself is an error because nothing would be re-encoded.
TEST(DeviceReference, UsageErrors) {
  TempDir dir;
  WriteFileBytes(dir / "p.jpg", EncodeJpeg(MakePhotoLike(90, 70, 1)));
  const struct {
    std::vector<std::string> args;
    std::string errPart;
  } cases[] = {
      {{"--max-size", "640", "p.jpg"}, "--max-size takes WIDTHxHEIGHT"},
      {{"--max-size", "0x480", "p.jpg"}, "--max-size takes"},
      {{"--max-size", "640x", "p.jpg"}, "--max-size takes"},
      {{"--max-size", "-640x480", "p.jpg"}, "--max-size takes"},
      {{"--max-size", "640x480x2", "p.jpg"}, "--max-size takes"},
      {{"--max-size", "65501x10", "p.jpg"}, "--max-size takes"},
      {{"--reencode", "--quality", "0", "p.jpg"}, "--quality takes a number from 1 to 100"},
      {{"--reencode", "--quality", "101", "p.jpg"}, "--quality takes"},
      {{"--reencode", "--quality", "8o", "p.jpg"}, "--quality takes"},
      {{"--quality", "80", "p.jpg"}, "give --reencode or --max-size"},
      {{"--fit", "squash", "p.jpg"}, "--fit takes stretch, crop, smart or pad"},
      {{"--fit"}, "--fit needs a value"},
  };
  for (const auto& c : cases) {
    // The last case has a single argument, so the second is read only if it is there.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    RunResult r = Make(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  // The folder is shared, so this covers all the runs above: none of them wrote a database.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"p.jpg"});
}

// With --upright the limit applies to the upright picture and both
// outputs stand upright; the letter's turn and the fit come after.
TEST(DeviceReference, UprightPhotographFittedAsShown) {
  // Orientation 8 undoes the turn that 6 asks for. The JPEG is therefore stored as 400 x 300, and
  // reading it with its Exif orientation gives this 300 x 400 picture again.
  const imaging::Image upright =
      MakeImage(300, 400, [](int x, int y) { return QuadrantColour(x, y, 300, 400); });
  // Stored lying on its side: orientation 6 turns it a quarter clockwise.
  const std::string jpeg =
      WithSegment(EncodeJpeg(imaging::Orient(upright, 8)), 0xE1, ExifPayload(6, false));
  TempDir dir;
  WriteFileBytes(dir / "p.jpg", jpeg);
  RunResult r = Make(dir, {"--upright", "--max-size", "150x150", "--fit", "pad", "-t", "l", "p.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const imaging::Image reference = DecodeJpegFull(Carried(dir / "p.pdb"));
  ASSERT_EQ(reference.width, 113);  // 150 * 300 / 400 = 112.5
  ASSERT_EQ(reference.height, 150);
  // Red at the top left and white at the bottom right show that the reference itself was turned,
  // not just marked as turned.
  EXPECT_EQ(Snapped(reference, 10, 10), 0xFF0000u);
  EXPECT_EQ(Snapped(reference, 100, 140), 0xFFFFFFu);
  // Letter l on the upright 3:4 picture: it fills 60 x 80 exactly, then
  // turns left, so the picture's right edge (green, white) is on top and
  // no ground shows.
  std::string bytes;
  const imaging::Image thumbnail = pdb::ThumbnailImage(
      pdb::DecodeThumbnail(pdb::ReadDatabaseFile(dir / "p_TN.pdb", &bytes), bytes));
  // The probes lie 5 pixels in from the corners. The turn to the left takes green from top right
  // to top left, white to top right, red to bottom left and blue to bottom right. Fitting before
  // turning would give a 45 x 60 picture with about 17 pixels of ground on either side, and these
  // probes would hit the ground.
  EXPECT_EQ(Snapped(thumbnail, 5, 5), 0x00FF00u);
  EXPECT_EQ(Snapped(thumbnail, 75, 5), 0xFFFFFFu);
  EXPECT_EQ(Snapped(thumbnail, 5, 55), 0xFF0000u);
  EXPECT_EQ(Snapped(thumbnail, 75, 55), 0x0000FFu);
}

// Needs an outside encoder, so the test is skipped where there is none. DecodeJpegFull reading the
// carried bytes is what shows that the reference is a JPEG and not the HEIF data.
TEST(DeviceReference, HeifPhotographBecomesAJpegReference) {
  if (!HeifEncoderAvailable()) GTEST_SKIP() << "heif-enc is not installed";
  TempDir dir;
  const imaging::Image photo = MakePhotoLike(400, 300, 5, 4);
  const std::string heif = EncodeHeifWithTool(photo, false, 95);
  ASSERT_FALSE(heif.empty());
  WriteFileBytes(dir / "phone.hif", heif);  // as some cameras name them
  RunResult r = Make(dir, {"--max-size", "200x200", "phone.hif"});
  ASSERT_EQ(r.status, 0) << r.err;
  const imaging::Image out = DecodeJpegFull(Carried(dir / "phone.pdb"));
  EXPECT_EQ(out.width, 200);
  EXPECT_EQ(out.height, 150);
  EXPECT_TRUE(PathExists(dir / "phone_TN.pdb"));
}

}  // namespace

}  // namespace kvref
