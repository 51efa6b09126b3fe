#include "imaging/heif_api.h"

#include <string>
#include <type_traits>

#include "common/error.h"

#ifdef KVREF_HEIF_AT_FIRST_USE
#include "common/platform.h"

namespace {

HeifApi LoadHeif() {
  std::string why;
  void* library = platform::OpenLibrary(KVREF_HEIF_LIBRARY, &why);
  if (!library) throw Error("cannot decode HEIF pictures: " + why);
  HeifApi api;
  auto find = [&](auto& function, const char* name) {
    void* symbol = platform::FindFunction(library, name);
    if (!symbol) throw Error(std::string("cannot decode HEIF pictures: ") + KVREF_HEIF_LIBRARY + " has no " + name);
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
  };
#define KVREF_HEIF_FUNCTION(name) find(api.name, "heif_" #name);
#include "imaging/heif_functions.inc"
#undef KVREF_HEIF_FUNCTION
  // Never closed: libheif stays loaded for the rest of the run.
  return api;
}

}  // namespace

const HeifApi& Heif() {
  // Loaded once, by whichever thread comes first; a failure is tried again
  // next time and says why each time.
  static const HeifApi api = LoadHeif();
  return api;
}

#else

const HeifApi& Heif() {
  static const HeifApi api = {
#define KVREF_HEIF_FUNCTION(name) &heif_##name,
#include "imaging/heif_functions.inc"
#undef KVREF_HEIF_FUNCTION
  };
  return api;
}

#endif
