#include <pthread.h>
#include <sched.h>

#include <memory>
#include <system_error>
#include <utility>

#include "common/thread.h"

namespace kvref {

struct Thread::State {
  std::function<void()> body;
  pthread_t id{};
#ifdef __GLIBC__
  // The creator's cores, which the thread takes back once it runs.
  bool placed = false;
  cpu_set_t cores;
#endif
};

namespace {

void* Run(void* arg) {
  Thread::State& state = *static_cast<Thread::State*>(arg);
#ifdef __GLIBC__
  if (state.placed) pthread_setaffinity_np(pthread_self(), sizeof state.cores, &state.cores);
#endif
  state.body();
  return nullptr;
}

}  // namespace

Thread::Thread(std::function<void()> body) {
  std::unique_ptr<State> state(new State);
  state->body = std::move(body);
  pthread_attr_t attr;
  int err = pthread_attr_init(&attr);
  if (err) throw std::system_error(err, std::generic_category(), "pthread_attr_init");
#ifdef __GLIBC__
  // Any of the creator's cores but the one it is on; where that leaves
  // none, or the cores cannot be read, the system chooses.
  const int here = sched_getcpu();
  if (here >= 0 && here < CPU_SETSIZE && sched_getaffinity(0, sizeof state->cores, &state->cores) == 0 &&
      CPU_ISSET(here, &state->cores) && CPU_COUNT(&state->cores) > 1) {
    cpu_set_t others = state->cores;
    CPU_CLR(here, &others);
    state->placed = pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
  }
#endif
  err = pthread_create(&state->id, &attr, Run, state.get());
  pthread_attr_destroy(&attr);
  if (err) throw std::system_error(err, std::generic_category(), "pthread_create");
  state_ = state.release();
}

void Thread::join() {
  if (!state_) return;
  pthread_join(state_->id, nullptr);
  delete state_;
  state_ = nullptr;
}

}  // namespace kvref
