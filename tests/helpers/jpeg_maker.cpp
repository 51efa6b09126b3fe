/*
 * Encodes RGB pictures to JPEG strings through libjpeg, decodes them back in three ways, and edits
 * or builds marker segments at byte level. The encoder turns JpegOptions into libjpeg settings in
 * the order the library needs, then converts and feeds one row at a time. The decoders share one
 * sequence (read the header, override the defaults, start, read rows) and differ in the settings
 * between. A libjpeg error in either direction aborts the process, so no caller gets an error
 * value.
 */
#include "tests/helpers/jpeg_maker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

#include "imaging/colour/cmyk.h"

namespace kvref {

namespace {

// A helper that fails has a broken test, so it just stops the test run.
void DieOnError(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::fprintf(stderr, "test JPEG helper: libjpeg: %s\n", text);
  // libjpeg does not expect error_exit to return; its state is unusable afterwards.
  std::abort();
}

// Replaces libjpeg's message hook in the decoders, so warnings about damaged data are neither
// printed nor counted and decoding goes on.
void Quiet(j_common_ptr, int) {}

}  // namespace

std::string EncodeJpeg(const imaging::Image& image, const JpegOptions& o) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = DieOnError;
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  // libjpeg allocates the output buffer and may replace it as it grows; this function has to free
  // the final one.
  jpeg_mem_dest(&cinfo, &mem, &memSize);

  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  const bool cmyk = o.colour == JpegColour::kCmyk || o.colour == JpegColour::kYcck;
  if (cmyk) {
    cinfo.in_color_space = JCS_CMYK;
    cinfo.input_components = 4;
  } else if (o.colour == JpegColour::kGrey) {
    cinfo.in_color_space = JCS_GRAYSCALE;
    cinfo.input_components = 1;
  } else {
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
  }
  // The defaults depend on in_color_space, so that is set first. They give YCbCr for RGB input and
  // greyscale for grey, which is why the switch leaves those cases alone.
  jpeg_set_defaults(&cinfo);
  switch (o.colour) {
    case JpegColour::kRgb: jpeg_set_colorspace(&cinfo, JCS_RGB); break;
    case JpegColour::kCmyk: jpeg_set_colorspace(&cinfo, JCS_CMYK); break;
    case JpegColour::kYcck: jpeg_set_colorspace(&cinfo, JCS_YCCK); break;
    default: break;
  }
  // Must follow jpeg_set_colorspace, which turns the marker on for both four-component forms.
  if (cmyk) cinfo.write_Adobe_marker = o.adobeInverted ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  // Also after jpeg_set_colorspace, since that call resets the sampling factors. With 2 x 2 here
  // the other components keep one sample for every four of the first; in plain CMYK the first
  // component is cyan.
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = c == 0 ? o.lumaH : 1;
    cinfo.comp_info[c].v_samp_factor = c == 0 ? o.lumaV : 1;
  }
  if (o.arithmetic) cinfo.arith_code = TRUE;
  if (o.restartRows > 0) cinfo.restart_in_rows = o.restartRows;
  // libjpeg keeps a pointer into this vector, not a copy, so it must outlive compression, and its
  // address is taken only once the last scan has been added.
  std::vector<jpeg_scan_info> scans;
  if (o.progressive && o.dcScans != JpegOptions::DcScans::kLibjpeg) {
    const int n = cinfo.num_components;
    // `ss` to `se` is the range of coefficients in zigzag order (0 is DC). `ah` and `al` are the
    // low bits missing before and after the scan, 0 for `ah` meaning a first pass.
    auto add = [&](std::vector<int> comps, int ss, int se, int ah, int al) {
      jpeg_scan_info s{};
      s.comps_in_scan = static_cast<int>(comps.size());
      for (size_t k = 0; k < comps.size(); ++k) s.component_index[k] = comps[k];
      s.Ss = ss, s.Se = se, s.Ah = ah, s.Al = al;
      scans.push_back(s);
    };
    std::vector<int> all;
    for (int c = 0; c < n; ++c) all.push_back(c);
    if (o.dcScans == JpegOptions::DcScans::kInterleaved) {
      add(all, 0, 0, 0, o.dcAl);
    } else if (o.dcScans == JpegOptions::DcScans::kEachComponent) {
      for (int c = 0; c < n; ++c) add({c}, 0, 0, 0, o.dcAl);
    } else {
      add({0}, 0, 0, 0, o.dcAl);
      // Needs at least two components: for a grey picture this scan would be empty, which libjpeg
      // rejects.
      add(std::vector<int>(all.begin() + 1, all.end()), 0, 0, 0, o.dcAl);
    }
    // A progressive AC scan may hold only one component, so each gets its own.
    for (int c = 0; c < n; ++c) add({c}, 1, 63, 0, 0);
    // Refines DC by one bit, the most a single scan may add. With dcAl = 1 the first scans send
    // each DC value without its lowest bit and this one supplies it.
    if (o.dcAl > 0) add(all, 0, 0, o.dcAl, o.dcAl - 1);
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  } else if (o.progressive) {
    jpeg_simple_progression(&cinfo);
  } else if (o.scanPerComponent) {
    // One scan for each component covering coefficients 0 to 63 at full precision; the zeroed
    // struct already sets Ss, Ah and Al.
    for (int c = 0; c < cinfo.num_components; ++c) {
      jpeg_scan_info s{};
      s.comps_in_scan = 1;
      s.component_index[0] = c;
      s.Se = 63;
      scans.push_back(s);
    }
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  if (o.optimizeCoding) cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  // The profile has to be written after jpeg_start_compress and before the first row. libjpeg
  // splits it into as many APP2 segments as it needs.
  if (!o.iccProfile.empty())
    jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(o.iccProfile.data()),
                           static_cast<unsigned>(o.iccProfile.size()));

  std::vector<JSAMPLE> row(static_cast<size_t>(image.width) * cinfo.input_components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* p = image.row(static_cast<int>(cinfo.next_scanline));
    for (int x = 0; x < image.width; ++x, p += 3) {
      if (cmyk) {
        // Works in inverted ink, where 255 is none. RGB (200, 100, 50) gives k = 200 and c, m, y =
        // 255, 128, 64; multiplying back, 128 * 200 / 255 is 100 again. Black has no largest value
        // to divide by, so all four become 0, full ink.
        int most = std::max({p[0], p[1], p[2]});
        int c = most ? (p[0] * 255 + most / 2) / most : 0;
        int m = most ? (p[1] * 255 + most / 2) / most : 0;
        int y = most ? (p[2] * 255 + most / 2) / most : 0;
        int k = most;  // inverted: 255 - black ink
        // Plain ink for the same pixel is c, m, y, k = 0, 127, 191, 55.
        if (!o.adobeInverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        JSAMPLE* q = &row[static_cast<size_t>(x) * 4];
        q[0] = static_cast<JSAMPLE>(c);
        q[1] = static_cast<JSAMPLE>(m);
        q[2] = static_cast<JSAMPLE>(y);
        q[3] = static_cast<JSAMPLE>(k);
      } else if (o.colour == JpegColour::kGrey) {
        // The weights add up to 1000, so white stays 255; the 500 rounds to nearest.
        row[static_cast<size_t>(x)] = static_cast<JSAMPLE>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000);
      } else {
        std::copy(p, p + 3, &row[static_cast<size_t>(x) * 3]);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // `mem` and `memSize` get their final values only here, so the string is made afterwards.
  // Destroying the compressor does not free the buffer.
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(mem), memSize);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

imaging::Image DecodeJpegFull(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = DieOnError;
  err.emit_message = Quiet;
  jpeg_create_decompress(&cinfo);
  // The source reads straight from `bytes` without copying it.
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Set after jpeg_read_header, which fills in the defaults. Grey files are widened to RGB, but
  // libjpeg has no conversion from CMYK or YCCK, so those end in DieOnError.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  imaging::Image image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {image.row(static_cast<int>(cinfo.output_scanline))};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

imaging::Image DecodeJpegExact(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = DieOnError;
  err.emit_message = Quiet;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  cinfo.dct_method = JDCT_FLOAT;
  // Each chroma sample is repeated over the pixels it covers instead of being blended with its
  // neighbours, so a pixel does not depend on the block next to it.
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  imaging::Image image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {image.row(static_cast<int>(cinfo.output_scanline))};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

std::string WithSegment(const std::string& jpeg, int marker, const std::string& payload) {
  // The length field counts its own two bytes but not the marker: a payload of 4 gives 6. As it
  // has 16 bits, the payload can be at most 65533 bytes.
  const size_t length = payload.size() + 2;
  std::string segment = {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF)};
  return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

// The TIFF header is a byte order mark, the number 42 and the offset 8 of the first IFD, counted
// from the mark and not from "Exif". Lengths are given explicitly because the literals contain
// zero bytes.
std::string ExifPayload(int orientation, bool big) {
  std::string t = big ? std::string("MM\0\x2A\0\0\0\x08", 8) : std::string("II\x2A\0\x08\0\0\0", 8);
  auto u16 = [&](int v) {
    const char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v & 0xFF);
    t += big ? std::string{hi, lo} : std::string{lo, hi};
  };
  auto u32 = [&](uint32_t v) {
    if (big) {
      u16(static_cast<int>(v >> 16));
      u16(static_cast<int>(v & 0xFFFF));
    } else {
      u16(static_cast<int>(v & 0xFFFF));
      u16(static_cast<int>(v >> 16));
    }
  };
  // Must match the number of entries written below, or a reader would misplace the end of the IFD.
  const int entries = orientation ? 3 : 2;
  u16(entries);
  // Make (ASCII, 4 bytes, inline), then the orientation, then a resolution
  // unit, sorted by tag as TIFF asks.
  u16(0x010F), u16(2), u32(4), t += "Cam";
  // The terminating zero belongs to the count of 4 and fills the value field exactly, so no offset
  // is needed.
  t += '\0';
  // A SHORT sits in the first two bytes of the four-byte value field in either byte order, hence
  // the zero after it.
  if (orientation) u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
  u16(0x0128), u16(3), u32(1), u16(2), u16(0);
  u32(0);  // no next IFD
  return std::string("Exif\0\0", 6) + t;
}

imaging::Image DecodeJpegDcAtEighth(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = DieOnError;
  err.emit_message = Quiet;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg can turn YCCK into CMYK but neither into RGB, so these rows go through CmykToRgb
  // below.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool inverted = cinfo.saw_Adobe_marker;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // Output sizes round up: a width of 83 becomes 11.
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  // Separates reading scans from producing pixels, so the loop below can stop after any scan and
  // show what has arrived.
  cinfo.buffered_image = TRUE;
  // Otherwise libjpeg would estimate missing AC coefficients from neighbouring DC values.
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  for (;;) {
    int status = jpeg_consume_input(&cinfo);
    if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED) break;
    bool dc = cinfo.coef_bits != nullptr;  // a sequential file is read whole
    // The entry is -1 until a scan has brought the component's DC, then the number of low bits
    // still missing. Any value from 0 up will do, so refinement scans are not awaited.
    for (int c = 0; dc && c < cinfo.num_components; ++c) dc = cinfo.coef_bits[c][0] >= 0;
    // The table changes when a scan begins, so the scan must also be complete. With a DC scan for
    // each of three components this stops after the third.
    if (status == JPEG_SCAN_COMPLETED && dc) break;
  }
  jpeg_start_output(&cinfo, cinfo.input_scan_number);
  imaging::Image image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  std::vector<JSAMPLE> row(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (cmyk)
      imaging::CmykToRgb(row.data(), image.width, inverted, image.row(y));
    else
      std::copy(row.begin(), row.end(), image.row(y));
  }
  jpeg_finish_output(&cinfo);
  // Aborts instead of finishing, because jpeg_finish_decompress would read the remaining scans up
  // to the end of the file.
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

size_t FindSofSize(const std::string& jpeg) {
  // Starts after the start-of-image marker. The bound keeps all four bytes of height and width, i
  // + 5 to i + 8, inside the string. Other frame markers, such as those of arithmetic coding, do
  // not match.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(jpeg[k]); };
    if (b(i) == 0xFF && (b(i + 1) == 0xC0 || b(i + 1) == 0xC1 || b(i + 1) == 0xC2))
      return i + 5;  // marker, length (2), precision (1), then height
  }
  return std::string::npos;
}

// Unlike WithSegment this adds no marker or length: each string must already carry both. They keep
// the order given.
std::string InsertJpegSegments(const std::string& jpeg, const std::vector<std::string>& segments) {
  std::string out = jpeg.substr(0, 2);
  for (const std::string& s : segments) out += s;
  return out + jpeg.substr(2);
}

std::string IccSegment(int sequence, int count, const std::string& bytes) {
  // Counts the length field, the identifier with its zero, the two chunk numbers and the data: 100
  // bytes give 116. One chunk can hold at most 65519 bytes.
  const size_t length = 2 + 12 + 2 + bytes.size();
  std::string s = "\xFF\xE2";
  s += static_cast<char>(length >> 8);
  s += static_cast<char>(length & 0xFF);
  s += std::string("ICC_PROFILE", 12);
  s += static_cast<char>(sequence);
  s += static_cast<char>(count);
  return s + bytes;
}

}  // namespace kvref
