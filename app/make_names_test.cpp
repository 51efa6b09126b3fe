#include "app/make_names.h"

#include <gtest/gtest.h>

namespace kvref::app {

namespace {

TEST(MakeNames, TitleIsTheNameLessItsExtensionCutToFit) {
  const std::string a26(26, 'a');
  // 日 (two bytes in the Japanese set)
  const std::string kanji = "\xE6\x97\xA5";
  std::string kanji13;
  for (int i = 0; i < 13; ++i) kanji13 += kanji;
  struct Case {
    std::string name, title;
    bool warned;
    pdb::Charset charset = pdb::Charset::kWestern;
  } cases[] = {
      {"scene.heic", "scene", false},
      {"sunset.jpeg", "sunset", false},
      {"IMG_0042.JPG", "IMG_0042", false},
      {"a.b.jpg", "a.b", false},
      {"noextension", "noextension", false},
      {".jpg", ".jpg", false},
      {std::string(27, 'z') + ".jpg", std::string(27, 'z'), false},
      {std::string(28, 'z') + ".jpg", std::string(27, 'z'), true},
      // Counted as stored: an accented letter or the euro sign takes one
      // byte on the handheld.
      {a26 + "\xC3\xA9.jpg", a26 + "\xC3\xA9", false},
      {a26 + "\xE2\x82\xAC" + "x.png", a26 + "\xE2\x82\xAC", true},
      // A character the Western set lacks is stored as '?', one byte.
      {a26 + "\xCE\xA9.jpg", a26 + "\xCE\xA9", false},
      // A kanji takes two bytes in the Japanese set: the title is cut before
      // it, never inside it.
      {a26 + kanji + ".jpg", a26, true, pdb::Charset::kJapanese},
      {a26 + "\xEF\xBD\xB1.jpg", a26 + "\xEF\xBD\xB1", false,
       pdb::Charset::kJapanese},  // half-width ｱ
      {kanji13 + kanji + ".jpg", kanji13, true, pdb::Charset::kJapanese},
      {kanji13 + "a.jpg", kanji13 + "a", false, pdb::Charset::kJapanese},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlannedTitle planned = TitleOfPhoto(c.name, c.charset);
    EXPECT_EQ(planned.title, c.title);
    EXPECT_EQ(!planned.why.empty(), c.warned) << planned.why;
  }
}

TEST(MakeNames, PortableFileNamesAreTakenAsTheyAreEverywhere) {
  struct Case {
    std::string name, portable;
  } cases[] = {
      {"beach.pdb", "beach.pdb"},
      {"Caf\xC3\xA9 \xE6\x97\xA5.pdb", "Caf\xC3\xA9 \xE6\x97\xA5.pdb"},
      {"...pdb", "...pdb"},
      {"CONSOLE.pdb", "CONSOLE.pdb"},
      {"COM10.pdb", "COM10.pdb"},
      {"con_TN.pdb", "con_TN.pdb"},
      // Separators and what Windows refuses.
      {"../up.pdb", ".._up.pdb"},
      {"a\\b.pdb", "a_b.pdb"},
      {"a:b*c?d\"e<f>g|h.pdb", "a_b_c_d_e_f_g_h.pdb"},
      // Controls: C0, DEL, C1, and the bidirectional ones that would show
      // "gpj.pdb" as "bdp.jpg".
      {"a\nb\tc\x7F.pdb", "a_b_c_.pdb"},
      {"a\xC2\x85" "b.pdb", "a_b.pdb"},
      {"x\xE2\x80\xAEgpj.pdb", "x_gpj.pdb"},
      {"x\xE2\x81\xA6y\xE2\x81\xA9\xE2\x80\x8F.pdb", "x_y__.pdb"},
      // Bytes that are not UTF-8, each alone.
      {"a\xFF\xC3.pdb", "a__.pdb"},
      // Trailing dots and blanks, and what is left of nothing.
      {"name. . ", "name"},
      {"..", "_"},
      {".", "_"},
      {"", "_"},
      {" ", "_"},
      // Devices, with any extension and in any case.
      {"CON.pdb", "_CON.pdb"},
      {"nul", "_nul"},
      {"Aux .pdb", "_Aux .pdb"},
      {"com1.pdb", "_com1.pdb"},
      {"LPT9_TN.pdb", "LPT9_TN.pdb"},
      {"lpt\xC2\xB9.pdb", "_lpt\xC2\xB9.pdb"},
      {"prn.tar.gz", "_prn.tar.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PortableFileName(c.name), c.portable);
    // Already portable: stays so.
    EXPECT_EQ(PortableFileName(c.portable), c.portable);
  }
}

TEST(MakeNames, TitlesSharedInOneFolderAreNumbered) {
  const std::string x30(30, 'x'), x25(25, 'x');
  struct Case {
    const char* what;
    std::vector<TitleRequest> photos;
    std::vector<std::string> titles;
  } cases[] = {
      {"apart", {{"f", "a.jpg"}, {"f", "b.jpg"}, {"g", "a.jpg"}}, {"a", "b", "a"}},
      {"same title", {{"f", "a.jpg"}, {"f", "a.png"}}, {"a~1", "a~2"}},
      {"a number already taken",
       {{"f", "a.jpg"}, {"f", "a.png"}, {"f", "a~1.jpg"}},
       {"a~2", "a~3", "a~1"}},
      {"shortened alike",
       {{"f", x30 + "1.jpg"}, {"f", x30 + "2.jpg"}},
       {x25 + "~1", x25 + "~2"}},
      // Stored alike: "Z" for Ž, "??" for both Greek titles.
      {"stored alike",
       {{"f", "\xC5\xBD.jpg"}, {"f", "Z.jpg"}, {"f", "\xCE\xB1\xCE\xB2.jpg"}, {"f", "\xCE\xB3\xCE\xB4.jpg"}},
       {"\xC5\xBD~1", "Z~2", "\xCE\xB1\xCE\xB2~1", "\xCE\xB3\xCE\xB4~2"}},
      // x_TN's reference would be x's thumbnail database, in either order.
      {"a reference named as a thumbnail database",
       {{"f", "x.jpg"}, {"f", "x_TN.jpg"}, {"g", "x_TN.jpg"}},
       {"x", "x_TN~1", "x_TN"}},
      {"the same, listed first", {{"f", "x_TN.jpg"}, {"f", "x.jpg"}}, {"x_TN~1", "x"}},
      {"and twice over",
       {{"f", "x.jpg"}, {"f", "x_TN.jpg"}, {"f", "x_TN_TN.jpg"}},
       {"x", "x_TN~1", "x_TN_TN~1"}},
      // A number whose thumbnail database another photograph's reference
      // would take is passed over.
      {"a number's thumbnail database taken",
       {{"f", "a.jpg"}, {"f", "a.png"}, {"f", "a~1_TN.jpg"}},
       {"a~2", "a~3", "a~1_TN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<PlannedTitle> planned = PlanTitles(c.photos, pdb::Charset::kWestern);
    ASSERT_EQ(planned.size(), c.titles.size());
    for (size_t i = 0; i < planned.size(); ++i) {
      EXPECT_EQ(planned[i].title, c.titles[i]);
      EXPECT_LE(planned[i].title.size(), kMaxTitleBytes);
      EXPECT_EQ(planned[i].why.empty(), planned[i].title + ".jpg" == c.photos[i].name);
    }
  }
}

// Without thumbnail databases only the references' names can meet.
TEST(MakeNames, WithoutThumbnailsOnlyReferencesMeet) {
  const std::vector<PlannedTitle> planned =
      PlanTitles({{"f", "x.jpg"}, {"f", "x_TN.jpg"}, {"f", "y.jpg"}, {"f", "y.png"}},
                 pdb::Charset::kWestern, false);
  std::vector<std::string> titles;
  for (const PlannedTitle& p : planned) titles.push_back(p.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"x", "x_TN", "y~1", "y~2"}));
}

}  // namespace

}  // namespace kvref::app
