/*
 * Holds the one table of picture formats and answers lookups from it. Recognition walks the table
 * in order and takes the first match, while FormatOf searches by kind. The message list is built
 * from the same rows, so it follows the table.
 */
#include "imaging/picture_format.h"

#include "imaging/formats/bmp_loader.h"
#include "imaging/formats/heif_loader.h"
#include "imaging/formats/png_loader.h"
#include "imaging/jpeg/decode.h"

namespace kvref::imaging {

const std::vector<PictureFormat>& PictureFormats() {
  // Built on first use and never changed, so the pointers FormatOf returns stay good.
  static const std::vector<PictureFormat> formats = {
      {PictureKind::kJpeg,
       "JPEG",
       "a JPEG picture",
       {"jpg", "jpeg"},
       ".jpg",
       jpeg::IsJpeg,
       jpeg::DecodeJpeg},
      {PictureKind::kPng, "PNG", "a PNG picture", {"png"}, ".png", IsPng, DecodePng},
      {PictureKind::kBmp, "BMP", "a BMP picture", {"bmp"}, ".bmp", IsBmp, DecodeBmp},
      // HEIF covers every picture in its container, AVIF included: they are
      // told apart only when decoded.
      {PictureKind::kHeif, "HEIF", "a HEIF picture", {"heic", "heif"}, ".heic", IsHeif, DecodeHeif},
  };
  return formats;
}

const PictureFormat* FormatOf(PictureKind kind) {
  for (const PictureFormat& format : PictureFormats())
    if (format.kind == kind) return &format;
  return nullptr;
}

std::string PictureFormatNames() {
  const std::vector<PictureFormat>& formats = PictureFormats();
  std::string names;
  for (size_t i = 0; i < formats.size(); ++i) {
    // With four formats, i = 1 and 2 put ", " before the name and i = 3 puts " or ".
    if (i > 0) names += i + 1 == formats.size() ? " or " : ", ";
    names += formats[i].name;
  }
  return names;
}

}  // namespace kvref::imaging
