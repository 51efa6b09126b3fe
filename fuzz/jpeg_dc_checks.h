// What the DC reader's fuzz targets check, shared with the tests that
// replay their regressions.
#ifndef KVREF_FUZZ_JPEG_DC_CHECKS_H_
#define KVREF_FUZZ_JPEG_DC_CHECKS_H_

#include <string>

namespace kvref::jpeg {
class JpegDcPicture;
}  // namespace kvref::jpeg

namespace kvref {

// Reads the file at `path` with the DC reader (a sequential file on two
// threads) and builds every row of its 1/8 picture. Returns whether the
// reader took the file.
bool ReadWithDcReader(const std::string& path);

// Scales the file at `path` by the DC reader and by libjpeg alone, to a
// size at which the program reads DC values.
// Returns the largest difference of one value between the two, or -1 when
// either did not give a picture.
int DcAndLibjpegDifference(const std::string& path);

// Reads the file at `path` with the DC reader on one thread and on two
// (the second from the middle of a sequential file's data, however small).
// Returns whether both gave the same picture, or both declined the file.
bool SplitAgreesWithOneThread(const std::string& path);

// Every row of the reader's 1/8 picture, or "" when it declined the file.
std::string AllRows(const jpeg::JpegDcPicture* pic);

}  // namespace kvref

#endif  // KVREF_FUZZ_JPEG_DC_CHECKS_H_
