// The photograph's 80 x 60 thumbnail, made on a second thread while the
// reference database is written and the user answers, so that the common
// answer "c" finds it ready.
#ifndef KVREF_APP_EARLY_THUMBNAIL_H_
#define KVREF_APP_EARLY_THUMBNAIL_H_

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/thread.h"
#include "imaging/image/image.h"

namespace kvref::app {

class EarlyThumbnail {
 public:
  // Starts making the thumbnail of the open photograph `photo`, which the
  // caller goes on reading meanwhile (by offset: the thread never moves
  // its position). Failing to start a thread only means Take() will make
  // it then.
  explicit EarlyThumbnail(std::shared_ptr<const InputFile> photo);
  // Stops the work and waits for the thread; its result is dropped.
  ~EarlyThumbnail();
  EarlyThumbnail(const EarlyThumbnail&) = delete;
  EarlyThumbnail& operator=(const EarlyThumbnail&) = delete;

  // The thumbnail, exactly as ThumbnailForLetterOf(photo, 'c') makes it:
  // its warnings are given now and its error is thrown now.
  imaging::Image Take();

  // Tells the thread to stop at its next row: the thumbnail will not be
  // taken. It no longer competes with the work that is wanted.
  void Cancel() { cancel_.store(true, std::memory_order_relaxed); }

 private:
  std::shared_ptr<const InputFile> photo_;
  std::atomic<bool> cancel_{false};
  Thread thread_;
  imaging::Image image_;
  std::vector<std::string> warnings_;
  std::exception_ptr error_;
};

}  // namespace kvref::app

#endif  // KVREF_APP_EARLY_THUMBNAIL_H_
