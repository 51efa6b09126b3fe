// A thread for work that should start at once, beside its creator.
//
// A new thread is queued on its creator's core. Most systems soon move it
// to an idle one, but some leave it there until the creator's turn ends or
// the next balancing, up to a scheduler tick later: a Linux virtual machine
// here took 0.1 to 4 ms to start a thread while its creator kept busy.
// Where a thread's cores can be chosen as it is made (Linux), it is
// started on another core its creator may use and then let run on all of
// them; elsewhere it is an ordinary std::thread.
#ifndef KVREF_COMMON_THREAD_H_
#define KVREF_COMMON_THREAD_H_

#include <functional>

namespace kvref {

class Thread {
 public:
  Thread() = default;
  // Runs `body`, which must not throw; throws std::system_error where no
  // thread can be made.
  explicit Thread(std::function<void()> body);
  Thread(Thread&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Waits for the thread, as join does.
  ~Thread() { join(); }

  bool joinable() const { return state_ != nullptr; }
  void join();

  struct State;

 private:
  State* state_ = nullptr;
};

}  // namespace kvref

#endif  // KVREF_COMMON_THREAD_H_
