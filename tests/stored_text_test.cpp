// Text typed in the dialogue or given to make reaches the databases in the
// handheld's own character set; file names on disk stay as the file system
// has them.
#include <gtest/gtest.h>

#include "tests/helpers/bmp_maker.h"
#include "tests/helpers/pdb_reader.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Padded(const std::string& text, size_t field) {
  return text + std::string(field - text.size(), '\0');
}

const std::string kEAcute = "\xC3\xA9";

TEST(DialogueText, CaptionsAndTitlesAreStoredInTheHandheldsSet) {
  struct Case {
    const char* label;
    std::string photo;    // the file name typed, as on disk
    std::string caption;  // as typed
    std::string title;    // as stored
    std::string stored;   // the caption as stored
    std::string warning;  // part of the one warning line, or "" for none
  } cases[] = {
      {"ASCII unchanged", "beach.jpg", "Beach at noon", "beach", "Beach at noon", ""},
      {"accented letters", "caf\xC3\xA9.jpg", "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e",
       "caf\xE9", "Caf\xE9 cr\xE8me br\xFBl\xE9" "e", ""},
      {"euro sign and sharp s", "D\xC3\xBCsseldorf.jpg", "Stra\xC3\x9F" "e 5 \xE2\x82\xAC",
       "D\xFCsseldorf", "Stra\xDF" "e 5 \x80", ""},
      {"typographic quotes and dashes", "q.jpg",
       "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x93 \xE2\x80\x94", "q",
       "\x93Hi\x94 \x91x\x92 \x96 \x97", ""},
      {"31 two-byte letters fit", "a.jpg", Repeat(kEAcute, 31), "a", std::string(31, '\xE9'), ""},
      {"not UTF-8: as typed", "l.jpg", "caf\xE9", "l", "caf\xE9", ""},
      {"a character the handheld lacks: '?', warned", "g.jpg",
       "Caf\xC3\xA9 \xCE\xA9mega", "g", "Caf\xE9 ?mega",
       "the caption 'Caf\xC3\xA9 \xCE\xA9mega' holds '\xCE\xA9' (U+03A9), which the handheld's"
       " Western character set lacks: it is stored as '?'"},
      {"a title the handheld lacks: '?', warned", "\xCE\xB1.jpg", "cap", "?", "cap",
       "the title '\xCE\xB1' holds '\xCE\xB1' (U+03B1)"},
      {"letters without their accents, one warning", "z.jpg",
       "\xC5\xBDilina, \xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x80\xBA", "z", "Zilina, L\xF3" "dz >",
       "the caption '\xC5\xBDilina, \xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x80\xBA' holds '\xC5\xBD' (U+017D),"
       " which the handheld's Western character set lacks: it is stored as 'Z'"},
      {"card suits", "s.jpg", "\xE2\x99\xA3 club", "s", "\x8E club", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir / c.photo, std::string("\xFF\xD8\xFF\xE0", 4) + "photo");
    WriteFileBytes(dir / "t.bmp", MakeBmp32(80, 60, [](int, int) { return 0x336699u; }));
    const RunResult r = RunKvref(dir.path(), c.photo + "\nt.bmp\n" + c.caption + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string fileTitle = c.photo.substr(0, c.photo.size() - 4);
    // Files on disk and the messages naming them keep the typed name.
    EXPECT_NE(r.out.find(">>> File " + fileTitle + "_TN.pdb has generated.\n"), std::string::npos)
        << r.out;
    if (c.warning.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("kvref: warning: " + c.warning, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(r.err.find(", which the handheld's Western character set lacks: it is stored as '"),
                std::string::npos)
          << r.err;
    }
    const ParsedPdb reference = ParsePdb(ReadFileBytes(dir / (fileTitle + ".pdb")));
    EXPECT_EQ(reference.name, c.title);
    const ParsedPdb tn = ParsePdb(ReadFileBytes(dir / (fileTitle + "_TN.pdb")));
    EXPECT_EQ(tn.name, c.title + "_TN.");
    ASSERT_EQ(tn.records.size(), 3u);
    EXPECT_EQ(tn.records[1].bytes.substr(36), Padded(c.stored, 120));
    EXPECT_EQ(tn.records[2].bytes.substr(96), Padded(c.title, 32));
  }
}

// The limits count the bytes stored: a name of 27 accented letters fits the
// database name, where its UTF-8 (54 bytes) would not; 32 do not fit the
// caption.
TEST(DialogueText, LimitsCountStoredBytes) {
  TempDir dir;
  const std::string photo = Repeat(kEAcute, 27) + ".jpg";
  WriteFileBytes(dir / photo, std::string("\xFF\xD8\xFF\xE0", 4) + "photo");
  WriteFileBytes(dir / "t.bmp", MakeBmp32(80, 60, [](int, int) { return 0x336699u; }));
  RunResult r = RunKvref(dir.path(), photo + "\nt.bmp\n" + Repeat(kEAcute, 32) + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kvref: the caption takes 32 bytes on the handheld; it may be at most 31; no thumbnail "
            "database was made\n");
  EXPECT_EQ(ParsePdb(ReadFileBytes(dir / (Repeat(kEAcute, 27) + ".pdb"))).name,
            std::string(27, '\xE9'));
  EXPECT_FALSE(PathExists(dir / (Repeat(kEAcute, 27) + "_TN.pdb")));

  // One more letter makes the path longer than 31 bytes: the title is its
  // file name's, shortened by whole letters with a warning.
  const std::string longer = Repeat(kEAcute, 28) + ".jpg";
  WriteFileBytes(dir / longer, std::string("\xFF\xD8\xFF\xE0", 4) + "other");
  r = RunKvref(dir.path(), longer + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("gives the databases the title '" + Repeat(kEAcute, 27) + "'"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ParsePdb(ReadFileBytes(dir / (Repeat(kEAcute, 27) + ".pdb"))).records.at(0).bytes.substr(8),
            std::string("\xFF\xD8\xFF\xE0", 4) + "other");
}

// make stores text by the dialogue's rule: the same bytes for the same
// answers, a caption given once warned about once, limits on stored bytes.
TEST(MakeText, StoredAsTheDialogueStoresIt) {
  const std::string photo = std::string("\xFF\xD8\xFF\xE0", 4) + "photo";
  const std::string name = "D\xC3\xBCsseldorf";  // Düsseldorf
  TempDir dialogue, batch;
  for (const TempDir* d : {&dialogue, &batch}) {
    WriteFileBytes(*d / (name + ".jpg"), photo);
    WriteFileBytes(*d / "t.bmp", MakeBmp32(80, 60, [](int, int) { return 0x336699u; }));
  }
  const std::string caption = "Caf\xC3\xA9 \xE2\x82\xAC";
  RunResult r = RunKvref(dialogue.path(), name + ".jpg\nt.bmp\n" + caption + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunMake(batch, {"-q", "-t", "t.bmp", "-c", caption, name + ".jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& file : {name + ".pdb", name + "_TN.pdb"})
    EXPECT_TRUE(ReadFileBytes(dialogue / file) == ReadFileBytes(batch / file)) << file;
  EXPECT_EQ(ParsePdb(ReadFileBytes(batch / (name + "_TN.pdb"))).name, "D\xFCsseldorf_TN.");

  // Each run below makes the databases again.
  // The default caption is the file name, converted too.
  r = RunMake(batch, {"-q", "--force", "-t", "t.bmp", name + ".jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ParsePdb(ReadFileBytes(batch / (name + "_TN.pdb"))).records.at(1).bytes.substr(36),
            Padded("D\xFCsseldorf", 120));

  // A caption the handheld cannot show: stored as '?', one warning for
  // the run however many photographs take it.
  WriteFileBytes(batch / "two.jpg", photo);
  r = RunMake(batch, {"-q", "--force", "-t", "t.bmp", "-c", "\xCE\xA9", name + ".jpg", "two.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("kvref: warning: the caption '\xCE\xA9' holds '\xCE\xA9' (U+03A9)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ParsePdb(ReadFileBytes(batch / "two_TN.pdb")).records.at(1).bytes.substr(36),
            Padded("?", 120));

  // 31 accented letters fit the caption; 32 are refused before any work.
  r = RunMake(batch, {"-q", "--force", "-t", "t.bmp", "-c", Repeat(kEAcute, 31), "two.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunMake(batch, {"-q", "-t", "t.bmp", "-c", Repeat(kEAcute, 32), "two.jpg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("kvref: the caption takes 32 bytes on the handheld; it may be at most 31\n", 0),
            0u)
      << r.err;
}

const std::string kKanji = "\xE6\x97\xA5";  // 日, 0x93 0xFA in the Japanese set

RunResult RunWith(const TempDir& dir, const std::vector<std::string>& args, const std::string& input,
                  const std::vector<std::pair<std::string, std::string>>& environment) {
  RunOptions options;
  options.args = args;
  options.closeStdin = input.empty();
  options.environment = environment;
  return RunKvref(dir.path(), input, options);
}

// The Japanese set is chosen by --charset, by KVREF_CHARSET (the dialogue's
// only way besides the system's) and by the locale; each gives the same
// Shift_JIS bytes for the dialogue and for make.
// Whether a run's set comes from the locale: no --charset, no KVREF_CHARSET.
bool ByLocale(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& environment) {
  for (const std::string& a : args)
    if (a.rfind("--charset", 0) == 0) return false;
  for (const auto& e : environment)
    if (e.first == "KVREF_CHARSET") return false;
  return true;
}

TEST(JapaneseText, ChosenByOptionEnvironmentAndLocale) {
  const std::string photo = std::string("\xFF\xD8\xFF\xE0", 4) + "photo";
  const std::string name = "\xE5\xAF\x8C\xE5\xA3\xAB";  // 富士
  const std::string stored = "\x95\x78\x8E\x6D";
  const std::string caption = Repeat(kKanji, 15);  // 30 bytes: fits
  struct Case {
    const char* label;
    std::vector<std::string> args;  // empty: the dialogue
    std::vector<std::pair<std::string, std::string>> environment;
  } cases[] = {
      {"make --charset", {"make", "-q", "--charset", "japanese", "-t", "t.bmp", "-c", caption, name + ".jpg"}, {}},
      {"make, KVREF_CHARSET", {"make", "-q", "-t", "t.bmp", "-c", caption, name + ".jpg"},
       {{"KVREF_CHARSET", "japanese"}}},
      {"make, LANG", {"make", "-q", "-t", "t.bmp", "-c", caption, name + ".jpg"}, {{"LANG", "ja_JP.UTF-8"}}},
      {"make, --charset over the locale",
       {"make", "-q", "--charset=japanese", "-t", "t.bmp", "-c", caption, name + ".jpg"},
       {{"LC_ALL", "C"}, {"KVREF_CHARSET", "western"}}},
      {"dialogue, KVREF_CHARSET", {}, {{"KVREF_CHARSET", "japanese"}}},
      {"dialogue, LC_CTYPE", {}, {{"LC_CTYPE", "ja_JP.eucJP"}, {"LANG", "en_GB.UTF-8"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Windows takes the system's set from its code page, not the locale's
    // variables.
    if (OnWindows() && ByLocale(c.args, c.environment)) continue;
    TempDir dir;
    WriteFileBytes(dir / (name + ".jpg"), photo);
    WriteFileBytes(dir / "t.bmp", MakeBmp32(80, 60, [](int, int) { return 0x336699u; }));
    const RunResult r =
        RunWith(dir, c.args, c.args.empty() ? name + ".jpg\nt.bmp\n" + caption + "\n" : "", c.environment);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Files on disk keep their UTF-8 names.
    EXPECT_EQ(ParsePdb(ReadFileBytes(dir / (name + ".pdb"))).name, stored);
    const ParsedPdb tn = ParsePdb(ReadFileBytes(dir / (name + "_TN.pdb")));
    EXPECT_EQ(tn.name, stored + "_TN.");
    ASSERT_EQ(tn.records.size(), 3u);
    EXPECT_EQ(tn.records[1].bytes.substr(36), Padded(Repeat("\x93\xFA", 15), 120));
    EXPECT_EQ(tn.records[2].bytes.substr(96), Padded(stored, 32));
  }
}

// Limits count Shift_JIS bytes: 15 kanji fit a caption, 16 do not; a
// title is cut before a kanji that does not fit, never inside it;
// half-width katakana take one byte; a letter the set lacks loses its
// accent with one warning.
TEST(JapaneseText, LimitsCountStoredBytes) {
  const std::string photo = std::string("\xFF\xD8\xFF\xE0", 4) + "photo";
  const std::vector<std::pair<std::string, std::string>> japanese = {{"KVREF_CHARSET", "japanese"}};
  TempDir dir;
  WriteFileBytes(dir / "a.jpg", photo);
  WriteFileBytes(dir / "t.bmp", MakeBmp32(80, 60, [](int, int) { return 0x336699u; }));

  RunResult r = RunWith(dir, {}, "a.jpg\nt.bmp\n" + Repeat(kKanji, 16) + "\n", japanese);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kvref: the caption takes 32 bytes on the handheld; it may be at most 31; no thumbnail "
            "database was made\n");
  r = RunWith(dir, {"make", "-c", Repeat(kKanji, 16), "a.jpg"}, "", japanese);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("kvref: the caption takes 32 bytes on the handheld; it may be at most 31\n", 0), 0u)
      << r.err;

  // 26 bytes, then a kanji that would take the title to 28.
  const std::string longName = std::string(26, 'k') + kKanji + "z";
  WriteFileBytes(dir / (longName + ".jpg"), photo);
  r = RunWith(dir, {"make", "-q", "-t", "t.bmp", "-c",
                    "\xEF\xBD\xB1\xEF\xBE\x9D caf\xC3\xA9", longName + ".jpg"},
              "", japanese);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("gives the databases the title '" + std::string(26, 'k') + "'"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("kvref: warning: the caption '\xEF\xBD\xB1\xEF\xBE\x9D caf\xC3\xA9' holds "
                       "'\xC3\xA9' (U+00E9), which the handheld's Japanese character set lacks: it is "
                       "stored as 'e'\n"),
            std::string::npos)
      << r.err;
  const ParsedPdb tn = ParsePdb(ReadFileBytes(dir / (std::string(26, 'k') + "_TN.pdb")));
  ASSERT_EQ(tn.records.size(), 3u);
  EXPECT_EQ(tn.records[1].bytes.substr(36), Padded("\xB1\xDD cafe", 120));

  // An unknown set is a usage error, from the option or the environment.
  r = RunWith(dir, {"make", "--charset", "sjis", "a.jpg"}, "", {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("kvref: --charset takes western or japanese, not 'sjis'\n", 0), 0u) << r.err;
  r = RunWith(dir, {}, "a.jpg\n", {{"KVREF_CHARSET", "klingon"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("kvref: KVREF_CHARSET takes western or japanese, not 'klingon'\n", 0), 0u)
      << r.err;
  EXPECT_EQ(r.out, "");
}

// show reads the text back in the set chosen the same way.
TEST(JapaneseText, ShowDecodesByTheSameRule) {
  const std::string photo = std::string("\xFF\xD8\xFF\xE0", 4) + "photo";
  TempDir dir;
  WriteFileBytes(dir / "a.jpg", photo);
  WriteFileBytes(dir / "t.bmp", MakeBmp32(80, 60, [](int, int) { return 0x336699u; }));
  RunResult r = RunWith(dir, {"make", "-q", "--charset", "japanese", "-t", "t.bmp", "-c", kKanji, "a.jpg"},
                        "", {});
  ASSERT_EQ(r.status, 0) << r.err;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string caption;
  } cases[] = {
      {{"show", "--no-picture", "a_TN.pdb"}, {{"LANG", "ja_JP.UTF-8"}}, "'" + kKanji + "'"},
      {{"show", "--no-picture", "--charset", "japanese", "a_TN.pdb"}, {}, "'" + kKanji + "'"},
      {{"show", "--no-picture", "a_TN.pdb"}, {}, "'\xE2\x80\x9C\xC3\xBA'"},  // as Western: “ú
  };
  for (const Case& c : cases) {
    if (OnWindows() && ByLocale(c.args, c.environment)) continue;
    r = RunWith(dir, c.args, "", c.environment);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  caption:    " + c.caption + "\n"), std::string::npos) << r.out;
  }
  r = RunWith(dir, {"show", "--json", "a_TN.pdb"}, "", {{"KVREF_CHARSET", "japanese"}});
  EXPECT_NE(r.out.find("\"caption\": \"" + kKanji + "\",\n      \"caption_hex\": \"93fa\""),
            std::string::npos)
      << r.out;
}

}  // namespace

}  // namespace kvref
