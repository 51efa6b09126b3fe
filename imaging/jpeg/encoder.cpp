/*
 * Feeds rows of RGB to libjpeg and gives back the finished file as a string. The constructor
 * starts the compression, TakeRow() passes on one row at a time and Finish() completes the file,
 * all working on one heap-held Compression. Calls into libjpeg that can fail sit in small
 * functions that return false after a fatal error, which the class turns into an Error with
 * libjpeg's text.
 */
#include "imaging/jpeg/encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "common/error.h"

namespace kvref::jpeg {

// As in the decoder, libjpeg's fatal errors longjmp() back into the step
// that called it, which holds no C++ object.

struct BaselineJpegWriter::Compression {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  std::jmp_buf jmp;
  // False until jpeg_create_compress() has returned, because `new Compression()` zeroes the
  // fields.
  bool created;
  char failure[JMSG_LENGTH_MAX];
  unsigned char* mem;
  unsigned long memSize;

  ~Compression() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(mem);
  }
};

namespace {

using EncodeJob = BaselineJpegWriter::Compression;

void ErrorExit(j_common_ptr cinfo) {
  EncodeJob* job = static_cast<EncodeJob*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, job->failure);
  std::longjmp(job->jmp, 1);
}

void OutputMessage(j_common_ptr) {}

bool StartEncoding(EncodeJob* job, int width, int height, int quality) {
  if (setjmp(job->jmp)) return false;
  j_compress_ptr cinfo = &job->cinfo;
  jpeg_create_compress(cinfo);
  job->created = true;
  jpeg_mem_dest(cinfo, &job->mem, &job->memSize);
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  // Needs in_color_space set already, and resets the quality tables and optimize_coding, so those
  // two follow it.
  jpeg_set_defaults(cinfo);  // YCbCr, luma sampled 2 x 2: 4:2:0
  jpeg_set_quality(cinfo, quality, TRUE);
  cinfo->optimize_coding = TRUE;
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

bool EncodeRow(EncodeJob* job, const uint8_t* rgb) {
  // Set anew in each step, as a jump target dies with the function that set it.
  if (setjmp(job->jmp)) return false;
  JSAMPROW row = const_cast<JSAMPLE*>(rgb);
  jpeg_write_scanlines(&job->cinfo, &row, 1);
  return true;
}

bool FinishEncoding(EncodeJob* job) {
  if (setjmp(job->jmp)) return false;
  jpeg_finish_compress(&job->cinfo);
  return true;
}

Error EncodeFailure(const EncodeJob& job) {
  return Error(std::string("cannot encode JPEG: ") + job.failure);
}

}  // namespace

BaselineJpegWriter::BaselineJpegWriter(int width, int height, int quality)
    : job_(new Compression()), height_(height) {
  if (width < 1 || height < 1 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    throw Error("cannot encode a picture of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels as JPEG (at most " +
                std::to_string(JPEG_MAX_DIMENSION) + " a side)");
  job_->cinfo.err = jpeg_std_error(&job_->err);
  job_->err.error_exit = ErrorExit;
  job_->err.output_message = OutputMessage;
  // jpeg_create_compress() clears the struct except `err` and `client_data`, so an error inside it
  // already finds the job.
  job_->cinfo.client_data = job_.get();
  if (!StartEncoding(job_.get(), width, height, quality)) throw EncodeFailure(*job_);
}

BaselineJpegWriter::~BaselineJpegWriter() = default;

void BaselineJpegWriter::TakeRow(int y, const uint8_t* rgb) {
  // With a height of 2, rows 0 and 1 pass; a further row 2 matches next_ but fails the second
  // test.
  if (y != next_ || next_ >= height_)
    throw Error("cannot encode JPEG: row " + std::to_string(y) + " came out of turn");
  if (!EncodeRow(job_.get(), rgb)) throw EncodeFailure(*job_);
  ++next_;
}

std::string BaselineJpegWriter::Finish() {
  if (next_ != height_)
    throw Error("cannot encode JPEG: " + std::to_string(height_ - next_) + " rows never came");
  if (!FinishEncoding(job_.get())) throw EncodeFailure(*job_);
  // libjpeg stores the final address and size only in jpeg_finish_compress(), so they are read
  // after it.
  return std::string(reinterpret_cast<const char*>(job_->mem), job_->memSize);
}

std::string EncodeBaselineJpeg(const imaging::Image& image, int quality) {
  BaselineJpegWriter writer(image.width, image.height, quality);
  for (int y = 0; y < image.height; ++y) writer.TakeRow(y, image.row(y));
  return writer.Finish();
}

}  // namespace kvref::jpeg
