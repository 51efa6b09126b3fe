// What the reduced JPEG reader's fuzz targets check, shared with the tests
// that replay their regressions.
#ifndef KVREF_FUZZ_JPEG_REDUCED_CHECKS_H_
#define KVREF_FUZZ_JPEG_REDUCED_CHECKS_H_

#include <string>

namespace kvref {

// Every row of the file at `path` read by the reduced reader at
// 1/`reduction` (4 or 2), on one thread or, with `pipelined`, two; "" when
// it declined the file. Pictures over 2^24 pixels are declined.
std::string ReducedRows(const std::string& path, int reduction, bool pipelined);

// Every row of the same picture as libjpeg's scaled decode gives it (CMYK
// turned into RGB as the program turns it); "" when libjpeg fails.
std::string LibjpegRows(const std::string& path, int reduction);

// At 1/4 and at 1/2, wherever the reader takes the file: the largest
// difference of one value between its picture and libjpeg's, 1000 when
// they differ in size, libjpeg fails, or the reader on two threads differs
// from itself on one; -1 when the reader took the file at neither scale.
int ReducedAndLibjpegDifference(const std::string& path);

}  // namespace kvref

#endif  // KVREF_FUZZ_JPEG_REDUCED_CHECKS_H_
