#include <memory>
#include <thread>
#include <utility>

#include "common/thread.h"

namespace kvref {

// Windows starts a thread on an idle processor of its own accord.
struct Thread::State {
  std::thread thread;
};

Thread::Thread(std::function<void()> body) {
  std::unique_ptr<State> state(new State);
  state->thread = std::thread(std::move(body));
  state_ = state.release();
}

void Thread::join() {
  if (!state_) return;
  state_->thread.join();
  delete state_;
  state_ = nullptr;
}

}  // namespace kvref
