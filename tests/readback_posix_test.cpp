// extract on a disk that fills up part way through its output, as a file
// size limit makes it (which only POSIX systems have).
#include <gtest/gtest.h>

#include "common/file_io.h"
#include "pdb/reference_writer.h"
#include "pdb/thumbnail_writer.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

TEST(ReadbackWithAFileSizeLimit, ExtractThatFailsWritingLeavesNoFile) {
  TempDir dir;
  WriteFileBytes(dir / "source.jpg",
                 EncodeJpeg(imaging::Image(64, 48)) + PseudoRandomBytes(9000, 8));
  pdb::WriteReferenceDatabase(dir / "source.jpg", "photo", dir / "photo.pdb");
  WriteFileBytes(dir / "photo_TN.pdb", pdb::BuildThumbnailDatabase("photo_TN.", "photo", "Green",
                                                                   std::vector<uint16_t>(80 * 60)));
  // The disk fills up part way through the output: nothing partial, nothing
  // temporary, and a file it was to replace stays as it was.
  const std::vector<std::string> before = dir.List();
  for (const char* db : {"photo.pdb", "photo_TN.pdb"}) {
    for (bool force : {false, true}) {
      SCOPED_TRACE(std::string(db) + (force ? " over an earlier file" : ""));
      if (force) WriteFileBytes(dir / "out", "earlier");
      RunOptions options;
      options.args = {"extract", "-o", "out", db};
      if (force) options.args.insert(options.args.begin() + 1, "--force");
      options.fileSizeLimit = 60;
      const RunResult r = RunKvref(dir.path(), "", options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "kvref: cannot write 'out': File too large\n");
      if (force) {
        EXPECT_EQ(ReadFileBytes(dir / "out"), "earlier");
        RemoveFile(dir / "out");
      }
      EXPECT_EQ(dir.List(), before);
    }
  }
}

}  // namespace

}  // namespace kvref
