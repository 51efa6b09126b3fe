/*
 * Turns a null library or function from the platform layer into an Error, so a lookup that returns
 * gives a non-null pointer.
 */
#include "common/shared_library.h"

#include <utility>

#include "common/error.h"
#include "common/platform.h"

namespace kvref {

// Only the pointer `name` is kept, so its string must outlive this object.
SharedLibrary::SharedLibrary(const char* name, std::string cannot)
    : name_(name), cannot_(std::move(cannot)) {
  std::string why;
  library_ = platform::OpenLibrary(name, &why);
  if (!library_) throw Error(cannot_ + why);
}

void* SharedLibrary::FindOrThrow(const char* symbol) const {
  void* function = platform::FindFunction(library_, symbol);
  if (!function) throw Error(cannot_ + name_ + " has no " + symbol);
  return function;
}

}  // namespace kvref
