// A shared library loaded for the rest of the run, for a library used only
// by some runs: its functions are found by name and called through
// pointers, so that the program starts without it.
#ifndef KVREF_COMMON_SHARED_LIBRARY_H_
#define KVREF_COMMON_SHARED_LIBRARY_H_

#include <string>

namespace kvref {

class SharedLibrary {
 public:
  // Loads `name` (never unloaded). Throws Error, its message starting with
  // `cannot`, when it cannot be loaded.
  SharedLibrary(const char* name, std::string cannot);

  // Sets `function` to the library's function `symbol`; throws Error when
  // it has none.
  template <typename Function>
  void Find(Function& function, const char* symbol) const {
    function = reinterpret_cast<Function>(FindOrThrow(symbol));
  }

 private:
  void* FindOrThrow(const char* symbol) const;

  const char* name_;
  std::string cannot_;
  void* library_;
};

}  // namespace kvref

#endif  // KVREF_COMMON_SHARED_LIBRARY_H_
