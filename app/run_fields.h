// The fields of one run of the dialogue. `main` owns one and hands it to
// each step.
#ifndef KVREF_APP_RUN_FIELDS_H_
#define KVREF_APP_RUN_FIELDS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "pdb/charset.h"

namespace kvref::app {

struct RunFields {
  std::string jpegFilename;    // the photograph's path as typed
  // The photograph, opened once: the reference and the thumbnail are both
  // read through it, so that both come from the same file.
  std::shared_ptr<InputFile> photo;
  std::string bitmapFilename;  // the thumbnail source as typed, or the temporary bitmap
  std::string TNcaption;       // the caption as typed
  std::string fileTitle;       // jpegFilename less its last four bytes
  std::string deviceTitle;     // fileTitle as the databases store it
  std::string deviceCaption;   // TNcaption as the thumbnail database stores it
  std::string outputFilename;  // the database file most recently written
  uint32_t bitmapSize = 0;     // pixels in bitmapDone
  std::vector<uint16_t> bitmapDone;  // RGB565 pixels, top row first
  bool bitmapMadeByRun = false;      // this run wrote the temporary bitmap
  pdb::Charset charset = pdb::Charset::kWestern;  // the handheld's, for the title and caption
};

}  // namespace kvref::app

#endif  // KVREF_APP_RUN_FIELDS_H_
