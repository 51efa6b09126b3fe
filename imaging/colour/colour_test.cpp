// Colour management as the thumbnail sees it: pictures carrying profiles
// of every kind, made at test time, go through ScalePicture and are
// compared with the thumbnail of the same picture in sRGB.
#include "imaging/colour/colour.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/convert_bitmap.h"
#include "imaging/jpeg/decode.h"
#include "imaging/picture.h"
#include "tests/helpers/bmp_maker.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/png_maker.h"
#include "tests/helpers/profile_maker.h"
#include "tests/helpers/scale_picture.h"
#include "tests/helpers/test_util.h"

namespace kvref::imaging {

namespace {

// A thumbnail with the warnings raised while it was made, so that a test can check both from one
// run.
struct Result {
  Image image;
  std::vector<std::string> warnings;
};

// Goes through a real file because ScalePicture takes an InputFile; its name, "p", has no
// extension to hint at the format. The collector exists before ScalePicture runs, and Take() is
// called after it, so the warnings belong to this picture alone. `dir` is declared first and
// therefore destroyed last, after `file`.
Result Thumb(const std::string& bytes, int w = kThumbWidth, int h = kThumbHeight) {
  TempDir dir;
  WriteFileBytes(dir / "p", bytes);
  InputFile file(dir / "p", "photograph");
  WarningCollector collector;
  Result r;
  r.image = ScalePicture(file, w, h);
  r.warnings = collector.Take();
  return r;
}

// Peak signal-to-noise ratio in decibels over every channel byte; higher means more alike. The 36
// dB the tests ask for is a mean squared error of about 16.3 (65025 / 10^3.6), or some 4 levels of
// 255 per channel. Both pictures must have the same size, since the loop runs by a's length and
// indexes b with it.
double Psnr(const Image& a, const Image& b) {
  double squares = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
    squares += d * d;
  }
  const double mse = squares / a.rgb.size();
  // Equal pictures would divide by zero, so they get a fixed 99 dB, well above the tests'
  // threshold.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Pictures in each container, with or without a profile.
std::string Jpeg(const Image& image, const std::string& icc = {}) {
  JpegOptions o;
  o.iccProfile = icc;
  return EncodeJpeg(image, o);
}

// Colour type 2 is RGB and 0 is grey in PNG's own numbering. The samples come from the interleaved
// RGB rows, three bytes to a pixel.
std::string Png(const Image& image, int colourType = 2) {
  PngLayout layout;
  layout.width = image.width;
  layout.height = image.height;
  layout.colourType = colourType;
  return EncodePng(layout, [&](int x, int y, int c) { return image.row(y)[3 * x + c]; });
}

// Builds an iCCP chunk's data the way InflatePngIccp takes it apart: name, zero, compression
// method 0, zlib stream.
std::string IccpData(const std::string& profile) {
  // compressBound gives the worst case; compress2 then overwrites `size` with the length it really
  // used, and the resize below cuts the rest off.
  uLongf size = compressBound(static_cast<uLong>(profile.size()));
  std::string deflated(size, '\0');
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
            reinterpret_cast<const Bytef*>(profile.data()), static_cast<uLong>(profile.size()), 9);
  deflated.resize(size);
  // The length is given because the text holds zeros: 12 letters of name, the zero that ends it
  // and the method byte make 14. Without it the string would stop at the first zero and lose both.
  return std::string("test profile\0\0", 14) + deflated;
}

// Most significant byte first, the order PNG uses: 45455 is 0xB18F and becomes 00 00 B1 8F.
std::string Be32(uint32_t v) {
  std::string s;
  for (int k = 24; k >= 0; k -= 8) s += static_cast<char>((v >> k) & 0xFF);
  return s;
}

// The data of a cHRM chunk: x and y of the white point, then of red, green and blue, each times
// 100000. Rounding matters because a decimal such as 0.3127 has no exact binary form, and
// truncating could give 31269 instead of 31270.
std::string Chrm(const double c[8]) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += Be32(static_cast<uint32_t>(std::lround(c[i] * 100000)));
  return s;
}

// The first of the known BMP forms with a 124-byte info header, looked up once. WithBmpProfile
// needs that header, as it writes fields up to byte 120 of it.
const BmpForm& V5Form() {
  static const BmpForm form = [] {
    for (const BmpForm& f : AllBmpForms())
      if (f.infoSize == 124) return f;
    return BmpForm{};
  }();
  return form;
}

// Packs each pixel as 0xRRGGBB for MakeBmp, so red, the first byte in the row, goes to the top.
std::string Bmp(const Image& image) {
  return MakeBmp(V5Form(), image.width, image.height, [&](int x, int y) {
    const uint8_t* p = image.row(y) + 3 * x;
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  });
}

// A v5 bitmap whose header points at `profile`, placed at `offset` from
// the info header (default: appended to the file) and said to be `size`
// bytes (default: its size).
std::string WithBmpProfile(std::string bmp, const std::string& profile, int64_t offset = -1,
                           int64_t size = -1) {
  // BMP fields are little-endian: the lowest byte goes first. `bmp` is this function's own copy,
  // so the caller's bitmap stays as it was.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The info header starts after the 14-byte file header. Its fields at 56, 112 and 116 hold the
  // colour space type, the profile's offset and the profile's size, which are the ones
  // BmpEmbeddedProfile reads.
  put32(14 + 56, 0x4D424544);  // 'MBED'
  // Offsets count from the info header, so a profile appended to a file of N bytes lies at N - 14.
  put32(14 + 112, static_cast<uint32_t>(offset >= 0 ? offset : bmp.size() - 14));
  // The parameters are 64 bits wide so that -1 can mean "default" while 0xFFFFFFFF can still be
  // passed as a size.
  put32(14 + 116, static_cast<uint32_t>(size >= 0 ? size : profile.size()));
  return bmp + profile;
}

// A photograph-like picture with strong colours, as a wider space holds
// them: a third more saturated than MakePhotoLike's.
Image Colourful(int width, int height, unsigned seed) {
  Image image = MakePhotoLike(width, height, seed, 6);
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    uint8_t* p = &image.rgb[i];
    // The mean is taken before any channel is overwritten. Each channel then moves to 1.6 times
    // its distance from the mean: (150, 120, 90) has a mean of 120 and becomes (168, 120, 72).
    // Clamping keeps the result within a byte.
    const double grey = (p[0] + p[1] + p[2]) / 3.0;
    for (int c = 0; c < 3; ++c)
      p[c] = static_cast<uint8_t>(std::lround(std::clamp(grey + 1.6 * (p[c] - grey), 0.0, 255.0)));
  }
  return image;
}

// Made on first use and shared from then on.
const Image& Photo() {
  static const Image photo = Colourful(640, 480, 11);
  return photo;
}

// For each container and colour space, a picture converted to the space and tagged with its
// profile must give nearly the thumbnail of the unconverted one. The same converted picture
// without its tag must not, which shows that the profile made the difference.
TEST(ColourManagement, WideSpacesComeBackToTheirSrgbLook) {
  struct Space {
    std::string label, profile;
  };
  std::vector<Space> spaces;
  for (const RgbSpace* s : {&kAdobeLike, &kProPhotoLike, &kWideGamutLike})
    spaces.push_back({s->label, RgbProfile(*s)});
  // Profiles installed on the system join the made ones where they are found; an empty result is
  // skipped, so the test does not depend on them.
  for (const char* path : {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc",
                           "/usr/share/color/icc/ghostscript/rommrgb.icc"}) {
    std::string bytes = ProfileFileIfPresent(path);
    if (!bytes.empty()) spaces.push_back({path, bytes});
  }
  const Image small = Colourful(320, 240, 12);
  const struct Container {
    const char* label;
    // Only a reference, so the pictures have to outlive the table.
    const Image& photo;
    // An empty profile string asks for the picture untagged.
    std::function<std::string(const Image&, const std::string&)> encode;
  } containers[] = {
      {"JPEG", Photo(), [](const Image& im, const std::string& icc) { return Jpeg(im, icc); }},
      {"PNG iCCP", small,
       [](const Image& im, const std::string& icc) {
         return icc.empty() ? Png(im) : InsertPngChunks(Png(im), {{"iCCP", IccpData(icc)}});
       }},
      {"BMP v5", small,
       [](const Image& im, const std::string& icc) {
         return icc.empty() ? Bmp(im) : WithBmpProfile(Bmp(im), icc);
       }},
  };
  for (const Container& c : containers) {
    // The reference passes through the same container, so JPEG losses weigh on both sides of the
    // comparison.
    const Image reference = Thumb(c.encode(c.photo, "")).image;
    for (const Space& s : spaces) {
      SCOPED_TRACE(std::string(c.label) + " in " + s.label);
      // The pixel values change here so that they mean the same colours when read in the space
      // `s`.
      const Image converted = ConvertWithProfiles(c.photo, "", s.profile);
      const Result tagged = Thumb(c.encode(converted, s.profile));
      // The message is evaluated only when the check fails, which is when warnings[0] exists.
      EXPECT_TRUE(tagged.warnings.empty()) << tagged.warnings[0];
      const Result untagged = Thumb(c.encode(converted, ""));
      const double managed = Psnr(tagged.image, reference), ignored = Psnr(untagged.image, reference);
      EXPECT_GE(managed, 36.0) << "without the profile it would be " << ignored;
      // Guards the check above: if ignoring the profile also reached 36 dB, passing would prove
      // nothing.
      EXPECT_LT(ignored, 36.0) << "the picture is too plain to show a missing conversion";
      // Puts both figures in the test report, so a slow loss of quality shows before the limit is
      // crossed.
      RecordProperty(std::string(c.label) + " in " + s.label,
                     std::to_string(managed) + " dB, unconverted " + std::to_string(ignored));
    }
  }
}

TEST(ColourManagement, PngGammaAndChromaticitiesAreConverted) {
  // Adobe-like primaries written as cHRM with a gamma of 1/2.2 in gAMA,
  // as an editor saving a wide-gamut picture without a profile does.
  RgbSpace space = kAdobeLike;
  // gAMA stores the encoding exponent times 100000, while the space takes the decoding gamma, its
  // inverse. 1 / 0.45455 is about 2.2 and matches the 45455 written below exactly, so no
  // difference in rounding enters the comparison.
  space.gamma = 1 / 0.45455;
  const Image small = MakePhotoLike(320, 240, 12, 6);
  const Image converted = ConvertWithProfiles(small, "", RgbProfile(space));
  const Result tagged = Thumb(InsertPngChunks(
      Png(converted), {{"gAMA", Be32(45455)}, {"cHRM", Chrm(space.chromaticities)}}));
  EXPECT_TRUE(tagged.warnings.empty());
  EXPECT_GE(Psnr(tagged.image, Thumb(Png(small)).image), 36.0);

  // A gamma of 1.0 (linear values) brightens a mid grey to about 188, in
  // colour and grey pictures, and keeps it neutral.
  const Image grey = MakeImage(64, 48, [](int, int) { return 0x808080u; });
  // 128 / 255 is 0.502 of full light; sRGB's curve encodes that as 0.737, which is 188 of 255.
  // Checking all three channels also catches a colour cast.
  for (int colourType : {0, 2}) {
    SCOPED_TRACE(colourType);
    const Result linear = Thumb(InsertPngChunks(Png(grey, colourType), {{"gAMA", Be32(100000)}}));
    EXPECT_TRUE(linear.warnings.empty());
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(linear.image.rgb[c], 188, 2);
  }
}

// Profiles for other than RGB data have to be applied too. The grey one must brighten 128 to 188,
// and the CMYK ones must govern how the inks turn into colour.
TEST(ColourManagement, GreyAndCmykProfilesAreUsed) {
  // A grey JPEG whose profile says its values are linear.
  const Image grey = MakeImage(64, 48, [](int, int) { return 0x808080u; });
  JpegOptions greyOptions;
  greyOptions.colour = JpegColour::kGrey;
  greyOptions.iccProfile = GreyProfile(1.0);
  const Result linear = Thumb(EncodeJpeg(grey, greyOptions));
  EXPECT_TRUE(linear.warnings.empty());
  // ASSERT stops at the first wrong byte, where EXPECT would report each one.
  for (size_t i = 0; i < linear.image.rgb.size(); ++i) ASSERT_NEAR(linear.image.rgb[i], 188, 2) << i;

  // CMYK through its own profile, stored plainly or inverted: a profile
  // that exchanges red and blue shows that it, not the formula, was used.
  const Image photo = MakePhotoLike(320, 240, 13, 6);
  Image swapped = photo;
  // This is what the exchanging profile should yield: the same photograph with red and blue
  // changed over.
  for (size_t i = 0; i < swapped.rgb.size(); i += 3) std::swap(swapped.rgb[i], swapped.rgb[i + 2]);
  const Image reference = Thumb(Jpeg(photo)).image;
  const Image swappedReference = Thumb(Jpeg(swapped)).image;
  for (bool inverted : {true, false})
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(inverted ? "inverted" : "plain") + (swap ? ", swapping" : ""));
      JpegOptions o;
      o.colour = JpegColour::kCmyk;
      // Adobe's convention stores CMYK inverted, with 0 for full ink. Both conventions must give
      // the same colours, so a missed or doubled inversion fails here.
      o.adobeInverted = inverted;
      o.iccProfile = CmykProfile(swap);
      const Result r = Thumb(EncodeJpeg(photo, o));
      EXPECT_TRUE(r.warnings.empty());
      EXPECT_GE(Psnr(r.image, swap ? swappedReference : reference), 36.0);
    }
}

// Where the colours are already sRGB, or nothing usable says otherwise, the thumbnail must be
// equal byte for byte. A conversion that merely came close would fail.
TEST(ColourManagement, SrgbAndUntaggedPicturesKeepTheirExactBytes) {
  const Image photo = MakePhotoLike(320, 240, 14, 6);
  const std::string jpeg = Jpeg(photo), png = Png(photo), bmp = Bmp(photo);
  const Image greyPhoto = MakeImage(320, 240, [](int x, int y) {
    // A slanted ramp that wraps at 256: x = 40, y = 0 gives 280 and so 24. The multiplication
    // copies the value to all three channels, 0x181818 here.
    const uint32_t v = static_cast<uint32_t>((x * 7 + y * 3) % 256);
    return v * 0x010101u;
  });
  JpegOptions greyOptions;
  greyOptions.colour = JpegColour::kGrey;
  const std::string greyJpeg = EncodeJpeg(greyPhoto, greyOptions);
  // The first grey JPEG is already encoded, so the two differ in the profile alone. The 0 selects
  // sRGB's curve here, not a gamma of zero.
  greyOptions.iccProfile = GreyProfile(0);
  const std::string greyJpegTagged = EncodeJpeg(greyPhoto, greyOptions);

  const std::string srgb = SrgbProfile();
  // In Chrm's order: white point, red, green, blue.
  const double srgbChrm[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  struct Case {
    std::string label, plain, tagged;
  };
  // Each tagged picture is compared with its own untagged twin. A gAMA of 45100 is 0.8% below
  // 45455, inside the tolerance, and cHRM without gAMA changes nothing even with other primaries.
  // In the cases with gAMA 1.0, using that gamma would brighten the picture visibly.
  std::vector<Case> cases = {
      {"JPEG, Little CMS sRGB", jpeg, Jpeg(photo, srgb)},
      {"grey JPEG, grey profile with sRGB's curve", greyJpeg, greyJpegTagged},
      {"PNG iCCP sRGB", png, InsertPngChunks(png, {{"iCCP", IccpData(srgb)}})},
      {"PNG sRGB chunk", png, InsertPngChunks(png, {{"sRGB", std::string(1, '\0')}})},
      {"PNG gAMA 1/2.2", png, InsertPngChunks(png, {{"gAMA", Be32(45455)}})},
      {"PNG gAMA within 1% of 1/2.2", png, InsertPngChunks(png, {{"gAMA", Be32(45100)}})},
      {"PNG gAMA 1/2.2 with sRGB's cHRM", png,
       InsertPngChunks(png, {{"gAMA", Be32(45455)}, {"cHRM", Chrm(srgbChrm)}})},
      {"PNG cHRM alone", png, InsertPngChunks(png, {{"cHRM", Chrm(kAdobeLike.chromaticities)}})},
      // The first of iCCP, sRGB, gAMA decides.
      {"PNG iCCP sRGB before gAMA 1.0", png,
       InsertPngChunks(png, {{"gAMA", Be32(100000)}, {"iCCP", IccpData(srgb)}})},
      {"PNG sRGB chunk before gAMA 1.0", png,
       InsertPngChunks(png, {{"gAMA", Be32(100000)}, {"sRGB", std::string(1, '\0')}})},
      {"BMP v5 sRGB", bmp, WithBmpProfile(bmp, srgb)},
  };
  for (const char* path :
       {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/ghostscript/srgb.icc"}) {
    const std::string bytes = ProfileFileIfPresent(path);
    if (!bytes.empty()) cases.push_back({path, jpeg, Jpeg(photo, bytes)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result plain = Thumb(c.plain), tagged = Thumb(c.tagged);
    // Compared inside EXPECT_TRUE, so a failure does not print both pictures' bytes.
    EXPECT_TRUE(tagged.image.rgb == plain.image.rgb);
    EXPECT_TRUE(tagged.warnings.empty()) << tagged.warnings[0];
  }

  // A CMYK JPEG without a profile keeps the formula.
  JpegOptions cmyk;
  cmyk.colour = JpegColour::kCmyk;
  TempDir dir;
  WriteFileBytes(dir / "c.jpg", EncodeJpeg(photo, cmyk));
  InputFile file(dir / "c.jpg", "photograph");
  // The expected bytes come straight from the JPEG decoder, asked for the whole picture at 80 x
  // 60. Equality shows that ScalePicture added no colour step of its own.
  EXPECT_TRUE(Thumb(EncodeJpeg(photo, cmyk)).image.rgb ==
              jpeg::DecodeJpeg(
                  file, [](const PictureInfo&) { return std::vector<Target>{WholeTo(80, 60)}; })
                  .results.at(0)
                  .rgb);
}

// A profile that cannot be used must cost exactly one warning, which names the reason, and leave
// the thumbnail as if the picture had no profile.
TEST(ColourManagement, DamagedOrUnusableProfilesWarnOnceAndAreIgnored) {
  const Image photo = MakePhotoLike(160, 120, 15, 6);
  const std::string jpeg = Jpeg(photo), png = Png(photo), bmp = Bmp(photo);
  const std::string adobe = RgbProfile(kAdobeLike);
  // The two halves join into a valid profile, so the chunk cases fail by their numbering alone.
  const std::string half1 = adobe.substr(0, adobe.size() / 2), half2 = adobe.substr(adobe.size() / 2);
  // Cutting off the first 12 bytes removes the whole name and leaves its terminating zero in
  // front, which makes a name of length 0.
  const std::string deflated = IccpData(adobe);
  const double zeros[8] = {};
  // `warning` is a part of the expected message. The profile past the end is given an offset of
  // bmp.size() from the info header, 14 more than its true place, so its last 14 bytes fall
  // outside the file.
  const struct Case {
    std::string label, bytes, warning;
  } cases[] = {
      {"JPEG chunk missing", InsertJpegSegments(jpeg, {IccSegment(1, 2, half1)}),
       "has a damaged colour profile (chunk 2 of 2 is missing)"},
      {"JPEG chunk twice",
       InsertJpegSegments(jpeg, {IccSegment(1, 2, half1), IccSegment(1, 2, half1),
                                 IccSegment(2, 2, half2)}),
       "chunk 1 of 2 appears twice"},
      {"JPEG counts disagree",
       InsertJpegSegments(jpeg, {IccSegment(1, 2, half1), IccSegment(2, 3, half2)}),
       "its chunks disagree on how many there are (2 and 3)"},
      {"JPEG chunk numbered 0",
       InsertJpegSegments(jpeg, {IccSegment(0, 2, half1), IccSegment(2, 2, half2)}),
       "it has a chunk numbered 0 of 2"},
      {"JPEG count 0", InsertJpegSegments(jpeg, {IccSegment(1, 0, adobe)}),
       "its first chunk gives a chunk count of 0"},
      {"JPEG profile of noise", InsertJpegSegments(jpeg, {IccSegment(1, 1, PseudoRandomBytes(400, 1))}),
       "has a colour profile this program cannot use ("},
      {"JPEG CMYK profile on RGB", Jpeg(photo, CmykProfile(false)),
       "cannot use (it is for CMYK pictures, and this one is RGB)"},
      {"JPEG grey profile on RGB", Jpeg(photo, GreyProfile(1.0)),
       "cannot use (it is for grey pictures, and this one is RGB)"},
      {"PNG iCCP cut short",
       InsertPngChunks(png, {{"iCCP", deflated.substr(0, deflated.size() / 2)}}),
       "its iCCP chunk's compressed data is damaged or cut short"},
      {"PNG iCCP without a name", InsertPngChunks(png, {{"iCCP", deflated.substr(12)}}),
       "its iCCP chunk has no proper profile name"},
      {"PNG gAMA 0", InsertPngChunks(png, {{"gAMA", Be32(0)}}),
       "cannot use (a gamma of 0)"},
      {"PNG gAMA of 2 bytes", InsertPngChunks(png, {{"gAMA", std::string(2, '\1')}}),
       "its gAMA chunk has 2 bytes"},
      {"PNG cHRM of zeros", InsertPngChunks(png, {{"gAMA", Be32(100000)}, {"cHRM", Chrm(zeros)}}),
       "its cHRM chromaticities are not colours"},
      {"BMP profile past the end", WithBmpProfile(bmp, adobe, static_cast<int64_t>(bmp.size())),
       "its embedded profile runs past the end of the file"},
      {"BMP profile of 4 GB", WithBmpProfile(bmp, adobe, -1, 0xFFFFFFFF),
       "its header gives an embedded profile of 4294967295 bytes"},
  };
  const Image plainJpeg = Thumb(jpeg).image, plainPng = Thumb(png).image, plainBmp = Thumb(bmp).image;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result r = Thumb(c.bytes);
    // ASSERT, because the lines below read warnings[0].
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("its colours are left as they are"), std::string::npos);
    // The label's first letter picks the untagged thumbnail: J for JPEG, P for PNG, anything else
    // for BMP. A new case must be labelled to match.
    const Image& plain = c.label[0] == 'J' ? plainJpeg : c.label[0] == 'P' ? plainPng : plainBmp;
    EXPECT_TRUE(r.image.rgb == plain.rgb);
  }
}

// Unlike a photograph, a bitmap handed over as a finished thumbnail is not colour managed: a
// wide-gamut profile in it must change no pixel and raise no error.
TEST(ColourManagement, ReadyMadeBitmapIsTakenAsItIs) {
  // 80 x 60 is required, as ConvertBitmapBytes throws for any other size.
  const Image tn = MakePhotoLike(80, 60, 16, 6);
  const std::string bmp = Bmp(tn);
  EXPECT_EQ(ConvertBitmapBytes(WithBmpProfile(bmp, RgbProfile(kProPhotoLike)), "bitmap"),
            ConvertBitmapBytes(bmp, "bitmap"));
}

}  // namespace

}  // namespace kvref::imaging
