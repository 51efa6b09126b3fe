#include "imaging/picture.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/platform.h"
#include "imaging/colour/colour.h"
#include "imaging/colour/icc_profile.h"
#include "imaging/formats/bmp_reader.h"
#include "imaging/formats/heif_loader.h"
#include "imaging/formats/png_loader.h"
#include "imaging/jpeg/decode.h"
#include "imaging/resample/target_results.h"

namespace kvref {

namespace {

// A HEIF file starts with a file type box: its size, "ftyp", the major
// brand, a minor version and compatible brands. Still images carry one of
// the image brands among them (the structural "mif1" at least); video in
// the same box format (MP4, QuickTime) carries none.
bool IsHeif(const uint8_t* head, size_t n) {
  if (n < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  const uint32_t boxSize = (uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
  if (boxSize < 16) return false;
  static const char* const kBrands[] = {"mif1", "mif2", "msf1", "heic", "heix", "heim", "heis",
                                        "hevc", "hevx", "hevm", "hevs", "avif", "avis"};
  auto isImageBrand = [&](size_t at) {
    for (const char* brand : kBrands)
      if (std::memcmp(head + at, brand, 4) == 0) return true;
    return false;
  };
  if (isImageBrand(8)) return true;
  const size_t end = std::min<size_t>(boxSize, n);
  for (size_t at = 16; at + 4 <= end; at += 4)
    if (isImageBrand(at)) return true;
  return false;
}

}  // namespace

PictureKind PictureKindOf(const uint8_t* head, size_t n) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureKind::kJpeg;
  if (n >= 8 && std::memcmp(head, kPngSignature, 8) == 0) return PictureKind::kPng;
  if (n >= 2 && head[0] == 'B' && head[1] == 'M') return PictureKind::kBmp;
  if (IsHeif(head, n)) return PictureKind::kHeif;
  return PictureKind::kUnknown;
}

namespace {

// Bitmaps are read whole; larger files are refused.
constexpr uint64_t kMaxBmpFileBytes = 256ull << 20;

DecodedPicture DecodeBmp(const InputFile& file, const TargetPlanner& plan) {
  // InputFile::ReadAll reads from the current position; a fresh read of the
  // whole file by offset keeps this independent of earlier reads.
  if (file.size() > kMaxBmpFileBytes)
    throw Error(file.Describe() + " is too large (" + std::to_string(file.size()) +
                " bytes; bitmaps of at most " + std::to_string(kMaxBmpFileBytes) +
                " bytes are read)");
  std::string bytes(static_cast<size_t>(file.size()), '\0');
  long got = platform::ReadAt(file.fd(), 0, bytes.data(), bytes.size());
  if (got < 0) throw Error("cannot read " + file.Describe() + ": " + ErrnoText(errno));
  bytes.resize(static_cast<size_t>(got));

  BmpReader reader(bytes, file.Describe());
  DecodedPicture decoded;
  decoded.info = PictureInfo{PictureKind::kBmp, static_cast<uint32_t>(reader.width()),
                             static_cast<uint32_t>(reader.height())};
  std::string problem;
  if (!BmpEmbeddedProfile(bytes, &decoded.colour.icc, &problem)) {
    decoded.colour.kind = ColourTag::Kind::kDamaged;
    decoded.colour.problem = problem;
  } else if (!decoded.colour.icc.empty()) {
    decoded.colour.kind = ColourTag::Kind::kIcc;
  }
  const std::vector<Target> targets = plan(decoded.info);
  if (targets.empty()) return decoded;
  TargetResults sinks(targets, decoded.info.width, decoded.info.height, reader.width(),
                      reader.height(), 1);
  std::vector<uint8_t> row(static_cast<size_t>(reader.width()) * 3);
  for (int y = 0; y < reader.height(); ++y) {
    reader.ReadRow(y, row.data());
    sinks.AddRow(y, row.data());
  }
  if (reader.truncated())
    Warn(file.Describe() + " ends before its last pixel; what is missing shows as " +
         reader.missingShowsAs());
  decoded.results = sinks.Finish();
  return decoded;
}

}  // namespace

DecodedPicture DecodePicture(const InputFile& file, const TargetPlanner& plan) {
  uint8_t head[kPictureHeadBytes] = {};
  long got = platform::ReadAt(file.fd(), 0, head, sizeof head);
  if (got < 0) throw Error("cannot read " + file.Describe() + ": " + ErrnoText(errno));
  DecodedPicture decoded;
  switch (PictureKindOf(head, static_cast<size_t>(got))) {
    case PictureKind::kJpeg:
      decoded = DecodeJpeg(file, plan);
      break;
    case PictureKind::kPng:
      decoded = DecodePng(file, plan);
      break;
    case PictureKind::kBmp:
      decoded = DecodeBmp(file, plan);
      break;
    case PictureKind::kHeif:
      decoded = DecodeHeif(file, plan);
      break;
    case PictureKind::kUnknown:
      throw Error(file.Describe() +
                  " is not a picture this program can read (JPEG, PNG, BMP or HEIF)");
  }
  // Colour after the shrink: one transform, applied to each small result.
  if (!decoded.results.empty()) {
    const ColourTransform transform(decoded.colour, file.Describe());
    for (Image& result : decoded.results) transform.Apply(result);
    decoded.colour = ColourTag();
  }
  return decoded;
}

}  // namespace kvref
