// `kvref make --upright`, `--baseline` and `--strip`: the reference turned,
// recoded or stripped without losing a pixel, the thumbnail made upright.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "imaging/jpeg/exif_segment.h"
#include "imaging/jpeg/segments.h"
#include "imaging/jpeg/transform.h"
#include "imaging/metadata/exif.h"
#include "imaging/resample/turn.h"
#include "pdb/pdb_reader.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

RunResult Make(const TempDir& dir, const std::vector<std::string>& args) { return RunMake(dir, args); }

// A view into the string's own bytes, valid only while the string lives unchanged.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The parsed database and the raw bytes it came from are both needed to decode the reference, so
// the reader hands back the two together.
std::string StoredPhoto(const std::string& path) {
  std::string bytes;
  const pdb::PdbFile pdb = pdb::ReadDatabaseFile(path, &bytes);
  return pdb::DecodeReference(pdb, bytes).photo;
}

imaging::Image StoredThumbnail(const std::string& path) {
  std::string bytes;
  const pdb::PdbFile pdb = pdb::ReadDatabaseFile(path, &bytes);
  return pdb::ThumbnailImage(pdb::DecodeThumbnail(pdb, bytes));
}

// Red, green, blue and white quarters, top left to bottom right.
const uint32_t kQuarters[4] = {0xE02020, 0x20C020, 0x2020E0, 0xF0F0F0};
imaging::Image Quarters(int width, int height) {
  return MakeImage(width, height, [=](int x, int y) {
    // The lower half adds 2 and the right half adds 1. In an 80 x 60 picture the point (20, 45)
    // gives 2 + 0, the blue quarter.
    return kQuarters[(y >= height / 2) * 2 + (x >= width / 2)];
  });
}

// Which quarter's colour the pixel is nearest to.
int QuarterAt(const imaging::Image& image, int x, int y) {
  const uint8_t* p = image.row(y) + 3 * x;
  // The start value lies above any real distance, which is at most 3 * 255 * 255 = 195,075, so the
  // first quarter is always taken.
  int best = 0, bestDistance = 1 << 30;
  for (int q = 0; q < 4; ++q) {
    const int dr = p[0] - int(kQuarters[q] >> 16), dg = p[1] - int(kQuarters[q] >> 8 & 0xFF),
              db = p[2] - int(kQuarters[q] & 0xFF);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) best = q, bestDistance = distance;
  }
  return best;
}

// The picture stored so that orientation `o` makes it `upright`.
imaging::Image StoredAs(const imaging::Image& upright, int o) {
  // Orientations 6 and 8 are quarter turns that undo each other; every other one undoes itself. So
  // orienting the result by `o` gives back the upright picture.
  return imaging::Orient(upright, o == 6 ? 8 : o == 8 ? 6 : o);
}

TEST(MakeUpright, BothOutputsStandUprightForEveryOrientationAndLetter) {
  // Whole MCUs both ways, so nothing is trimmed.
  const imaging::Image upright = Quarters(160, 128);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    // The second argument alternates with the orientation, so both kinds of EXIF block are run
    // through the turn.
    const std::string photo = WithSegment(EncodeJpeg(StoredAs(upright, orientation)), 0xE1,
                                          ExifPayload(orientation, orientation & 1));
    for (const char* letter : {"c", "l", "r"}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + " letter " + letter);
      TempDir dir;
      WriteFileBytes(dir / "p.jpg", photo);
      const RunResult r = Make(dir, {"-q", "--upright", "-t", letter, "p.jpg"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");

      const std::string stored = StoredPhoto(dir / "p.pdb");
      // With nothing to turn, the file must come through byte for byte, not merely with equal
      // pixels.
      if (orientation == 1) {
        EXPECT_EQ(stored, photo);
      }
      // Turning the stored file and then decoding must give exactly what decoding and then turning
      // gives; a second lossy encoding would break this.
      EXPECT_TRUE(DecodeJpegExact(stored).rgb ==
                  imaging::Orient(DecodeJpegExact(photo), orientation).rgb);
      // The tag has to become 1 along with the turn, or a viewer that honours it would turn the
      // picture once more.
      EXPECT_EQ(jpeg::ReadExifOrientation(Bytes(stored), stored.size()).value, 1);

      // The letter's turn comes after the photograph is made upright.
      const imaging::Image expected = letter[0] == 'c' ? Quarters(80, 60)
                             : letter[0] == 'l' ? TurnLeft(Quarters(60, 80))
                                                : TurnRight(Quarters(60, 80));
      const imaging::Image thumbnail = StoredThumbnail(dir / "p_TN.pdb");
      // These points are the centres of the four 40 x 30 quarters of an 80 x 60 thumbnail, well
      // away from the edges where scaling mixes colours.
      for (int y : {15, 45})
        for (int x : {20, 60}) EXPECT_EQ(QuarterAt(thumbnail, x, y), QuarterAt(expected, x, y));
    }
  }
}

TEST(MakeUpright, PhotographsWithoutATurnAndRunsWithoutTheOptionAreCopiedUnchanged) {
  const std::string plain = EncodeJpeg(MakePhotoLike(120, 90, 3));
  const std::string turned = WithSegment(plain, 0xE1, ExifPayload(6, false));
  struct Case {
    const char* what;
    std::string photo;
    std::vector<std::string> options;
  } cases[] = {
      {"no EXIF", plain, {"--upright"}},
      {"orientation 1", WithSegment(plain, 0xE1, ExifPayload(1, true)), {"--upright"}},
      {"orientation 9", WithSegment(plain, 0xE1, ExifPayload(9, true)), {"--upright"}},
      {"a turn, with --as-stored", turned, {"--as-stored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second folder gets a plain --as-stored run as the measure. Both photographs have the
    // same name, so a name cannot explain a difference between the databases.
    TempDir with, without;
    for (const TempDir* d : {&with, &without}) WriteFileBytes(*d / "p.jpg", c.photo);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-q", "p.jpg"});
    const RunResult r = Make(with, args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Make(without, {"-q", "--as-stored", "p.jpg"}).status, 0);
    EXPECT_EQ(StoredPhoto(with / "p.pdb"), c.photo);
    for (const char* name : {"p.pdb", "p_TN.pdb"})
      EXPECT_TRUE(ReadFileBytes(with / name) == ReadFileBytes(without / name)) << name;
    // EXIF defines orientations 1 to 8 only. A value outside them is not turned, but the user is
    // told.
    if (std::string(c.what) == "orientation 9") {
      EXPECT_NE(r.err.find("kvref: warning: the photograph 'p.jpg' has EXIF orientation 9"),
                std::string::npos) << r.err;
    }
  }
}

// A wide-gamut profile, as one APP2 payload.
std::string WideGamutIccPayload() {
  cmsCIExyY white = {0.3127, 0.3290, 1};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  // The three channels share one curve, so it is freed once.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  // With no buffer the call only reports the size; the second call fills the string.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string icc(size, '\0');
  cmsSaveProfileToMem(profile, &icc[0], &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  // The length 14 is given because the header holds a null: 11 letters, the null, then chunk
  // number 1 of 1. Without it the string would stop after the letters.
  return std::string("ICC_PROFILE\0\1\1", 14) + icc;
}

// The dialogue's databases are the measure here: each set of options must either match them byte
// for byte or differ from them, as its row says.
TEST(MakeUpright, UprightByDefaultAsStoredOnRequest) {
  // 48 x 32 stored (whole MCUs), shown 32 x 48 after orientation 6.
  const std::string photo =
      WithSegment(EncodeJpeg(MakePhotoLike(48, 32, 8)), 0xE1, ExifPayload(6, false));
  TempDir dialogue;
  WriteFileBytes(dialogue / "p.jpg", photo);
  ASSERT_EQ(RunKvref(dialogue.path(), "p.jpg\nc\np\n").status, 0);

  struct Case {
    std::vector<std::string> options;
    bool sameReference, sameThumbnail;  // as the dialogue's, byte for byte
    int orientationTag;    // in the stored photograph
    int width, height;     // of the stored photograph
    bool onlyOrientation;  // no metadata but the orientation tag
  } cases[] = {
      {{}, false, false, 1, 32, 48, false},
      {{"--upright"}, false, false, 1, 32, 48, false},
      {{"--as-stored"}, true, true, 6, 48, 32, false},
      {{"--strip"}, false, false, 0, 32, 48, true},
      {{"--strip", "--as-stored"}, false, true, 6, 48, 32, true},
      {{"--reencode"}, false, false, 0, 32, 48, true},
      {{"--max-size", "24x36"}, false, false, 0, 24, 36, true},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& o : c.options) what += o + " ";
    SCOPED_TRACE(what);
    TempDir dir;
    WriteFileBytes(dir / "p.jpg", photo);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-q", "p.jpg"});
    const RunResult r = Make(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing the equality with the flag checks both ways, so a default run that matched the
    // dialogue's output would fail too.
    EXPECT_EQ(ReadFileBytes(dir / "p.pdb") == ReadFileBytes(dialogue / "p.pdb"), c.sameReference);
    EXPECT_EQ(ReadFileBytes(dir / "p_TN.pdb") == ReadFileBytes(dialogue / "p_TN.pdb"), c.sameThumbnail);
    const std::string stored = StoredPhoto(dir / "p.pdb");
    // A value of 0 stands for no orientation tag: the upright rows with --strip or a new encoding
    // keep none, while --strip --as-stored must keep its 6.
    EXPECT_EQ(jpeg::ReadExifOrientation(Bytes(stored), stored.size()).value, c.orientationTag);
    const imaging::Image decoded = DecodeJpegFull(stored);
    // For --max-size the turn counts before the scaling: 32 x 48 times 0.75 is 24 x 36. Left as 48
    // x 32, the photograph would have to shrink to 24 x 16 to fit.
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    if (c.onlyOrientation) {
      // Only the JFIF header and the orientation's own EXIF block remain.
      const jpeg::JpegLayout layout = jpeg::WalkJpeg(Bytes(stored), stored.size(), false);
      int app = 0;
      // Each comparison adds 1 or 0. APP0, the JFIF header, lies below the range and is not
      // counted.
      for (const jpeg::JpegSegment& s : layout.segments)
        app += s.marker >= jpeg::JpegMarker::APP1 && s.marker <= jpeg::JpegMarker::APP15;
      EXPECT_EQ(app, c.orientationTag ? 1 : 0);
    }
  }

  // A re-encoded reference is upright: asking for it as stored is an error.
  TempDir dir;
  WriteFileBytes(dir / "p.jpg", photo);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--as-stored", "--reencode", "p.jpg"},
        std::vector<std::string>{"--max-size", "24x36", "--as-stored", "p.jpg"},
        std::vector<std::string>{"--as-stored", "--upright", "p.jpg"}}) {
    const RunResult r = Make(dir, args);
    // Options that contradict each other end with status 2, unlike the status 1 of a photograph
    // that fails.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--as-stored"), std::string::npos) << r.err;
  }
  // Checked once after all three runs: none of them may have written a reference before refusing.
  EXPECT_FALSE(PathExists(dir / "p.pdb"));
}

TEST(MakeLossless, BaselineStripAndUprightTogether) {
  JpegOptions progressive;
  progressive.progressive = true;
  const std::string plain = EncodeJpeg(MakePhotoLike(96, 64, 8), progressive);
  std::string photo = WithSegment(plain, 0xFE, "a comment");
  photo = WithSegment(photo, 0xE2, WideGamutIccPayload());
  photo = WithSegment(photo, 0xE1, ExifPayload(6, true));
  TempDir dir;
  WriteFileBytes(dir / "p.jpg", photo);
  const RunResult r = Make(dir, {"-q", "--upright", "--baseline", "--strip", "p.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole text is compared, so dropping the comment and the EXIF block must pass without a
  // word; only the loss of the profile changes how the picture looks.
  EXPECT_EQ(r.err,
            "kvref: warning: the photograph 'p.jpg' has a colour profile other than sRGB; without "
            "it (--strip) its colours will look different\n");
  const std::string stored = StoredPhoto(dir / "p.pdb");
  // The measure is `plain`, the picture before the three segments were added, turned as its tag
  // asks. Equal pixels show that recoding to baseline lost nothing either.
  EXPECT_TRUE(DecodeJpegExact(stored).rgb == imaging::Orient(DecodeJpegExact(plain), 6).rgb);
  const jpeg::JpegCoding coding = jpeg::JpegCodingOf(Bytes(stored), stored.size());
  EXPECT_FALSE(coding.progressive);
  // The markers ruled out are 0xE1 to 0xEF, APP1 to APP15, where the EXIF block and the profile
  // were.
  for (const jpeg::JpegSegment& s : jpeg::WalkJpeg(Bytes(stored), stored.size(), true).segments)
    EXPECT_TRUE(s.marker == 0xE0 || s.marker < 0xE1 || s.marker > 0xEF) << int(s.marker);
  EXPECT_EQ(jpeg::JpegIccProfile(Bytes(stored), stored.size()), "");

  // A baseline photograph with nothing to strip is copied as it is.
  WriteFileBytes(dir / "q.jpg", EncodeJpeg(MakePhotoLike(96, 64, 8)));
  ASSERT_EQ(Make(dir, {"-q", "--baseline", "--strip", "q.jpg"}).status, 0);
  // Equal bytes, not just equal pixels: the options do not rewrite a file that already meets them.
  EXPECT_EQ(StoredPhoto(dir / "q.pdb"), ReadFileBytes(dir / "q.jpg"));
}

TEST(MakeLossless, APhotographThatCannotBeTransformedFailsAlone) {
  TempDir dir;
  // Orientation 3 asks for a half turn, so both files made from this one have to go through the
  // transformer.
  const std::string good = WithSegment(EncodeJpeg(MakePhotoLike(64, 48, 2)), 0xE1, ExifPayload(3, false));
  WriteFileBytes(dir / "good.jpg", good);
  // The EXIF block is whole, the frame header is cut.
  WriteFileBytes(dir / "bad.jpg", good.substr(0, good.find("\xFF\xDB") + 30));
  // The damaged file comes first, so a finished good.jpg shows that the run went on after the
  // failure.
  const RunResult r = Make(dir, {"--upright", "bad.jpg", "good.jpg"});
  // One failure is enough for status 1, even though the other photograph was made.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kvref: bad.jpg: the photograph 'bad.jpg' is damaged"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 made, 1 failed"), std::string::npos) << r.err;
  EXPECT_TRUE(PathExists(dir / "good_TN.pdb"));
  // The failed photograph must not leave a reference behind.
  EXPECT_FALSE(PathExists(dir / "bad.pdb"));
}

}  // namespace

// A mid-grey 4:4:4 JPEG of `side` x `side` pixels, made by repeating the
// entropy-coded data of a small one: with the standard tables every block
// of such a picture is the same 14 bits, so four MCUs fill seven bytes.
std::string UniformGreyJpeg(int side) {
  JpegOptions options;
  // Without subsampling an MCU covers 8 x 8 pixels, so the small picture has 4 * 4 = 16 of them,
  // and 16 * 14 bits are 28 bytes.
  options.lumaH = options.lumaV = 1;
  const std::string small = EncodeJpeg(MakeImage(32, 32, [](int, int) { return 0x808080u; }), options);
  const size_t sos = small.find("\xFF\xDA");
  // The two bytes after the marker are the header's length, high byte first, and count themselves.
  // Adding them to the position just past the marker therefore lands on the first coded byte.
  const size_t data = sos + 2 + (static_cast<uint8_t>(small[sos + 2]) << 8 | static_cast<uint8_t>(small[sos + 3]));
  const size_t end = small.rfind("\xFF\xD9");
  EXPECT_EQ(end - data, 28u) << "16 MCUs of 14 bits";
  const std::string period = small.substr(data, 7);
  // A block's DC value is coded as the difference from the block before. Mid-grey is 0 after the
  // level shift, so even the first block has the same code as the rest, and the seven bytes can be
  // repeated without end.
  EXPECT_EQ(small.substr(data, 28), period + period + period + period);
  // The side must be a multiple of 8 and the number of MCUs one of 4. For 6000 that is 750 * 750 =
  // 562,500 MCUs, so 140,625 periods or 984,375 bytes.
  const size_t mcus = static_cast<size_t>(side / 8) * static_cast<size_t>(side / 8);
  EXPECT_EQ(mcus % 4, 0u);
  std::string scan;
  scan.reserve(mcus / 4 * 7);
  for (size_t i = 0; i < mcus / 4; ++i) scan += period;
  std::string jpeg = small.substr(0, data) + scan + "\xFF\xD9";
  const size_t at = FindSofSize(jpeg);
  // Height and width are two bytes each, high byte first: 9600 is written as 0x25, 0x80. The
  // picture is square, so their order does not matter.
  for (int i : {0, 2}) {
    jpeg[at + i] = static_cast<char>(side >> 8);
    jpeg[at + i + 1] = static_cast<char>(side & 0xFF);
  }
  return jpeg;
}

TEST(MakeUpright, APhotographTooLargeToTurnWithoutLossIsKeptAsStoredWithAWarning) {
  // At 4:4:4 the coefficients of 9600 x 9600 would take more than the
  // transformer's fixed limit; those of 6000 x 6000 (432 MB) more than a
  // file of about 1 MB may take.
  for (int side : {9600, 6000}) {
    SCOPED_TRACE(side);
    const std::string photo = WithSegment(UniformGreyJpeg(side), 0xE1, ExifPayload(6, false));
    // If this ever fits, because a limit was raised, the test would no longer reach the case it is
    // about.
    ASSERT_FALSE(jpeg::FitsLosslessTransform(photo));
    TempDir dir;
    WriteFileBytes(dir / "p.jpg", photo);
    // No --upright is given: turning is the default, and a default that cannot be met ends in a
    // warning and status 0.
    const RunResult r = Make(dir, {"-q", "p.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kvref: warning: the photograph 'p.jpg' is too large to turn upright without "
                     "loss; its reference is kept as stored, so the handheld shows it turned\n");
    // Compared inside EXPECT_TRUE so that a failure does not print the files, which are one to two
    // and a half megabytes long.
    EXPECT_TRUE(StoredPhoto(dir / "p.pdb") == photo);
    // The thumbnail is still made when the reference cannot be turned.
    EXPECT_EQ(StoredThumbnail(dir / "p_TN.pdb").width, 80);
  }
}

}  // namespace kvref
