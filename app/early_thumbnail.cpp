#include "app/early_thumbnail.h"

#include <system_error>
#include <utility>

#include "common/error.h"
#include "imaging/thumbnail.h"

namespace kvref::app {

EarlyThumbnail::EarlyThumbnail(std::shared_ptr<const InputFile> photo) : photo_(std::move(photo)) {
  try {
    thread_ = Thread([this] {
      WarningCollector collector;
      try {
        // The other thread mostly waits for the disk while it writes the
        // reference database: the decode may take the second core.
        image_ = imaging::ThumbnailForLetterOf(*photo_, 'c', imaging::kDefaultThumbnailName, 1,
                                               imaging::Fit::kStretch, &cancel_,
                                               /*spareCore=*/true);
      } catch (...) {
        error_ = std::current_exception();
      }
      warnings_ = collector.Take();
    });
  } catch (const std::system_error&) {
  }
}

EarlyThumbnail::~EarlyThumbnail() {
  Cancel();
  if (thread_.joinable()) thread_.join();
}

imaging::Image EarlyThumbnail::Take() {
  if (!thread_.joinable()) return imaging::ThumbnailForLetterOf(*photo_, 'c');
  thread_.join();
  for (const std::string& w : warnings_) Warn(w);
  if (error_) std::rethrow_exception(error_);
  return std::move(image_);
}

}  // namespace kvref::app
