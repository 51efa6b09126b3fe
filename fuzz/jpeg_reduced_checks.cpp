/*
 * Decodes one JPEG at reduced size twice, with the program's own reader and with libjpeg, and
 * measures how far the two pictures lie apart. Both decoders return their rows as one packed RGB
 * string, so pictures compare byte by byte and an empty string means no picture. The comparison
 * runs the reader on one thread first, then demands an identical pipelined result before
 * consulting libjpeg.
 */
#include "fuzz/jpeg_reduced_checks.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "imaging/colour/cmyk.h"
#include "imaging/jpeg/reduced_reader.h"

namespace kvref {

namespace {

struct Failing {
  // Must stay the first member: JumpOut casts libjpeg's pointer to it back to the whole struct.
  jpeg_error_mgr err;
  jmp_buf jump;
};

void JumpOut(j_common_ptr cinfo) { longjmp(reinterpret_cast<Failing*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr, int) {}

}  // namespace

std::string ReducedRows(const std::string& path, int reduction, bool pipelined) {
  InputFile file(path, "picture");
  std::string rows;
  jpeg::JpegReducedRows how;
  how.pipelined = pipelined;
  how.choose = [&](uint32_t w, uint32_t h, bool) {
    // The product is taken in 64 bits so that large sides cannot wrap; 4096 x 4096 is exactly 2^24
    // and still passes.
    return static_cast<uint64_t>(w) * h <= (1u << 24) ? reduction : 0;
  };
  how.row = [&](int y, int width, const uint8_t* rgb) {
    if (static_cast<size_t>(y) * width * 3 != rows.size()) std::abort();  // rows in order
    rows.append(reinterpret_cast<const char*>(rgb), static_cast<size_t>(width) * 3);
  };
  if (!jpeg::ReadJpegReduced(file.fd(), how)) return "";
  return rows;
}

std::string LibjpegRows(const std::string& path, int reduction) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
  }
  jpeg_decompress_struct cinfo;
  Failing failing;
  cinfo.err = jpeg_std_error(&failing.err);
  failing.err.error_exit = JumpOut;
  failing.err.emit_message = Quiet;
  jpeg_create_decompress(&cinfo);
  std::string rows;
  // Any libjpeg error from here on lands in this branch, since error_exit must not return to its
  // caller.
  if (setjmp(failing.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return "";
  }
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg turns YCCK into CMYK but not into RGB, so CmykToRgb does the last step for each row.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(reduction);
  jpeg_start_decompress(&cinfo);
  std::vector<JSAMPLE> row(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  std::vector<uint8_t> rgb(static_cast<size_t>(cinfo.output_width) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW at[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, at, 1);
    if (cmyk) {
      imaging::CmykToRgb(row.data(), static_cast<int>(cinfo.output_width), cinfo.saw_Adobe_marker,
                         rgb.data());
      rows.append(rgb.begin(), rgb.end());
    } else {
      rows.append(row.begin(), row.end());
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rows;
}

int ReducedAndLibjpegDifference(const std::string& path) {
  int worst = -1;
  for (int reduction : {4, 2}) {
    const std::string ours = ReducedRows(path, reduction, false);
    if (ours.empty()) continue;
    if (ReducedRows(path, reduction, true) != ours) return 1000;
    const std::string theirs = LibjpegRows(path, reduction);
    if (theirs.size() != ours.size()) return 1000;
    // Once one scale has been compared the result is at least 0, which leaves -1 to mean neither.
    worst = std::max(worst, 0);
    for (size_t i = 0; i < ours.size(); ++i)
      worst = std::max(worst,
                       std::abs(static_cast<uint8_t>(ours[i]) - static_cast<uint8_t>(theirs[i])));
  }
  return worst;
}

}  // namespace kvref
