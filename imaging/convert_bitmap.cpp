/*
 * Turns a bitmap that is already a thumbnail into RGB565 pixels, without scaling.
 * ReadThumbnailBitmap reads the file, up to a size limit, and passes its bytes to
 * ConvertBitmapBytes, which throws when the dimensions are wrong but only warns when pixels are
 * missing.
 */
#include "imaging/convert_bitmap.h"

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/formats/bmp_reader.h"
#include "imaging/resample/rgb565.h"

namespace kvref::imaging {

std::vector<uint16_t> ConvertBitmapBytes(const std::string& bytes, const std::string& describe) {
  BmpReader reader(bytes, describe);
  // The thumbnail database's record offsets are fixed for 80 x 60 pixels;
  // any other size would make a corrupt database.
  if (reader.width() != kThumbWidth || reader.height() != kThumbHeight)
    throw Error(describe + " is " + std::to_string(reader.width()) + " x " +
                std::to_string(reader.height()) + " pixels; a thumbnail bitmap must be exactly " +
                std::to_string(kThumbWidth) + " x " + std::to_string(kThumbHeight));
  // Comes after the size check, so a bitmap about to be refused is not also reported here as
  // truncated.
  if (reader.truncated())
    Warn(describe + " ends before its last pixel; what is missing shows as " +
         reader.missingShowsAs());
  return ToRgb565(reader.ReadAll());
}

std::vector<uint16_t> ReadThumbnailBitmap(const std::string& path) {
  InputFile file(path, "bitmap");
  return ConvertBitmapBytes(file.ReadAll(kMaxThumbnailBitmapBytes), file.Describe());
}

}  // namespace kvref::imaging
