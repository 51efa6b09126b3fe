// Reads the item structure of a HEIF file far enough to check its grids
// before libheif decodes anything: a grid picture is assembled from tile
// pictures, and a grid that names one small tile many times, or whose
// tiles do not cover it, would make a tiny file decode into gigabytes.
#ifndef KVREF_IMAGING_FORMATS_HEIF_GRID_H_
#define KVREF_IMAGING_FORMATS_HEIF_GRID_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvref::imaging {

// What is wrong with the grids of the HEIF in fd (`size` bytes), as a
// phrase for a message ("its grid names tile 2 more than once"), or "" when
// every grid names each of its tiles once and its tiles cover it. A file
// whose structure cannot be read here is left to libheif: "" too.
std::string HeifGridProblem(int fd, uint64_t size);

// Structure boxes larger than this are not read.
constexpr uint64_t kMaxHeifMetaBytes = 16u << 20;

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_FORMATS_HEIF_GRID_H_
