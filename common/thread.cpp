/*
 * Move assignment waits for the thread held before taking the other's.
 */
#include "common/thread.h"

namespace kvref {

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    state_ = other.state_;
    other.state_ = nullptr;
  }
  return *this;
}

}  // namespace kvref
