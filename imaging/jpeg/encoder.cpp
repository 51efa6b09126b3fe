#include "imaging/jpeg/encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "common/error.h"

namespace kvref::jpeg {

// As in the decoder, libjpeg's fatal errors longjmp() back into Encode,
// which holds no C++ object.

namespace {

struct EncodeJob {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  std::jmp_buf jmp;
  bool created;
  char failure[JMSG_LENGTH_MAX];
  unsigned char* mem;
  unsigned long memSize;

  ~EncodeJob() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(mem);
  }
};

void ErrorExit(j_common_ptr cinfo) {
  EncodeJob* job = static_cast<EncodeJob*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, job->failure);
  std::longjmp(job->jmp, 1);
}

void OutputMessage(j_common_ptr) {}

bool Encode(EncodeJob* job, const imaging::Image* image, int quality) {
  if (setjmp(job->jmp)) return false;
  j_compress_ptr cinfo = &job->cinfo;
  jpeg_create_compress(cinfo);
  job->created = true;
  jpeg_mem_dest(cinfo, &job->mem, &job->memSize);
  cinfo->image_width = static_cast<JDIMENSION>(image->width);
  cinfo->image_height = static_cast<JDIMENSION>(image->height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);  // YCbCr, luma sampled 2 x 2: 4:2:0
  jpeg_set_quality(cinfo, quality, TRUE);
  cinfo->optimize_coding = TRUE;
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(image->row(static_cast<int>(cinfo->next_scanline)));
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

std::string EncodeBaselineJpeg(const imaging::Image& image, int quality) {
  if (image.width < 1 || image.height < 1 || image.width > JPEG_MAX_DIMENSION ||
      image.height > JPEG_MAX_DIMENSION)
    throw Error("cannot encode a picture of " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels as JPEG (at most " +
                std::to_string(JPEG_MAX_DIMENSION) + " a side)");
  std::unique_ptr<EncodeJob> job(new EncodeJob());
  job->cinfo.err = jpeg_std_error(&job->err);
  job->err.error_exit = ErrorExit;
  job->err.output_message = OutputMessage;
  job->cinfo.client_data = job.get();
  if (!Encode(job.get(), &image, quality)) throw Error(std::string("cannot encode JPEG: ") + job->failure);
  return std::string(reinterpret_cast<const char*>(job->mem), job->memSize);
}

}  // namespace kvref::jpeg
