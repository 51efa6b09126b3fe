// What a photograph's reference database carries under make's lossless
// options: the photograph's own file, streamed as it is, or a JPEG made
// from it in memory (turned upright, made baseline, stripped).
#ifndef KVREF_APP_REFERENCE_SOURCE_H_
#define KVREF_APP_REFERENCE_SOURCE_H_

#include <string>

#include "common/file_io.h"

namespace kvref::app {

struct LosslessOptions {
  bool upright = false;   // undo the EXIF orientation
  bool baseline = false;  // progressive or arithmetic coding becomes baseline Huffman
  bool strip = false;     // metadata and colour profiles removed (but for
                          // an orientation not undone)
  bool any() const { return upright || baseline || strip; }
};

struct ReferenceSource {
  bool copyFile = true;  // the photograph's file, unchanged
  std::string bytes;     // else the JPEG to carry
  // How the stored photograph must be moved to stand upright (an EXIF
  // orientation, 1 to 8), for the thumbnail: 1 unless --upright found one.
  int orientation = 1;
};

// Decides, from the content of the open photograph `photo`, what its
// reference carries. Only what must change is read whole. Throws Error
// when a change is due but cannot be made.
ReferenceSource ChooseReferenceSource(InputFile& photo, const LosslessOptions& options);

}  // namespace kvref::app

#endif  // KVREF_APP_REFERENCE_SOURCE_H_
