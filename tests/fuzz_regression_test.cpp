// Replays every input the fuzzers once crashed on (fuzz/regressions/<target>/)
// and, when KVREF_FUZZ_CORPUS names a folder, the corpora in it (fuzz/make-seeds
// writes them; tests/fuzz_corpora_check.sh runs this so) through the same
// code the target drives, the dialogue in a folder holding the same files as
// the fuzzer's, and checks what each must give. Under the sanitizer build a
// return of a memory fault fails here too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "fuzz/caption_input.h"
#include "fuzz/fixtures.h"
#include "fuzz/heif_input.h"
#include "fuzz/jpeg_dc_checks.h"
#include "fuzz/jpeg_reduced_checks.h"
#include "fuzz/profile_input.h"
#include "fuzz/transform_input.h"
#include "imaging/colour/colour.h"
#include "imaging/convert_bitmap.h"
#include "imaging/formats/bmp_reader.h"
#include "imaging/jpeg/probe.h"
#include "imaging/picture.h"
#include "pdb/pdb_reader.h"
#include "tests/helpers/scale_picture.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

// The Profiles test also uses this path as a prefix to tell a regression from a corpus file, so
// Inputs must go on building its regression paths from it.
std::string RegressionsOf(const std::string& target) {
  return std::string(KVREF_SOURCE_DIR) + "/fuzz/regressions/" + target;
}

// The target's regressions, then its corpus.
std::vector<std::string> Inputs(const std::string& target) {
  std::vector<std::string> dirs = {RegressionsOf(target)};
  // An empty variable counts as unset. Without the second test, the corpus folder would become "/"
  // plus the target, at the root of the file system.
  if (const char* corpus = std::getenv("KVREF_FUZZ_CORPUS"))
    if (*corpus) dirs.push_back(std::string(corpus) + "/" + target);
  std::vector<std::string> paths;
  // The regressions come first, and names starting with a dot are skipped, so a hidden file kept
  // in a folder is never replayed as input.
  for (const std::string& dir : dirs)
    for (const std::string& name : ListFolder(dir))
      if (name[0] != '.') paths.push_back(dir + "/" + name);
  return paths;
}

// Each input is scaled to 80x60 and to 60x80, both 4800 pixels of three bytes. An Error counts as
// a proper refusal and passes; an exception of another type escapes and fails the test.
TEST(FuzzRegressions, Pictures) {
  for (const std::string& path : Inputs("fuzz_picture")) {
    SCOPED_TRACE(path);
    for (bool tall : {false, true}) {
      try {
        // The file is opened again for each orientation, so the second pass does not depend on
        // where the first left off reading.
        InputFile file(path, "picture");
        imaging::Image image = ScalePicture(file, tall ? 60 : 80, tall ? 80 : 60);
        EXPECT_EQ(image.rgb.size(), 4800u * 3);
      } catch (const Error&) {
      }
    }
  }
}

TEST(FuzzRegressions, Profiles) {
  // What each regression must give: the one warning about its profile.
  // Every regression has its line, so that each states what it once did
  // wrong.
  const std::map<std::string, std::string> warnings = {
      // A colour space signature outside Little CMS's enumeration.
      {"colour-space-out-of-range",
       "the picture has a colour profile this program cannot use (it is for another colour space "
       "pictures, and this one is RGB); its colours are left as they are"},
  };
  for (const std::string& path : Inputs("fuzz_profile")) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadFileBytes(path);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    ExerciseProfileInput(data, bytes.size());
    // The rfind from position 0 is a starts-with test. Corpus files have no expected warning, so
    // for them it is enough that ExerciseProfileInput returned.
    if (path.rfind(RegressionsOf("fuzz_profile"), 0) != 0) continue;

    const auto expected = warnings.find(path.substr(path.rfind('/') + 1));
    // An ASSERT leaves the whole test, so a regression added without its line in the map also
    // stops the inputs after it from being replayed.
    ASSERT_NE(expected, warnings.end()) << "no expectation for this input";
    imaging::ColourTag tag;
    ASSERT_TRUE(ProfileInputTag(data, bytes.size(), &tag));
    // The collector has to exist before the transform is built, because the warning is taken
    // before Apply runs and so must come from the constructor.
    WarningCollector collected;
    const imaging::ColourTransform transform(tag, "the picture");
    EXPECT_EQ(collected.Take(), std::vector<std::string>{expected->second});
    // Refused, the profile leaves the colours as they are.
    imaging::Image image(16, 16);
    // Since 7 is odd, i * 7 cut to a byte passes through all 256 values before it repeats, so a
    // change to nearly any colour value would show in the comparison.
    for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before = image.rgb;
    transform.Apply(image);
    EXPECT_EQ(image.rgb, before);
  }
}

TEST(FuzzRegressions, HeifPictures) {
  for (const std::string& path : Inputs("fuzz_heif")) {
    SCOPED_TRACE(path);
    // There is no catch here, so even an Error that gets out of the call fails the test. The same
    // holds for the transform inputs below.
    ExerciseHeifInput(path);
  }
}

TEST(FuzzRegressions, LosslessTransforms) {
  for (const std::string& path : Inputs("fuzz_transform")) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadFileBytes(path);
    ExerciseTransformInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

// The two try blocks are separate so that a bitmap refused by the conversion still goes through
// the row reader.
TEST(FuzzRegressions, Bitmaps) {
  for (const std::string& path : Inputs("fuzz_bitmap")) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadFileBytes(path);
    try {
      EXPECT_EQ(imaging::ConvertBitmapBytes(bytes, "the bitmap").size(), 4800u);
    } catch (const Error&) {
    }
    try {
      imaging::BmpReader reader(bytes, "the picture");
      // The width is widened before the multiplication, so a large width from the header cannot
      // overflow an int.
      std::vector<uint8_t> row(static_cast<size_t>(reader.width()) * 3);
      // At most 64 rows are read, which bounds the time spent on a header that claims a huge
      // height.
      for (int y = 0; y < reader.height() && y < 64; ++y) reader.ReadRow(y, row.data());
    } catch (const Error&) {
    }
  }
}

TEST(FuzzRegressions, DialogueAnswers) {
  for (const std::string& path : Inputs("fuzz_dialogue")) {
    SCOPED_TRACE(path);
    // Each input gets a new folder with its own fixtures, so files written by one dialogue cannot
    // change the outcome of the next.
    TempDir dir;
    for (const auto& [name, bytes] : FuzzFixtures()) WriteFileBytes(dir / name, bytes);
    RunResult r = RunKvref(dir.path(), ReadFileBytes(path));
    // Both a success and a reported failure are accepted; another status, such as one from a
    // crash, is not.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
    for (const std::string& name : dir.List()) EXPECT_EQ(name.find(".kvref-"), std::string::npos);
  }
}

TEST(FuzzRegressions, Captions) {
  for (const std::string& path : Inputs("fuzz_captions")) {
    const std::string bytes = ReadFileBytes(path);
    // The call returns a description of what went wrong, and an empty string means that nothing
    // did.
    EXPECT_EQ(ExerciseCaptionInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              "")
        << path;
  }
}

TEST(FuzzRegressions, Databases) {
  for (const std::string& path : Inputs("fuzz_pdb_reader")) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadFileBytes(path);
    try {
      const pdb::PdbFile pdb = pdb::ReadPdb(bytes, "the database");
      if (pdb::KindOf(pdb) == pdb::PdbKind::kReference) {
        const pdb::ReferenceInfo ref = pdb::DecodeReference(pdb, bytes);
        // The photo is taken out of the file, so it can never be longer than the file itself.
        EXPECT_LE(ref.photo.size(), bytes.size());
        // A frame, or the problem that stopped the search for one.
        const jpeg::JpegFrameHeader frame = jpeg::ProbeJpegFrame(ref.photo);
        // Comparing the two flags for inequality demands exactly one of them: a found frame with a
        // problem fails, and so does no frame without a reason.
        EXPECT_NE(frame.found, !frame.problem.empty()) << frame.problem;
      } else {
        EXPECT_EQ(pdb::ThumbnailImage(pdb::DecodeThumbnail(pdb, bytes)).rgb.size(), 4800u * 3);
      }
    } catch (const Error&) {
    }
  }
}

TEST(FuzzRegressions, ShowAndExtract) {
  for (const std::string& path : Inputs("fuzz_extract")) {
    SCOPED_TRACE(path);
    TempDir dir;
    WriteFileBytes(dir / "in.pdb", ReadFileBytes(path));
    // Both commands run in the same folder, show first, so the listing after a failed extract also
    // proves that show wrote no file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "in.pdb"}, {"extract", "in.pdb"}}) {
      RunOptions options;
      options.args = args;
      RunResult r = RunKvref(dir.path(), "", options);
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
      // A failed extract leaves nothing.
      if (args[0] == "extract" && r.status != 0) {
        EXPECT_EQ(dir.List(), std::vector<std::string>{"in.pdb"});
      }
    }
    for (const std::string& name : dir.List()) EXPECT_EQ(name.find(".kvref-"), std::string::npos);
  }
}

TEST(FuzzRegressions, JpegDcReader) {
  for (const std::string& path : Inputs("fuzz_jpeg_dc")) {
    SCOPED_TRACE(path);
    try {
      ReadWithDcReader(path);
    } catch (const Error&) {
    }
  }
  // These inputs have no catch: the comparison must complete for each of them, and its result may
  // be at most 1.
  for (const std::string& path : Inputs("fuzz_jpeg_dc_diff")) {
    SCOPED_TRACE(path);
    EXPECT_LE(DcAndLibjpegDifference(path), 1);
  }
}

TEST(FuzzRegressions, JpegReducedReader) {
  for (const std::string& path : Inputs("fuzz_jpeg_reduced")) {
    SCOPED_TRACE(path);
    try {
      // The two calls differ only in their last argument and must give equal rows. An Error at
      // reduction 4 also skips reduction 2 for that input.
      for (int reduction : {4, 2})
        EXPECT_EQ(ReducedRows(path, reduction, true), ReducedRows(path, reduction, false));
    } catch (const Error&) {
    }
  }
  for (const std::string& path : Inputs("fuzz_jpeg_reduced_diff")) {
    SCOPED_TRACE(path);
    EXPECT_LE(ReducedAndLibjpegDifference(path), 1);
  }
}

// This replays the inputs of the comparison above, so a file added to that folder is checked in
// both tests.
TEST(FuzzRegressions, JpegDcReaderOnTwoThreads) {
  for (const std::string& path : Inputs("fuzz_jpeg_dc_diff")) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(SplitAgreesWithOneThread(path));
  }
}

}  // namespace

}  // namespace kvref
