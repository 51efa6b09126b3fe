// Runs the built program through whole dialogues and checks the transcript,
// the exit status and the files left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/helpers/bmp_maker.h"
#include "tests/helpers/dialogue_transcript.h"
#include "tests/helpers/pdb_reader.h"
#include "tests/helpers/png_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {


// `title` is the text as printed. For names with control characters, or for long paths, it differs
// from the title stored in the databases.
std::string FullTranscript(const std::string& title) {
  return kBanner + kPhotoPrompt + ">>> File " + title + ".pdb has generated.\n \n" + kBitmapPrompt +
         kCaptionPrompt + ">>> File " + title + "_TN.pdb has generated.\n";
}

// Reads n bytes, at most 4, as a big-endian number: 26 98 gives 9880. The cast keeps bytes from
// 0x80 up from being sign-extended, and at() throws past the end instead of reading on.
uint32_t Be(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
  return v;
}

// The reference database a photograph must give, built here independently.
std::string ExpectedReference(const std::string& title, const std::string& photo) {
  // The last block is the remainder, even when that is empty, so a size that divides evenly still
  // gets one more record. 10000 bytes give 2 + 1 = 3 records holding 4096, 4096 and 1808 bytes.
  const uint32_t n = static_cast<uint32_t>(photo.size() / 4096 + 1);
  std::string db = title;
  // The name field has 32 bytes. Titles here are at most 27 bytes long, so resize adds zeros and
  // does not cut.
  db.resize(32, '\0');
  db += std::string("\x01\xC8", 2) + std::string(26, '\0') + "rwdtSaRf" + std::string(8, '\0');
  db += static_cast<char>(n >> 8);
  db += static_cast<char>(n & 0xFF);
  auto be32 = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) db += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (uint32_t i = 0; i < n; ++i) {
    // The header takes 78 bytes, the entries 8 each and the gap 2, and every record before the
    // last is 8 + 4096 = 4104 bytes long. Three records start at 104, 4208 and 8312.
    be32(80 + 8 * n + 4104 * i);
    be32(0x40000001 + i);
  }
  db += std::string(2, '\0');
  for (uint32_t i = 0; i < n; ++i) {
    // Zero when the size is a multiple of 4096. substr below then starts exactly at the end, which
    // is allowed and gives an empty string.
    const uint32_t len = i + 1 < n ? 4096 : static_cast<uint32_t>(photo.size() % 4096);
    db += "DBLK";
    be32(len);
    db += photo.substr(4096 * static_cast<size_t>(i), len);
  }
  return db;
}

// Red follows x and green follows y, so exchanged axes or a picture upside down change the pixels.
// The largest values, 79 * 3 = 237 and 59 * 4 = 236, stay within a byte.
uint32_t Colour(int x, int y) { return static_cast<uint32_t>((x * 3) << 16 | (y * 4) << 8 | 0x40); }

// A new object is made for each test, so each starts with a folder of its own holding a photograph
// and a ready-made 80 x 60 bitmap. Tests that loop over cases often make another TempDir named
// `dir`; the helpers here keep working on `dir_`.
class Dialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only its first bytes are looked at; they say JPEG.
    photo_ = std::string("\xFF\xD8\xFF\xE0", 4) + PseudoRandomBytes(9996, 42);
    WriteFileBytes(dir_ / "photo.jpg", photo_);
    WriteFileBytes(dir_ / "thumb.bmp", MakeBmp32(80, 60, Colour));
  }
  // The whole input is handed over at once. A run that stops early just leaves the later answers
  // unread.
  RunResult Run(const std::string& input, const RunOptions& options = {}) {
    return RunKvref(dir_.path(), input, options);
  }
  // What a failed run must look like: status 1, the exact transcript up to the point of failure,
  // and a single line on standard error that begins with \"kvref: \". The transcript therefore
  // also shows at which question the run stopped.
  void ExpectFailure(const RunResult& r, const std::string& out, const std::string& messagePart) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err.rfind("kvref: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(messagePart), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  TempDir dir_;
  std::string photo_;
};

TEST_F(Dialogue, CompleteRunWithReadyMadeBitmap) {
  // Put there before the run, to show below that a completed dialogue clears this name away.
  // EarlyEnds shows that a run which stops early does not.
  WriteFileBytes(dir_ / "KVREF_TN.bmp", "stale temporary bitmap");
  RunResult r = Run("photo.jpg\nthumb.bmp\nMy caption\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, FullTranscript("photo"));
  EXPECT_TRUE(ReadFileBytes(dir_ / "photo.pdb") == ExpectedReference("photo", photo_));
  const std::string tn = ReadFileBytes(dir_ / "photo_TN.pdb");
  // Fatal, because the reads below use fixed offsets into the file and would throw on a shorter
  // one.
  ASSERT_EQ(tn.size(), 10008u);
  EXPECT_EQ(tn.substr(0, 32), "photo_TN." + std::string(23, '\0'));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      ASSERT_EQ(Be(tn, 124 + 2 * (y * 80 + x), 2), Rgb565Of(Colour(x, y))) << x << "," << y;
  // Ten characters and the zero that follows them.
  EXPECT_EQ(tn.substr(9760, 11), std::string("My caption\0", 11));
  EXPECT_EQ(tn.substr(9976, 32), "photo" + std::string(27, '\0'));
  // The temporary bitmap is removed even though this run did not make it.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"photo.jpg", "photo.pdb", "photo_TN.pdb", "thumb.bmp"}));
}

// Stopping at one of the first two questions is no failure: the status is 0 and standard error
// stays empty. What was finished by then remains, so after the first answer photo.pdb is there.
TEST_F(Dialogue, EarlyEnds) {
  struct Case {
    const char* label;
    std::string input;
    bool closeStdin;
    std::string out;
    std::vector<std::string> files;
  } cases[] = {
      {"end of input at first prompt", "", true, kBanner + kPhotoPrompt, {}},
      {"empty first answer", "\n", false, kBanner + kPhotoPrompt, {}},
      {"empty first answer CRLF", "\r\n", false, kBanner + kPhotoPrompt, {}},
      {"empty second answer", "photo.jpg\n\n", false,
       kBanner + kPhotoPrompt + ">>> File photo.pdb has generated.\n \n" + kBitmapPrompt, {"photo.pdb"}},
      {"end of input at second prompt", "photo.jpg\n", false,
       kBanner + kPhotoPrompt + ">>> File photo.pdb has generated.\n \n" + kBitmapPrompt, {"photo.pdb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder per case, so that photo.pdb from one case cannot be taken for the work of
    // another.
    TempDir dir;
    WriteFileBytes(dir / "photo.jpg", photo_);
    WriteFileBytes(dir / "KVREF_TN.bmp", "left alone");
    RunOptions options;
    options.closeStdin = c.closeStdin;
    RunResult r = RunKvref(dir.path(), c.input, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = c.files;
    expected.push_back("KVREF_TN.bmp");
    expected.push_back("photo.jpg");
    // The names are sorted to match the order of the listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.List(), expected);
    EXPECT_EQ(ReadFileBytes(dir / "KVREF_TN.bmp"), "left alone");
  }
}

TEST_F(Dialogue, AnswersKeepEveryByteButTheLineEnd) {
  // Carriage returns before the line feed go; blanks stay; the last answer
  // may end at the end of input without a line feed.
  WriteFileBytes(dir_ / " sp.jpg", photo_);
  // The blanks at the start of the path, and at both ends of the caption, belong to the answers.
  // The caption is 10 bytes long, tab included, and is compared with the zero after it.
  RunResult r = Run(" sp.jpg\r\nthumb.bmp\r\n cap\ttion ");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, FullTranscript(" sp"));
  const std::string tn = ReadFileBytes(dir_ / " sp_TN.pdb");
  EXPECT_EQ(tn.substr(9760, 11), std::string(" cap\ttion \0", 11));
}

// The last four bytes go, whatever they are: \"photo.jpeg\" leaves \"photo.\" with its dot, and
// \"abcd\" leaves nothing, which gives the files \".pdb\" and \"_TN.pdb\". The longest title, 27
// bytes, makes the inner name 27 + 4 = 31 bytes and leaves one zero in the 32-byte field.
TEST_F(Dialogue, TitleIsThePathLessFourBytes) {
  struct Case {
    std::string path;
    std::string title;
  } cases[] = {
      {"photo.jpeg", "photo."},
      {"pics/a.jpg", "pics/a"},
      {".jpg", ""},
      {"abcd", ""},
      {std::string(27, 'n') + ".jpg", std::string(27, 'n')},  // the longest: 31 bytes
      {std::string(25, 'm') + ".jpg", std::string(25, 'm')},  // 29 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir dir;
    // Made for all the cases, though only \"pics/a.jpg\" needs it. Its title keeps the folder, so
    // the databases are written there too.
    MakeFolder(dir / "pics");
    WriteFileBytes(dir / c.path, photo_);
    WriteFileBytes(dir / "t.bmp", MakeBmp32(80, 60, Colour));
    RunResult r = RunKvref(dir.path(), c.path + "\nt.bmp\ncap\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, FullTranscript(c.title));
    EXPECT_TRUE(ReadFileBytes(dir / (c.title + ".pdb")) == ExpectedReference(c.title, photo_));
    ParsedPdb tn = ParsePdb(ReadFileBytes(dir / (c.title + "_TN.pdb")));
    EXPECT_EQ(tn.name, c.title + "_TN.");
    ASSERT_EQ(tn.records.size(), 3u);
    // In the third record the title field starts at byte 96 and is 32 bytes long; the rest of it
    // must be zeros.
    EXPECT_EQ(tn.records[2].bytes.substr(96), c.title + std::string(32 - c.title.size(), '\0'));
  }
}

// An answer is read up to a limit: a longer one is refused like any other
// refused answer, however long it goes on.
TEST_F(Dialogue, RefusesAnswersLongerThanTheLimit) {
  const std::string afterReference =
      kBanner + kPhotoPrompt + ">>> File photo.pdb has generated.\n \n" + kBitmapPrompt;
  struct Case {
    const char* what;
    std::string input;
    std::string out;
    std::string message;
    std::vector<std::string> files;
  } cases[] = {
      // At the limit the answer is taken, and tried as a path.
      {"first, at the limit", [] {
         // Stops at exactly 4090 bytes. With \"xx.jpg\" the answer has 4096, the most that is
         // accepted, and the carriage return and line feed do not count towards it. The error
         // about opening the file shows that the length was accepted.
         std::string path;
         while (path.size() < 4090) path += "a/";
         return path + "xx.jpg\r\n";
       }(),
       kBanner + kPhotoPrompt, "cannot open the photograph", {}},
      {"first, a byte more", std::string(4097, 'y') + "\n", kBanner + kPhotoPrompt,
       "the answer is longer than the 4096 bytes an answer may take", {}},
      {"first, a line without end", std::string(3 << 20, '\0'), kBanner + kPhotoPrompt,
       "the answer is longer than the 4096 bytes an answer may take", {}},
      {"second", "photo.jpg\n" + std::string(5000, 'b') + "\nc\n", afterReference,
       "the answer is longer than the 4096 bytes an answer may take", {"photo.pdb"}},
      {"caption", "photo.jpg\nthumb.bmp\n" + std::string(4097, 'c'), afterReference + kCaptionPrompt,
       "the answer is longer than the 4096 bytes an answer may take", {"photo.pdb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir / "photo.jpg", photo_);
    WriteFileBytes(dir / "thumb.bmp", MakeBmp32(80, 60, Colour));
    const RunResult r = RunKvref(dir.path(), c.input);
    ExpectFailure(r, c.out, c.message);
    // The two inputs are there in every case; a case adds the reference if the run got past the
    // first question.
    std::vector<std::string> files = {"photo.jpg", "thumb.bmp"};
    files.insert(files.end(), c.files.begin(), c.files.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(dir.List(), files);
  }
}

// A typed name is printed as typed, but its control characters escaped:
// they would drive the terminal.
TEST_F(Dialogue, ReportsEscapeTheTypedNamesControls) {
  if (OnWindows()) GTEST_SKIP() << "no control characters in Windows file names";
  // Holds an escape sequence that sets a window title and one that clears the screen. With
  // \".jpg\" it is 14 bytes long, short enough for the title to be the path less four bytes.
  const std::string name = "\x1b]0;x\x07\x1b[2J";
  WriteFileBytes(dir_ / (name + ".jpg"), photo_);
  const RunResult r = Run(name + ".jpg\nthumb.bmp\ncap\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the printed name is escaped. The check below finds the database under the raw bytes, as
  // typed.
  EXPECT_EQ(r.out, FullTranscript("\\x1B]0;x\\x07\\x1B[2J"));
  EXPECT_TRUE(PathExists(dir_ / (name + "_TN.pdb")));
}

TEST_F(Dialogue, RefusesPathsThatCannotNameTheDatabases) {
  // Three bytes leave no title once four are taken off. The run ends at this question and the
  // other two answers go unused.
  RunResult r = Run("a.j\nthumb.bmp\ncap\n");
  ExpectFailure(r, kBanner + kPhotoPrompt, "at least 4 bytes");
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"photo.jpg", "thumb.bmp"}));
}

// A path longer than 31 bytes (as dragging a file onto a terminal types
// it) names the databases by its file name, beside the photograph.
TEST_F(Dialogue, LongPathNamesTheDatabasesByTheFileName) {
  const std::string folder = "Pictures-of-the-summer-holiday";  // 30 bytes
  // Three bytes more than a title may have: 27 are kept, so that \"_TN.\" still fits within 31.
  const std::string longName = std::string(30, 'n');
  struct Case {
    std::string name;   // in `folder`
    std::string title;   // the databases' file names
    std::string stored;  // the title inside, in the handheld's character set
    bool warned;         // the title was shortened
  } cases[] = {
      {"IMG_1500.jpg", "IMG_1500", "IMG_1500", false},
      {"photo.jpeg", "photo", "photo", false},
      {"no-extension", "no-extension", "no-extension", false},
      {longName + ".jpg", std::string(27, 'n'), std::string(27, 'n'), true},
      // 27 bytes on the handheld, cut before a character that would not fit
      {"caf\xC3\xA9-" + std::string(22, 'x') + "\xC3\xA9.jpg", "caf\xC3\xA9-" + std::string(22, 'x'),
       "caf\xE9-" + std::string(22, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeFolder(dir / folder);
    WriteFileBytes(dir / (folder + "/" + c.name), photo_);
    WriteFileBytes(dir / "t.bmp", MakeBmp32(80, 60, Colour));
    // The quotes around the path and the blank after it are not part of the name and must be taken
    // off before the file is opened.
    const std::string path = "'" + (dir / folder) + "/" + c.name + "' ";  // as dragged
    RunResult r = RunKvref(dir.path(), path + "\nt.bmp\ncap\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The printed name keeps the folder, while the title stored inside is the file name alone.
    EXPECT_EQ(r.out, FullTranscript(dir / folder + "/" + c.title));
    EXPECT_EQ(r.err.empty(), !c.warned) << r.err;
    if (c.warned) {
      EXPECT_EQ(r.err.rfind("kvref: warning: ", 0), 0u) << r.err;
      // The warning gives the shortened title in its UTF-8 form, not in the handheld's character
      // set.
      EXPECT_NE(r.err.find("title '" + c.title + "'"), std::string::npos) << r.err;
    }
    // The file name keeps the accented letter as two bytes, the title inside has it as the single
    // byte E9. The limit counts the latter: 3 + 1 + 1 + 22 = 27, although the file's title is 28
    // bytes long.
    EXPECT_TRUE(ReadFileBytes(dir / (folder + "/" + c.title + ".pdb")) ==
                ExpectedReference(c.stored, photo_));
    ParsedPdb tn = ParsePdb(ReadFileBytes(dir / (folder + "/" + c.title + "_TN.pdb")));
    EXPECT_EQ(tn.name, c.stored + "_TN.");
    // The databases lie beside the photograph, so nothing new may appear in the folder the program
    // runs in.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{folder, "t.bmp"}));
  }
}

TEST_F(Dialogue, PhotographErrorsWriteNothing) {
  MakeFolder(dir_ / "fold.jpg");
  // Its title is \"x\", so the reference would be written to x.pdb, over the photograph being
  // read. That has to be refused before anything is written.
  WriteFileBytes(dir_ / "x.pdb", "a photograph named .pdb");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"none.jpg", "No such file or directory"},
      {"fold.jpg", "folder"},
      {"x.pdb", "photograph itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RunResult r = Run(c.path + "\nthumb.bmp\ncap\n");
    ExpectFailure(r, kBanner + kPhotoPrompt, c.message);
    EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
    // The cases share one folder, so a file left by one of them would also fail those after it.
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"fold.jpg", "photo.jpg", "thumb.bmp", "x.pdb"}));
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "x.pdb"), "a photograph named .pdb");
}

TEST_F(Dialogue, RefusesPhotographTooLargeForTheRecordCount) {
  // A sparse file: only its size matters.
  for (off_t size : {off_t{32767} * 4096, off_t{32767} * 4096 - 1}) {
    // 32767 * 4096 bytes would need 32767 + 1 = 32768 records and is refused. One byte less needs
    // 32767, the largest number accepted.
    SCOPED_TRACE(size);
    TempDir dir;
    WriteFileBytes(dir / "big.jpg", "");
    ASSERT_TRUE(SetFileSize(dir / "big.jpg", static_cast<uint64_t>(size)));
    // The empty second answer ends the dialogue, so the large file is packed but no thumbnail is
    // asked of it.
    RunResult r = RunKvref(dir.path(), "big.jpg\n\n");
    if (size >= off_t{32767} * 4096) {
      ExpectFailure(r, kBanner + kPhotoPrompt, "too large");
      EXPECT_EQ(dir.List(), std::vector<std::string>{"big.jpg"});
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      struct stat st;
      // Fatal, because `st` holds nothing to compare if the call fails.
      ASSERT_EQ(stat((dir / "big.pdb").c_str(), &st), 0);
      // 80 bytes for the header and gap, then 16 for each record: 8 for its entry and 8 for the
      // \"DBLK\" and length in front of its data.
      EXPECT_EQ(st.st_size, 80 + 16 * 32767 + size);
    }
  }
}

// The reference is written straight after the first answer, before the caption is asked for, so it
// stays when the caption is refused. The second run takes place in the same folder and may replace
// it.
TEST_F(Dialogue, CaptionTooLongKeepsOnlyTheReference) {
  RunResult r = Run("photo.jpg\nthumb.bmp\n" + std::string(32, 'c') + "\n");
  ExpectFailure(r, kBanner + kPhotoPrompt + ">>> File photo.pdb has generated.\n \n" + kBitmapPrompt +
                       kCaptionPrompt,
                "at most 31");
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"photo.jpg", "photo.pdb", "thumb.bmp"}));
  // 31 bytes is fine.
  r = Run("photo.jpg\nthumb.bmp\n" + std::string(31, 'c') + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Dialogue, BadBitmapsMakeNoThumbnailDatabase) {
  WriteFileBytes(dir_ / "empty.bmp", "");
  WriteFileBytes(dir_ / "tall.bmp", MakeBmp32(60, 80, Colour));
  // A header that claims 2 to the power 30 pixels a side, far more than could be held in memory;
  // it must be refused on the claimed size.
  WriteFileBytes(dir_ / "huge.bmp", PatchedHeader(1 << 30, 1 << 30));
  WriteFileBytes(dir_ / "rle.bmp", WithCompression(1));
  MakeFolder(dir_ / "dir.bmp");
  // An earlier result under the output's name. It has to survive each failed run with its contents
  // unchanged.
  WriteFileBytes(dir_ / "photo_TN.pdb", "earlier thumbnail database");
  struct Case {
    std::string bitmap;
    std::string message;
  } cases[] = {
      {"missing.bmp", "No such file or directory"}, {"empty.bmp", "empty"},
      {"tall.bmp", "60 x 80"},                      {"huge.bmp", "more than this program reads"},
      {"rle.bmp", "run-length"},                    {"dir.bmp", "folder"},
  };
  // A bad bitmap is reported only after the caption has been answered, so the transcript includes
  // the caption prompt in every case.
  const std::string upToCaption = kBanner + kPhotoPrompt + ">>> File photo.pdb has generated.\n \n" +
                                  kBitmapPrompt + kCaptionPrompt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitmap);
    RunResult r = Run("photo.jpg\n" + c.bitmap + "\ncap\n");
    ExpectFailure(r, upToCaption, c.message);
    EXPECT_NE(r.err.find(c.bitmap), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(dir_ / "photo_TN.pdb"), "earlier thumbnail database");
    EXPECT_TRUE(ReadFileBytes(dir_ / "photo.pdb") == ExpectedReference("photo", photo_));
  }
}

// A photograph that is no JPEG is still packed, with one warning on
// standard error; the transcript does not change.
TEST_F(Dialogue, PhotographThatIsNoJpegIsPackedWithAWarning) {
  PngLayout layout;
  layout.width = 80;
  layout.height = 60;
  const std::string png = EncodePng(layout, [](int x, int y, int c) { return (x * 3 + y * 5 + c * 80) & 255; });
  const std::string bmp = MakeBmp32(80, 60, Colour);
  // The PNG and BMP cases have their thumbnail made from the photograph by a letter, so those
  // files must be decodable. The HEIF case is a 28-byte file type box followed by bytes that are
  // no HEIF, enough to be recognised but not decoded, so its empty answer ends the run before a
  // thumbnail is made. The empty file does the same.
  struct Case {
    std::string name;
    std::string bytes;
    std::string what;  // what the warning says the file is
    std::string thumbnailSource;
  } cases[] = {
      {"pic.png", png, "is a PNG picture, not a JPEG", "c"},
      {"pic.bmp", bmp, "is a BMP picture, not a JPEG", "l"},
      {"pic.hei", std::string("\0\0\0\x1C" "ftypheic\0\0\0\0" "mif1heicmiaf", 28) + photo_,
       "is a HEIF picture, not a JPEG", ""},
      {"pic.txt", "just some text", "is not a JPEG, nor any other picture kvref knows", "thumb.bmp"},
      {"pic.jpg", "", "is empty, not a JPEG", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir_ / c.name, c.bytes);
    RunResult r = Run(c.name + "\n" + c.thumbnailSource + "\ncap\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.thumbnailSource.empty()
                         ? kBanner + kPhotoPrompt + ">>> File pic.pdb has generated.\n \n" + kBitmapPrompt
                         : FullTranscript("pic"));
    // For a picture kvref reads, the warning names the way to a JPEG reference.
    const bool picture = c.what.find("picture,") != std::string::npos;
    // Compared whole, so a second warning or a changed word fails. The hint about make depends on
    // \"picture,\" with its comma, which the text for unknown files does not contain.
    EXPECT_EQ(r.err, "kvref: warning: the photograph '" + c.name + "' " + c.what +
                         ": its reference database holds it unchanged, but the handheld shows JPEG "
                         "photographs only" +
                         (picture ? "; kvref make '" + c.name + "' makes a reference that is a JPEG"
                                  : std::string()) +
                         "\n");
    EXPECT_TRUE(ReadFileBytes(dir_ / "pic.pdb") == ExpectedReference("pic", c.bytes));
    EXPECT_EQ(PathExists(dir_ / "pic_TN.pdb"), !c.thumbnailSource.empty());
    // All the cases have the title \"pic\". Without this the thumbnail of one case would still be
    // there when a later case expects none.
    std::remove((dir_ / "pic_TN.pdb").c_str());
  }
}

// A completed run removes KVREF_TN.bmp, but not when the user gave that file as the bitmap. The
// \"./\" in front means that comparing the typed text with the name is not enough to notice it.
TEST_F(Dialogue, OwnBitmapNamedLikeTheTemporaryOneIsKept) {
  const std::string bmp = MakeBmp32(80, 60, Colour);
  WriteFileBytes(dir_ / "KVREF_TN.bmp", bmp);
  RunResult r = Run("photo.jpg\n./KVREF_TN.bmp\ncap\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir_ / "KVREF_TN.bmp"), bmp);
  // The first pixel follows the 104 bytes in front of the records and the picture record's own 20,
  // hence 124. It shows that the bitmap was really read.
  EXPECT_EQ(Be(ReadFileBytes(dir_ / "photo_TN.pdb"), 124, 2), Rgb565Of(Colour(0, 0)));
}

// Here the photograph itself has the temporary bitmap's name. Its title is \"KVREF_TN\", the name
// less four bytes. The first run must not remove it at the end, the second must not write a
// thumbnail over it.
TEST_F(Dialogue, PhotographNamedLikeTheTemporaryBitmapIsNeverLost) {
  WriteFileBytes(dir_ / "KVREF_TN.bmp", photo_);
  // With a ready-made bitmap the run ends normally and keeps the photograph.
  RunResult r = Run("KVREF_TN.bmp\nthumb.bmp\ncap\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, FullTranscript("KVREF_TN"));
  EXPECT_TRUE(ReadFileBytes(dir_ / "KVREF_TN.bmp") == photo_);
  // Making the thumbnail would write over it: refused.
  r = Run("KVREF_TN.bmp\nc\ncap\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("KVREF_TN.bmp"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(dir_ / "KVREF_TN.bmp") == photo_);
}

TEST_F(Dialogue, OneByteAnswerIsALetterEvenWhenSuchAFileExists) {
  // "c" names a valid bitmap here, but a one-byte answer is always a source
  // letter: the thumbnail comes from the photograph, which cannot be decoded.
  WriteFileBytes(dir_ / "c", MakeBmp32(80, 60, Colour));
  // photo.jpg starts like a JPEG but goes on with pseudo-random bytes, so it can be packed but not
  // decoded. The error about the photograph shows that the file \"c\" was not used.
  RunResult r = Run("photo.jpg\nc\ncap\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the photograph 'photo.jpg' cannot be decoded"), std::string::npos) << r.err;
  EXPECT_FALSE(PathExists(dir_ / "photo_TN.pdb"));
  EXPECT_FALSE(PathExists(dir_ / "KVREF_TN.bmp"));
}

// The path has 100 + 1 + 64 = 165 bytes. A bitmap's path gives no database its name, so the limit
// on titles does not concern it.
TEST_F(Dialogue, LongBitmapPathWorks) {
  std::string folder = std::string(100, 'd');
  MakeFolder(dir_ / folder);
  const std::string path = folder + "/" + std::string(60, 'b') + ".bmp";
  WriteFileBytes(dir_ / path, MakeBmp32(80, 60, Colour));
  RunResult r = Run("photo.jpg\n" + path + "\ncap\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(PathExists(dir_ / "photo_TN.pdb"));
}

// The failure comes at the first answer, since the reference is written before the bitmap is asked
// for. The folder must still be there afterwards.
TEST_F(Dialogue, OutputNameTakenByAFolder) {
  MakeFolder(dir_ / "photo.pdb");
  RunResult r = Run("photo.jpg\nthumb.bmp\ncap\n");
  ExpectFailure(r, kBanner + kPhotoPrompt, "folder");
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"photo.jpg", "photo.pdb", "thumb.bmp"}));
}

TEST_F(Dialogue, FullDiskKeepsEarlierFiles) {
  if (OnWindows()) GTEST_SKIP() << "no file size limits on Windows";
  // Its database is 3096 bytes.
  const std::string small = std::string("\xFF\xD8\xFF\xE0", 4) + PseudoRandomBytes(2996, 9);
  // 3000 bytes make one record, so the database has 80 + 8 + 8 + 3000 = 3096 bytes.
  WriteFileBytes(dir_ / "small.jpg", small);
  const std::string upToCaption = kBanner + kPhotoPrompt + ">>> File small.pdb has generated.\n \n" +
                                  kBitmapPrompt + kCaptionPrompt;
  // The limits lie on either side of the reference's 3096 bytes, and both are below the thumbnail
  // database's 10008.
  struct Case {
    long limit;
    std::string out;
    bool referenceWritten;
  } cases[] = {
      {2000, kBanner + kPhotoPrompt, false},  // the reference database does not fit
      {5000, upToCaption, true},              // the thumbnail database (10008 bytes) does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Written again for each case, because the run before may have replaced the reference.
    WriteFileBytes(dir_ / "small.pdb", "earlier reference");
    WriteFileBytes(dir_ / "small_TN.pdb", "earlier thumbnail");
    RunOptions options;
    options.fileSizeLimit = c.limit;
    RunResult r = Run("small.jpg\nthumb.bmp\ncap\n", options);
    ExpectFailure(r, c.out, "File too large");
    // The new reference must be there exactly when the case says it fits; otherwise the check
    // below wants the earlier contents back, whole.
    EXPECT_EQ(ReadFileBytes(dir_ / "small.pdb") == ExpectedReference("small", small), c.referenceWritten);
    if (!c.referenceWritten) {
      EXPECT_EQ(ReadFileBytes(dir_ / "small.pdb"), "earlier reference");
    }
    EXPECT_EQ(ReadFileBytes(dir_ / "small_TN.pdb"), "earlier thumbnail");
    // No partly written file may be left under another name either.
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"photo.jpg", "small.jpg", "small.pdb",
                                                     "small_TN.pdb", "thumb.bmp"}));
  }
}

}  // namespace

}  // namespace kvref
