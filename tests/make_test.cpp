// `kvref make`: the same databases as the dialogue, many photographs at
// once, failures reported and counted.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/make_databases.h"
#include "common/folder_lock.h"
#include "pdb/pdb_reader.h"
#include "tests/helpers/bmp_maker.h"
#include "tests/helpers/heif_maker.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/metadata_maker.h"
#include "tests/helpers/pdb_reader.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/png_maker.h"
#include "tests/helpers/profile_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

RunResult Make(const TempDir& dir, const std::vector<std::string>& args) { return RunMake(dir, args); }

// The same three answers reach both sides: the dialogue reads them as lines of input, make gets
// them as arguments. Each case then compares the files the two leave behind, so the dialogue's
// output serves as the expected value.
TEST(MakeCommand, SameDatabasesAsTheDialogue) {
  const std::string jpeg = EncodeJpeg(MakePhotoLike(333, 251, 5));
  const std::string bmp = MakeBmp32(80, 60, [](int x, int y) { return static_cast<uint32_t>(x * 3 + y * 1000); });
  struct Case {
    std::string source;   // the second answer and the --thumbnail value
    std::string caption;  // "" gives the default caption in batch mode
  } cases[] = {{"c", "Beach"}, {"l", "Left"}, {"r", "Right"}, {"d", "Default"},
               {"7", "Seven"}, {"own.bmp", "Own"}, {"c", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir dialogue, batch;
    // Both folders get identical files, the picture named by the "own.bmp" case and the default
    // picture included, so a difference in the databases can only come from the way they were
    // made.
    for (const TempDir* d : {&dialogue, &batch}) {
      WriteFileBytes(*d / "photo.jpg", jpeg);
      WriteFileBytes(*d / "own.bmp", bmp);
      WriteFileBytes(*d / "DefaultTN.bmp", MakeBmp32(120, 90, [](int x, int) { return x < 60 ? 0xFF0000u : 0xFFu; }));
    }
    // For the last case the dialogue is told "photo" outright, while make gets no --caption and
    // has to derive the same word from photo.jpg.
    const std::string caption = c.caption.empty() ? "photo" : c.caption;
    RunResult r = RunKvref(dialogue.path(), "photo.jpg\n" + c.source + "\n" + caption + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> args = {"-q", "-t", c.source, "photo.jpg"};
    if (!c.caption.empty()) args.insert(args.begin(), {"--caption", c.caption});
    r = Make(batch, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // With -q even the closing count is left out, so a clean run prints nothing at all.
    EXPECT_EQ(r.err, "");
    // Whole files are compared, headers included, so anything stored that varied from run to run
    // would fail here. EXPECT_TRUE on the comparison keeps gtest from printing two binary files on
    // failure.
    for (const char* name : {"photo.pdb", "photo_TN.pdb"})
      EXPECT_TRUE(ReadFileBytes(dialogue / name) == ReadFileBytes(batch / name)) << name;
    // No temporary bitmap in batch mode.
    EXPECT_FALSE(PathExists(batch / "KVREF_TN.bmp"));
  }
}

// PSNR between two thumbnail databases' RGB565 pictures, each value
// widened to 8 bits.
double ThumbnailPsnr(const std::string& a, const std::string& b) {
  // Record 0 is the picture: 4800 pixels of two bytes, so both records must hold at least 9600
  // bytes for the loop below. at(0) throws for a database without records.
  const std::string pa = ParsePdb(a).records.at(0).bytes, pb = ParsePdb(b).records.at(0).bytes;
  auto channels = [](const std::string& px, size_t i, int c) {
    // Pixels are stored high byte first. The casts matter because char may be signed: 0xF8 would
    // otherwise turn negative and spill ones into the upper bits.
    const unsigned v = static_cast<uint8_t>(px[2 * i]) << 8 | static_cast<uint8_t>(px[2 * i + 1]);
    // Red is the top 5 bits, green the middle 6, blue the low 5, each scaled so that its full
    // value gives 255. The bytes F8 00 make 0xF800: red 31 becomes 255, green and blue 0.
    return c == 0 ? (v >> 11) * 255.0 / 31 : c == 1 ? ((v >> 5) & 63) * 255.0 / 63 : (v & 31) * 255.0 / 31;
  };
  double squares = 0;
  for (size_t i = 0; i < 4800; ++i)
    for (int c = 0; c < 3; ++c) squares += std::pow(channels(pa, i, c) - channels(pb, i, c), 2);
  // Equal pictures would divide by zero, so they get 99, far above the threshold used here.
  // Otherwise the mean runs over 4800 * 3 samples: a difference of 4 levels everywhere gives 10 *
  // log10(65025 / 16), about 36.1 dB.
  return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * 4800 * 3 / squares);
}

TEST(MakeCommand, EveryLetterIsColourManaged) {
  // The photograph and the default picture, in sRGB and saved in a
  // ProPhoto-like space with its profile: each letter's thumbnail should
  // look the same from both, in make and in the dialogue alike.
  const std::string prophoto = RgbProfile(kProPhotoLike);
  const imaging::Image photo = MakePhotoLike(400, 300, 21), other = MakePhotoLike(160, 120, 22);
  JpegOptions tagged;
  tagged.iccProfile = prophoto;
  // Takes the BMP form with the 124-byte information header (BITMAPV5HEADER), the one whose fields
  // can point to an embedded ICC profile. The patching below relies on that layout.
  const BmpForm v5 = [] {
    for (const BmpForm& f : AllBmpForms())
      if (f.infoSize == 124) return f;
    return BmpForm{};
  }();
  // Builds a BMP from an image's pixels, packed as 0xRRGGBB. With a profile it also fills in the
  // header fields that announce it and appends the profile after the pixels; without one the file
  // stays as MakeBmp wrote it.
  auto bmp = [&](const imaging::Image& im, const std::string& icc) {
    std::string b = MakeBmp(v5, im.width, im.height, [&](int x, int y) {
      const uint8_t* p = im.row(y) + 3 * x;
      return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    });
    if (icc.empty()) return b;
    // The profile's offset counts from the start of the information header, not of the file. The
    // profile goes at the very end, so its offset is the size so far less the 14 bytes of the file
    // header.
    const uint32_t fields[3] = {0x4D424544, static_cast<uint32_t>(b.size() - 14),
                                static_cast<uint32_t>(icc.size())};  // 'MBED', offset, size
    // Positions in the file: 14 bytes of file header, then the V5 header's colour space type at
    // 56, profile offset at 112 and profile size at 116.
    const size_t at[3] = {14 + 56, 14 + 112, 14 + 116};
    // BMP fields are little-endian, so the lowest byte goes first: 0x4D424544 is written as 44 45
    // 42 4D.
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 4; ++i) b[at[k] + i] = static_cast<char>(fields[k] >> (8 * i));
    return b + icc;
  };
  TempDir srgb, wide;
  WriteFileBytes(srgb / "photo.jpg", EncodeJpeg(photo));
  WriteFileBytes(srgb / "DefaultTN.bmp", bmp(other, ""));
  // The pixels are converted and the matching profile is attached. A thumbnail made without regard
  // to the profile would take the converted values as they are and differ from the one in the
  // other folder.
  WriteFileBytes(wide / "photo.jpg",
                 EncodeJpeg(ConvertWithProfiles(photo, "", prophoto), tagged));
  WriteFileBytes(wide / "DefaultTN.bmp", bmp(ConvertWithProfiles(other, "", prophoto), prophoto));
  for (const char* letter : {"c", "d", "l", "r"}) {
    SCOPED_TRACE(letter);
    // --force is needed from the second letter on: without it the run would keep the pair made for
    // the letter before, and the comparison would look at the wrong thumbnail.
    for (const TempDir* d : {&srgb, &wide}) {
      // Each letter makes the databases again.
      const RunResult r = Make(*d, {"-q", "--force", "-t", letter, "photo.jpg"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    // Read into memory now, because the dialogue below writes photo_TN.pdb in this same folder.
    const std::string made = ReadFileBytes(wide / "photo_TN.pdb");
    // 36 dB allows a root mean square difference of about 4 levels in 255, which leaves room for
    // JPEG loss and for rounding to 5 and 6 bits.
    EXPECT_GE(ThumbnailPsnr(made, ReadFileBytes(srgb / "photo_TN.pdb")), 36.0);
    const RunResult r = RunKvref(wide.path(), std::string("photo.jpg\n") + letter + "\nphoto\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFileBytes(wide / "photo_TN.pdb") == made);
  }
}

TEST(MakeCommand, ManyPhotographsFailuresIsolatedAndCounted) {
  TempDir dir;
  MakeFolder(dir / "sub");
  const std::string jpeg = EncodeJpeg(MakePhotoLike(200, 150, 9));
  for (const char* name : {"a.jpg", "b.jpg", "sub/c.jpg"}) WriteFileBytes(dir / name, jpeg);
  WriteFileBytes(dir / "notapicture.jpg", "hello");
  WriteFileBytes(dir / (std::string(40, 'x') + ".jpg"), jpeg);
  // With two jobs the order of the messages is not something to rely on, so each one is searched
  // for on its own.
  RunResult r = Make(dir, {"-j", "2", "a.jpg", "missing.jpg", "b.jpg", "notapicture.jpg",
                           std::string(40, 'x') + ".jpg", "sub/c.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("kvref: missing.jpg: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kvref: notapicture.jpg: "), std::string::npos) << r.err;
  // A name too long for the handheld is shortened, not refused.
  EXPECT_NE(r.err.find("kvref: warning: the photograph '" + std::string(40, 'x') +
                       ".jpg' gives the databases the title '" + std::string(27, 'x') + "'"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kvref: 4 made, 2 failed\n"), std::string::npos) << r.err;
  // The vector's type is spelled out because a braced list mixing literals and std::string values
  // has no single type to deduce. Note that sub/c.jpg gets its databases in sub, beside it.
  for (const std::string& name : std::vector<std::string>{"a.pdb", "a_TN.pdb", "b.pdb", "b_TN.pdb", "sub/c.pdb", "sub/c_TN.pdb",
                                 std::string(27, 'x') + ".pdb", std::string(27, 'x') + "_TN.pdb"})
    EXPECT_TRUE(PathExists(dir / name)) << name;
  // A photograph that fails leaves neither database: a reference alone
  // would stand on the handheld for a photograph it cannot list.
  EXPECT_FALSE(PathExists(dir / "notapicture.pdb"));
  EXPECT_FALSE(PathExists(dir / "notapicture_TN.pdb"));
}

TEST(MakeCommand, OptionsAndUsage) {
  TempDir dir;
  WriteFileBytes(dir / "p.jpg", EncodeJpeg(MakePhotoLike(90, 70, 1)));
  // Status 2 marks a command line that cannot be used, 1 a run in which a photograph failed, 0 a
  // run in which everything worked. The 32-letter caption is one byte over the limit of 31.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errPart;
  } cases[] = {
      {{}, 2, "at least one photograph"},
      {{"--bogus", "p.jpg"}, 2, "unknown option '--bogus'"},
      {{"-j", "0", "p.jpg"}, 2, "--jobs takes a number"},
      {{"-j"}, 2, "-j needs a value"},
      {{"-c", std::string(32, 'c'), "p.jpg"}, 2, "at most 31"},
      {{"-t", "missing.bmp", "p.jpg"}, 1, "missing.bmp"},
      {{"--no-thumbnail", "p.jpg"}, 0, "kvref: 1 made, 0 failed"},
  };
  // The cases share one folder and run in order. The last expects "1 made", which holds only if
  // none before it left a p.pdb: that would be kept and counted as such.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    RunResult r = Make(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  // --no-thumbnail made only the reference database.
  EXPECT_TRUE(PathExists(dir / "p.pdb"));
}

// Seven names, two kinds of clash. Photographs whose databases would collide with each other's get
// ~1, ~2 and so on in their titles; a photograph whose database would overwrite a photograph is
// refused.
TEST(MakeCommand, NumbersPhotographsThatWouldShareNamesAndRefusesReplacingOne) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(MakePhotoLike(90, 70, 2));
  WriteFileBytes(dir / "a.jpg", jpeg);
  WriteFileBytes(dir / "a.jpe", jpeg);  // the same title
  // Its title is b, so its own reference database would be b.pdb, the photograph itself. The
  // content is no picture either, but the message expected below is about the name.
  WriteFileBytes(dir / "b.pdb", "a photograph named .pdb");
  WriteFileBytes(dir / "c.jpg", jpeg);
  // This one plays two parts: as a file it blocks c.jpg, whose thumbnail database has that name,
  // and as a photograph it must still be made, under the title c_TN~1.
  WriteFileBytes(dir / "c_TN.pdb", jpeg);  // c.jpg's thumbnail database's name
  // x_TN.jpg's reference would be x.jpg's thumbnail database.
  WriteFileBytes(dir / "x.jpg", EncodeJpeg(MakePhotoLike(90, 70, 5)));
  WriteFileBytes(dir / "x_TN.jpg", jpeg);
  RunResult r = Make(dir, {"-q", "-j", "1", "a.jpg", "a.jpe", "b.pdb", "c.jpg", "c_TN.pdb", "x.jpg", "x_TN.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'a.jpe' gives the databases the title 'a~2': another photograph"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'x_TN.jpg' gives the databases the title 'x_TN~1': another photograph of "
                       "this run would have the thumbnail database 'x_TN.pdb'"),
            std::string::npos) << r.err;
  // The name inside the file shows whose it is. A thumbnail database is named with its title plus
  // "_TN.", so "x_TN." belongs to x.jpg; a reference database carries the bare title, here
  // "x_TN~1".
  EXPECT_EQ(ParsePdb(ReadFileBytes(dir / "x_TN.pdb")).name, "x_TN.");
  EXPECT_EQ(ParsePdb(ReadFileBytes(dir / "x_TN~1.pdb")).name, "x_TN~1");
  EXPECT_NE(r.err.find("kvref: b.pdb: the database 'b.pdb' would replace a photograph"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kvref: c.jpg: the database 'c_TN.pdb' would replace a photograph"),
            std::string::npos) << r.err;
  // Both refused names still hold their own bytes. The listing below also has no c.pdb: that name
  // was free, but c.jpg fails as a pair.
  EXPECT_EQ(ReadFileBytes(dir / "b.pdb"), "a photograph named .pdb");
  EXPECT_EQ(ReadFileBytes(dir / "c_TN.pdb"), jpeg);
  // The photograph named like c.jpg's thumbnail database is numbered too.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.jpe", "a.jpg", "a~1.pdb", "a~1_TN.pdb", "a~2.pdb",
                                                  "a~2_TN.pdb", "b.pdb", "c.jpg", "c_TN.pdb",
                                                  "c_TN~1.pdb", "c_TN~1_TN.pdb", "x.jpg", "x.pdb",
                                                  "x_TN.jpg", "x_TN.pdb", "x_TN~1.pdb",
                                                  "x_TN~1_TN.pdb"}));
}

// Databases already there, say made by the dialogue with a typed caption,
// are kept unless --force is given; a kept photograph is not even read.
TEST(MakeCommand, KeepsDatabasesAlreadyThereUnlessForced) {
  const std::string jpeg = EncodeJpeg(MakePhotoLike(90, 70, 3));
  // Not a valid database, only a text that is easy to recognise afterwards. It still counts as
  // already there, so the file's presence decides and not its content.
  const std::string earlier = "the dialogue's database";
  struct Case {
    const char* what;
    std::vector<std::string> there;  // databases there before the run
    std::vector<std::string> args;
    int status;
    std::string summary;
    std::vector<std::string> replaced;  // of `there`
  } cases[] = {
      {"none there", {}, {"a.jpg", "b.jpg"}, 0, "kvref: 2 made, 0 failed\n", {}},
      {"one pair there",
       {"a.pdb", "a_TN.pdb"},
       {"a.jpg", "b.jpg"},
       0,
       "kvref: 1 made, 1 kept (already there; --force replaces them), 0 failed\n",
       {}},
      {"all there",
       {"a.pdb", "a_TN.pdb", "b.pdb", "b_TN.pdb"},
       {"a.jpg", "b.jpg"},
       0,
       "kvref: 0 made, 2 kept (already there; --force replaces them), 0 failed\n",
       {}},
      {"forced", {"a.pdb", "a_TN.pdb"}, {"--force", "a.jpg", "b.jpg"}, 0,
       "kvref: 2 made, 0 failed\n", {"a.pdb", "a_TN.pdb"}},
      {"forced, short", {"a.pdb", "a_TN.pdb"}, {"-f", "a.jpg"}, 0, "kvref: 1 made, 0 failed\n",
       {"a.pdb", "a_TN.pdb"}},
      // Making the other would pair databases of two makings.
      {"only the reference there", {"a.pdb"}, {"a.jpg", "b.jpg"}, 1, "kvref: 1 made, 1 failed\n", {}},
      {"only the thumbnail there", {"a_TN.pdb"}, {"a.jpg"}, 1, "kvref: 0 made, 1 failed\n", {}},
      {"only the reference wanted",
       {"a.pdb"},
       {"--no-thumbnail", "a.jpg"},
       0,
       "kvref: 0 made, 1 kept (already there; --force replaces them), 0 failed\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir / "a.jpg", jpeg);
    WriteFileBytes(dir / "b.jpg", jpeg);
    for (const std::string& name : c.there) WriteFileBytes(dir / name, earlier);
    // A kept photograph is not read: this one could not be made.
    if (c.replaced.empty() && !c.there.empty()) WriteFileBytes(dir / "a.jpg", "no picture at all");
    // Where only one database of the pair exists, a.jpg is now unreadable as well, yet the message
    // expected is the one about --force. The check for existing databases thus comes before the
    // photograph is read.
    const RunResult r = Make(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Guards the subtraction on the next line: with a shorter output the unsigned difference would
    // wrap round and substr would throw.
    ASSERT_GE(r.err.size(), c.summary.size()) << r.err;
    // The summary must be the very end of the output; messages about single photographs may stand
    // before it.
    EXPECT_EQ(r.err.substr(r.err.size() - c.summary.size()), c.summary) << r.err;
    if (c.status) {
      EXPECT_NE(r.err.find("use --force to replace it"), std::string::npos) << r.err;
    }
    // Checks both directions: a database that is kept must have exactly its earlier bytes, and one
    // listed in `replaced` must not.
    for (const std::string& name : c.there) {
      const bool replaced =
          std::find(c.replaced.begin(), c.replaced.end(), name) != c.replaced.end();
      EXPECT_EQ(ReadFileBytes(dir / name) == earlier, !replaced) << name;
    }
    // No database was added beside one already there.
    if (c.there.size() == 1) {
      // When a.pdb was the only one there, a_TN.pdb must still be missing, whether the run failed
      // over the half pair or was told to make no thumbnail.
      EXPECT_EQ(PathExists(dir / "a_TN.pdb"), c.there[0] == "a_TN.pdb");
    }
  }
}

// Each pair takes its names under the folder's lock, which the dialogue
// takes too: two runs never mix a pair.
TEST(MakeCommand, PairsTakeTheirNamesUnderTheFoldersLock) {
  TempDir dir;
  MakeFolder(dir / "out");
  WriteFileBytes(dir / "a.jpg", EncodeJpeg(MakePhotoLike(90, 70, 6)));
  FolderLock held;
  // The test itself plays the other run: while it holds the lock on the output folder, make cannot
  // give its databases their names there.
  ASSERT_TRUE(held.TryLock(dir / "out"));
  RunResult r;
  // Make does not return while the lock is held, so it needs its own thread. The lambda writes to
  // r by reference, so r may be read only after join().
  std::thread run([&] { r = Make(dir, {"-o", "out", "a.jpg"}); });
  // Long enough for a 90 by 70 photograph to be converted, so that the missing names mean waiting.
  // On a slower machine the checks below still pass, since nothing has been named yet. They are
  // EXPECTs: returning early with the thread not joined would end the whole program.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Made, but waiting for the lock to give them their names.
  EXPECT_FALSE(PathExists(dir / "out/a.pdb"));
  EXPECT_FALSE(PathExists(dir / "out/a_TN.pdb"));
  // The lock has to go before join(), as the run is still waiting for it.
  held.Unlock();
  run.join();
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the pair is listed, so no temporary file is left in the output folder.
  EXPECT_EQ(ListFolder(dir / "out"), (std::vector<std::string>{"a.pdb", "a_TN.pdb"}));
}

TEST(MakeCommand, TitlesAreTheFileNameLessItsExtensionShortenedToFit) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(MakePhotoLike(90, 70, 4));
  // The title is cut to its first 27 bytes, and "Holiday at the seaside 2026" is exactly 27 long.
  // The thumbnail database adds the 4 bytes of "_TN.", which makes 31 and leaves one byte for the
  // closing NUL in the 32-byte name field of a PDB header.
  const std::string longName = "Holiday at the seaside 2026 day one.jpg";
  // All three files hold the same JPEG, scene.heic too: the extension is dropped from the title
  // and does not decide how the file is read.
  for (const std::string& name : {std::string("scene.heic"), std::string("sunset.jpeg"), longName})
    WriteFileBytes(dir / name, jpeg);
  const RunResult r = Make(dir, {"-q", "scene.heic", "sunset.jpeg", longName});
  ASSERT_EQ(r.status, 0) << r.err;
  // One warning, naming the shortened title.
  EXPECT_EQ(r.err, "kvref: warning: the photograph '" + longName +
                       "' gives the databases the title 'Holiday at the seaside 2026': "
                       "'Holiday at the seaside 2026 day one' is longer than the 27 bytes a "
                       "title may take on the handheld\n");
  for (const std::string title : {"scene", "sunset", "Holiday at the seaside 2026"}) {
    std::string bytes;
    EXPECT_EQ(pdb::ReadDatabaseFile(dir / (title + ".pdb"), &bytes).name, title);
    EXPECT_EQ(pdb::ReadDatabaseFile(dir / (title + "_TN.pdb"), &bytes).name, title + "_TN.");
  }
}

// Each picture is given in two ways, by name with -t and as DefaultTN.bmp with the letter d, and
// both must give the same thumbnail. The test proves that the two ways agree, not what the fitted
// picture looks like.
TEST(MakeCommand, ReadyMadeThumbnailOfAnyKindAndSizeIsFittedAsTheDefaultPicture) {
  // A 2:1 picture for crop and pad. Its samples are cut to 8 bits: at x = 199, y = 99, c = 2 the
  // sum is 597 + 495 + 160 = 1252, which & 255 turns into 228.
  PngLayout wide;
  wide.width = 200, wide.height = 100;
  const imaging::Image small = MakePhotoLike(40, 30, 6);
  struct Case {
    const char* name;
    std::string bytes;
    const char* fit;
  } cases[] = {
      {"wide.png", EncodePng(wide, [](int x, int y, int c) { return (x * 3 + y * 5 + c * 80) & 255u; }), "crop"},
      {"wide.png", EncodePng(wide, [](int x, int y, int c) { return (x * 3 + y * 5 + c * 80) & 255u; }), "pad"},
      {"small.jpg", EncodeJpeg(small), "stretch"},
      {"big.bmp", MakeBmp32(160, 120, [](int x, int y) { return static_cast<uint32_t>(x * 1000 + y); }), "stretch"},
  };
  const std::string jpeg = EncodeJpeg(MakePhotoLike(90, 70, 7));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.fit);
    TempDir picture, letter;
    WriteFileBytes(picture / "p.jpg", jpeg);
    WriteFileBytes(picture / c.name, c.bytes);
    WriteFileBytes(letter / "p.jpg", jpeg);
    // The letter d reads DefaultTN.bmp by its content, whatever its name says.
    WriteFileBytes(letter / "DefaultTN.bmp", c.bytes);
    RunResult r = Make(picture, {"-q", "--fit", c.fit, "-t", c.name, "p.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Make(letter, {"-q", "--fit", c.fit, "-t", "d", "p.jpg"}).status, 0);
    EXPECT_TRUE(ReadFileBytes(picture / "p_TN.pdb") == ReadFileBytes(letter / "p_TN.pdb"));
  }

  // A thumbnail picture that cannot be read fails every photograph whole.
  TempDir dir;
  WriteFileBytes(dir / "p.jpg", jpeg);
  WriteFileBytes(dir / "notes.txt", "not a picture");
  const RunResult r = Make(dir, {"-q", "-t", "notes.txt", "p.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kvref: p.jpg: the thumbnail picture 'notes.txt'"), std::string::npos) << r.err;
  // p.jpg itself is a good photograph, but the listing shows no p.pdb: the reference is not
  // written when its thumbnail cannot be made.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"notes.txt", "p.jpg"}));
}

TEST(MakeCommand, FolderGivesThePhotographsInsideAndRecursiveTheSubFolders) {
  const std::string jpeg = EncodeJpeg(MakePhotoLike(90, 70, 8));
  // An empty errPart is found in any output, so that case checks only the status and the
  // databases.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> made;  // titles, beside their photographs
    std::string errPart;
  } cases[] = {
      {{"album"}, 0, {"album/a", "album/b"}, "kvref: 2 made, 0 failed"},
      {{"-r", "album/"}, 0, {"album/a", "album/b", "album/trip/c"}, "kvref: 3 made, 0 failed"},
      {{"--recursive", "album", "loose.jpg"}, 0, {"album/a", "album/b", "album/trip/c", "loose"}, ""},
      {{"album/trip/empty"}, 1, {}, "kvref: album/trip/empty: the folder 'album/trip/empty' holds no picture"},
      // A photograph given twice is converted once, under its own title.
      {{"album", "album/a.jpg"}, 0, {"album/a", "album/b"}, "kvref: 2 made, 0 failed"},
      {{"loose.jpg", "./loose.jpg"}, 0, {"loose"}, "kvref: 1 made, 0 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    TempDir dir;
    // Parents come before their children, because create_directory makes one level only and fails
    // when the parent is missing.
    for (const char* folder : {"album", "album/trip", "album/trip/empty"})
      std::filesystem::create_directory(dir / folder);
    for (const char* name : {"album/b.jpeg", "album/a.jpg", "album/trip/c.jpg", "loose.jpg"})
      WriteFileBytes(dir / name, jpeg);
    // A file that is no picture is passed over when its folder is given: the summaries still say
    // "0 failed". One named on the command line is different and counts as a failure, as
    // notapicture.jpg does above.
    WriteFileBytes(dir / "album/readme.txt", "not a picture");
    const RunResult r = Make(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    // Counts every .pdb in the whole tree, two for each title, so a database made too many or in
    // the wrong folder is noticed. With -r and three titles it must be 6.
    size_t databases = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
      databases += entry.path().extension() == ".pdb";
    EXPECT_EQ(databases, 2 * c.made.size());
    for (const std::string& title : c.made) {
      EXPECT_TRUE(PathExists(dir / (title + ".pdb"))) << title;
      EXPECT_TRUE(PathExists(dir / (title + "_TN.pdb"))) << title;
    }
  }
}

// With --output-dir the photographs' folder is only read: the databases
// are those made beside the photograph, and letter d still finds
// DefaultTN.bmp beside it.
TEST(MakeCommand, OutputDirGetsTheSameDatabasesAndThePhotographsFolderIsNotWritten) {
  const std::string jpeg = EncodeJpeg(MakePhotoLike(160, 120, 4));
  const std::string defaultTn = MakeBmp32(80, 60, [](int x, int) { return x < 40 ? 0xFF00u : 0xFFu; });
  for (const char* source : {"c", "d"}) {
    SCOPED_TRACE(source);
    // `beside` has its databases made next to the photograph and supplies the expected bytes;
    // `dir` has the photographs and the output in separate folders.
    TempDir beside, dir;
    WriteFileBytes(beside / "a.jpg", jpeg);
    WriteFileBytes(beside / "DefaultTN.bmp", defaultTn);
    ASSERT_EQ(Make(beside, {"-q", "-t", source, "a.jpg"}).status, 0);

    MakeFolder(dir / "photos");
    MakeFolder(dir / "out");
    WriteFileBytes(dir / "photos/a.jpg", jpeg);
    WriteFileBytes(dir / "photos/DefaultTN.bmp", defaultTn);
    // Read-only; root is not held back by that, so the folder's listing and
    // time of change are compared too.
    ASSERT_EQ(chmod((dir / "photos").c_str(), 0555), 0);
    // Both readings must lie between the two chmod calls, because chmod itself updates a folder's
    // change time.
    const int64_t before = ChangeTime(dir / "photos");
    RunResult r = Make(dir, {"-q", "-t", source, "-o", "out", "photos/a.jpg"});
    const int64_t after = ChangeTime(dir / "photos");
    // Write permission comes back at once, ahead of the ASSERT below that may leave the test
    // early: without it an ordinary user could not delete the files in the folder during clean-up.
    chmod((dir / "photos").c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* name : {"a.pdb", "a_TN.pdb"})
      EXPECT_TRUE(ReadFileBytes(dir / (std::string("out/") + name)) == ReadFileBytes(beside / name)) << name;
    // Any name made in the folder, even for a moment, changes its time.
    ASSERT_GE(before, 0);
    EXPECT_EQ(after, before);
    for (const char* name : {"a.pdb", "a_TN.pdb", "KVREF_TN.bmp"})
      EXPECT_FALSE(PathExists(dir / (std::string("photos/") + name))) << name;
  }
}

TEST(MakeCommand, OutputDirMustBeAFolderAndNamesStayApart) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(MakePhotoLike(90, 70, 3));
  for (const char* folder : {"x", "y", "out"}) MakeFolder(dir / folder);
  WriteFileBytes(dir / "x/p.jpg", jpeg);
  WriteFileBytes(dir / "y/p.jpg", jpeg);
  WriteFileBytes(dir / "file.txt", "not a folder");
  // The cases share one folder. An output folder that is missing or is a plain file ends with
  // status 1, an empty name with status 2 as a usage error.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errPart;
  } cases[] = {
      {{"-o", "missing", "x/p.jpg"}, 1, "kvref: cannot use the output folder 'missing': No such file"},
      {{"--output-dir=file.txt", "x/p.jpg"}, 1, "kvref: the output folder 'file.txt' is not a folder"},
      {{"-o", "", "x/p.jpg"}, 2, "--output-dir needs a folder"},
      // Two photographs from different folders would give the same names in one.
      {{"-j", "1", "-o", "out/", "x/p.jpg", "y/p.jpg"}, 0,
       "kvref: warning: the photograph 'y/p.jpg' gives the databases the title 'p~2'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errPart);
    RunResult r = Make(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  // The output folder is not created on demand.
  EXPECT_FALSE(PathExists(dir / "missing"));
  // This listing covers the top level only, so the contents of out, x and y are checked separately
  // below.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"file.txt", "out", "x", "y"}));
  for (const char* name : {"out/p~1.pdb", "out/p~1_TN.pdb", "out/p~2.pdb", "out/p~2_TN.pdb"})
    EXPECT_TRUE(PathExists(dir / name)) << name;
  // No case put its databases beside the photograph instead, not even those whose output folder
  // was refused.
  for (const char* folder : {"x", "y"}) EXPECT_FALSE(PathExists(dir / (std::string(folder) + "/p.pdb")));
}

// The photograph a reference database carries, from its DBLK records.
std::string CarriedPhoto(const std::string& databasePath) {
  std::string photo;
  // Each record starts with 8 bytes that are not part of the photograph; a shorter record makes
  // substr throw. The loop binds to a member of the temporary ParsePdb returns, which keeps the
  // temporary alive until the loop ends.
  for (const ParsedPdb::Record& record : ParsePdb(ReadFileBytes(databasePath)).records)
    photo += record.bytes.substr(8);
  return photo;
}

// The handheld shows JPEG photographs only: make carries any other picture
// it reads as a baseline JPEG at full size; --as-stored keeps its bytes,
// with a warning that says how to have a JPEG.
TEST(MakeCommand, PictureThatIsNoJpegBecomesOne) {
  const imaging::Image image = MakePhotoLike(64, 48, 5, /*noise=*/0);
  // Reads one sample of the 3-byte pixels, c being 0 for red, 1 for green and 2 for blue. The PNG
  // and the BMP below are both built from it, so they hold the same picture.
  const auto at = [&](int x, int y, int c) { return unsigned{image.row(y)[3 * x + c]}; };
  PngLayout layout;
  layout.width = 64;
  layout.height = 48;
  struct Case {
    std::string name, bytes, kind;
  } cases[] = {
      {"p.png", EncodePng(layout, at), "PNG"},
      {"p.bmp", MakeBmp32(64, 48, [&](int x, int y) { return at(x, y, 0) << 16 | at(x, y, 1) << 8 | at(x, y, 2); }),
       "BMP"},
      {"p.heic", HeifEncoderAvailable() ? EncodeHeifWithTool(image, /*lossless=*/true) : "", "HEIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The HEIF case has empty bytes when the encoder is not installed; it is then passed over and
    // the other kinds are still tested.
    if (c.bytes.empty()) continue;  // no HEIF encoder here
    TempDir dir;
    WriteFileBytes(dir / c.name, c.bytes);
    RunResult r = Make(dir, {"-q", c.name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string jpeg = CarriedPhoto(dir / "p.pdb");
    // FF D8 opens every JPEG. FF C0 below is the frame header of a baseline JPEG; a progressive
    // one would have FF C2 in its place.
    ASSERT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_NE(jpeg.find("\xFF\xC0"), std::string::npos) << "no baseline frame header";
    const imaging::Image shown = DecodeJpegFull(jpeg);
    // The size is asserted before the pixels are compared, since the loop uses one index for both
    // images.
    ASSERT_EQ(shown.width, 64);
    ASSERT_EQ(shown.height, 48);
    double difference = 0;
    // Sums the absolute differences over 64 * 48 * 3 = 9216 samples; a mean below 6 levels of 255
    // allows for JPEG loss. The subtraction is done in int, so a negative difference is no
    // problem.
    for (size_t i = 0; i < shown.rgb.size(); ++i) difference += std::abs(shown.rgb[i] - image.rgb[i]);
    EXPECT_LT(difference / shown.rgb.size(), 6.0);
    EXPECT_TRUE(PathExists(dir / "p_TN.pdb"));

    TempDir kept;
    WriteFileBytes(kept / c.name, c.bytes);
    r = Make(kept, {"-q", "--as-stored", c.name});
    EXPECT_EQ(r.status, 0) << r.err;
    // The warning appears in spite of -q, which silences the summary but not warnings, and the
    // status stays 0.
    EXPECT_EQ(r.err, "kvref: warning: the photograph '" + c.name + "' is a " + c.kind +
                         " picture, not a JPEG: its reference database holds it unchanged, but the "
                         "handheld shows JPEG photographs only; without --as-stored, make carries "
                         "it as a JPEG\n");
    EXPECT_TRUE(CarriedPhoto(kept / "p.pdb") == c.bytes);
  }
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FileNameCaption, FileNameWithoutExtensionCutAtACharacter) {
  // Three bytes in UTF-8 but two in the Japanese set, so the cases can tell a limit on stored
  // bytes from one on the bytes of the file name.
  const std::string kKanji = "\xE6\x97\xA5";  // 日
  // Folders and the last extension are dropped, and a leading dot starts a name and not an
  // extension. The limit is 31 stored bytes: 30 b's and one accented letter fill it and the z is
  // dropped, while 16 kanji would take 32, so 15 remain.
  struct Case {
    std::string path, caption;
    pdb::Charset charset = pdb::Charset::kWestern;
  } cases[] = {
      {"photo.jpg", "photo"},
      {"dir/holiday.2024.jpeg", "holiday.2024"},
      {".hidden", ".hidden"},
      {"noext", "noext"},
      {std::string(40, 'a') + ".jpg", std::string(31, 'a')},
      // The limit counts stored bytes: an accented letter takes one on the
      // handheld, and 31 of them fit.
      {std::string(30, 'b') + "\xC3\xA9" + "z.jpg", std::string(30, 'b') + "\xC3\xA9"},
      {std::string(29, 'b') + "\xC3\xA9" + "z.jpg", std::string(29, 'b') + "\xC3\xA9" + "z"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9z.jpg",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9"},
      // A character the Western set lacks is stored as '?', one byte.
      {std::string(30, 'b') + "\xCE\xA9" + "z.jpg", std::string(30, 'b') + "\xCE\xA9"},
      // A kanji takes two bytes in the Japanese set: one that does not fit
      // is left out whole.
      {std::string(30, 'b') + kKanji + ".jpg", std::string(30, 'b'), pdb::Charset::kJapanese},
      {std::string(29, 'b') + kKanji + "z.jpg", std::string(29, 'b') + kKanji,
       pdb::Charset::kJapanese},
      {Repeat(kKanji, 16) + ".jpg", Repeat(kKanji, 15), pdb::Charset::kJapanese},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::FileNameCaption(c.path, c.charset), c.caption) << c.path;
}

// The caption stored in a thumbnail database, up to its first NUL.
std::string StoredCaption(const std::string& path) {
  const ParsedPdb tn = ParsePdb(ReadFileBytes(path));
  // Returns a readable marker instead of throwing, so a database without a caption shows up as a
  // plain mismatch. The caption is in the second record, after 36 other bytes; a record of exactly
  // 36 gives an empty caption.
  if (tn.records.size() < 2 || tn.records[1].bytes.size() < 36) return "<no caption record>";
  const std::string text = tn.records[1].bytes.substr(36);
  return text.substr(0, text.find('\0'));
}

std::string JpegTitled(const std::string& title) {
  const std::string jpeg = EncodeJpeg(MakePhotoLike(40, 30, 9));
  // An empty title gives a JPEG with no XMP at all, not one with a blank title. Otherwise the
  // title goes into an APP1 segment (0xE1) as dc:title.
  if (title.empty()) return jpeg;
  return WithSegment(jpeg, 0xE1,
                     XmpSegmentPayload(XmpPacket(XmpLangAlt("dc:title", {{"x-default", title}}))));
}

// Each photograph stops at a different step: listed.jpg has a CSV row that beats its own title,
// blank.jpg has a row with no caption and falls back to its title, own.jpg has no row, and
// plain.jpg has nothing but its name.
TEST(MakeCaptions, GivenThenCsvThenThePhotographsOwnThenTheFileName) {
  TempDir dir;
  WriteFileBytes(dir / "own.jpg", JpegTitled("Own title"));
  WriteFileBytes(dir / "listed.jpg", JpegTitled("Own title too"));
  WriteFileBytes(dir / "blank.jpg", JpegTitled("Own blank"));
  WriteFileBytes(dir / "plain.jpg", JpegTitled(""));
  // Tag 0x010E is Exif's ImageDescription and type 2 is text. The length 11 is given because the
  // string ends in a NUL that belongs to the value and would otherwise be lost. The caption
  // expected is the file name, so this stock camera text does not count as the photograph's own.
  WriteFileBytes(dir / "camera.jpg",
                 WithSegment(JpegTitled(""), 0xE1,
                             ExifSegmentPayload(TiffWithEntries(
                                 {{0x010E, 2, std::string("SONY DSC  \0", 11)}}, false))));
  WriteFileBytes(dir / "c.csv",
                 "\xEF\xBB\xBF"
                 "file,caption\r\nlisted.jpg,\"From the \"\"list\"\"\"\r\n"
                 "blank.jpg,\r\nmissing.jpg,Nobody\r\n");
  const std::vector<std::string> photos = {"own.jpg", "listed.jpg", "blank.jpg", "plain.jpg",
                                           "camera.jpg"};
  std::vector<std::string> args = {"-q", "--captions", "c.csv"};
  args.insert(args.end(), photos.begin(), photos.end());
  RunResult r = Make(dir, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "kvref: warning: --captions 'c.csv', line 4: no photograph of this run is named "
            "'missing.jpg'\n");
  const struct {
    const char* database;
    const char* caption;
  } expected[] = {
      {"own_TN.pdb", "Own title"},   {"listed_TN.pdb", "From the \"list\""},
      {"blank_TN.pdb", "Own blank"}, {"plain_TN.pdb", "plain"},
      {"camera_TN.pdb", "camera"},
  };
  for (const auto& e : expected)
    EXPECT_EQ(StoredCaption(dir / e.database), e.caption) << e.database;

  // -c gives every photograph its caption, rows and metadata aside.
  args.insert(args.begin(), {"-f", "-c", "All"});
  r = Make(dir, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const auto& e : expected) EXPECT_EQ(StoredCaption(dir / e.database), "All") << e.database;
}

TEST(MakeCaptions, LongOwnCaptionIsShortenedWithAWarning) {
  TempDir dir;
  // 44 bytes, of which the first 31 end after the h of "handheld". A caption from the photograph
  // is shortened with a warning, whereas one that is too long for -c is refused with status 2.
  WriteFileBytes(dir / "p.jpg", JpegTitled("A caption far longer than the handheld takes"));
  RunResult r = Make(dir, {"-q", "p.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(StoredCaption(dir / "p_TN.pdb"), "A caption far longer than the h");
  EXPECT_NE(r.err.find(
                "kvref: warning: the caption 'A caption far longer than the handheld takes' of the "
                "photograph 'p.jpg' takes 44 bytes on the handheld, more than its 31: it is "
                "shortened to 'A caption far longer than the h'"),
            std::string::npos)
      << r.err;
}

TEST(MakeCaptions, BadCaptionsFileIsAUsageErrorBeforeAnythingIsMade) {
  TempDir dir;
  WriteFileBytes(dir / "p.jpg", JpegTitled(""));
  WriteFileBytes(dir / "bad.csv", "p.jpg,fine\nq.jpg,\"never closed\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--captions", "bad.csv", "p.jpg"},
       "kvref: --captions 'bad.csv', line 2: a quoted field is never closed"},
      {{"--captions", "none.csv", "p.jpg"},
       "kvref: --captions: cannot open the captions file 'none.csv'"},
      {{"--captions", "", "p.jpg"}, "kvref: --captions needs a CSV file"},
  };
  for (const auto& c : cases) {
    const RunResult r = Make(dir, c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    // rfind with position 0 matches only at the very start, so the message has to be the first
    // thing printed.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    // Nothing is made even though p.jpg is a good photograph: the captions file is checked as a
    // whole before the first conversion.
    EXPECT_FALSE(PathExists(dir / "p.pdb"));
  }
}

}  // namespace

}  // namespace kvref
