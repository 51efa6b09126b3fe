/*
 * Checks the caption helpers on literal strings: tidying, recognising camera text, choosing among
 * fields and converting bytes. The first two tests run tables of cases, and the one on field order
 * removes the winning field step by step.
 */
#include "imaging/metadata/caption_fields.h"

#include <gtest/gtest.h>

namespace kvref::imaging {

namespace {

TEST(CaptionFields, TidiesToOneTrimmedLine) {
  // The NUL case passes its length, 10 letters and spaces plus 3 NULs, because a std::string built
  // from the bare literal would end at the first NUL.
  const struct {
    std::string in, out;
  } cases[] = {
      {"  Beach  ", "Beach"},
      {"Line one\r\nline two", "Line one line two"},
      {"tab\there", "tab here"},
      {std::string("nul padded\0\0\0", 13), "nul padded"},
      {"\xC2\xA0no-break\xC2\xA0", "no-break"},
      {"\xE3\x80\x80ideographic\xE3\x80\x80", "ideographic"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
      {"  \r\n\t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TidyCaptionText(c.in), c.out) << c.in;
}

// The comparison is for the whole text, so "SONY DSC at the beach" is kept although it begins with
// both a known phrase and the make and model.
TEST(CaptionFields, CameraBoilerplateIsPassedOver) {
  const struct {
    std::string text, make, model;
    bool boilerplate;
  } cases[] = {
      {"OLYMPUS DIGITAL CAMERA         ", "OLYMPUS IMAGING CORP.", "E-M10", true},
      {"SONY DSC", "SONY", "DSC-RX100", true},
      {"sony dsc", "", "", true},
      {"Exif_JPEG_PICTURE", "", "", true},
      {"   ", "", "", true},
      {"Canon EOS 5D", "Canon", "Canon EOS 5D", true},
      {"NIKON CORPORATION NIKON D70", "NIKON CORPORATION", "NIKON D70", true},
      {"nikon", "NIKON", "D70", true},
      // Words people write that merely mention a camera are kept.
      {"My new digital camera", "", "", false},
      {"SONY DSC at the beach", "SONY", "DSC", false},
      {"Holiday", "Canon", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsCameraBoilerplate(c.text, c.make, c.model), c.boilerplate) << c.text;
}

TEST(CaptionFields, FirstUsableFieldInOrderWins) {
  CaptionFields all;
  all.xmpTitle = "title";
  all.xmpDescription = "description";
  all.iptcCaption = "iptc";
  all.exifDescription = "exif";
  all.xpTitle = "xp";
  EXPECT_EQ(ChooseOwnCaption(all), "title");
  // The changes to `f` build up: a field knocked out in one step stays out in the next.
  CaptionFields f = all;
  f.xmpTitle = " ";
  EXPECT_EQ(ChooseOwnCaption(f), "description");
  f.xmpDescription.reset();
  EXPECT_EQ(ChooseOwnCaption(f), "iptc");
  f.iptcCaption = "SAMSUNG CAMERA PICTURES";
  EXPECT_EQ(ChooseOwnCaption(f), "exif");
  f.exifDescription = "PENTAX";
  // "PENTAX" alone is not among the fixed phrases; it is passed over because it equals the make.
  f.make = "PENTAX";
  EXPECT_EQ(ChooseOwnCaption(f), "xp");
  f.xpTitle = "";
  EXPECT_EQ(ChooseOwnCaption(f), "");
  EXPECT_EQ(ChooseOwnCaption(CaptionFields{}), "");
}

TEST(CaptionFields, TextThatIsNotUtf8IsReadAsWindows1252) {
  EXPECT_EQ(Utf8OrWindows1252("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(Utf8OrWindows1252("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(Utf8OrWindows1252("\x93quoted\x94 \x80"),
            "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC");
  // 0x81 has no character in Windows-1252.
  EXPECT_EQ(Utf8OrWindows1252("\x81"), "\xEF\xBF\xBD");
  EXPECT_EQ(ValidUtf8("ok\xFFok\xC3\xA9"), "ok\xEF\xBF\xBDok\xC3\xA9");
}

}  // namespace

}  // namespace kvref::imaging
