#include "imaging/formats/heif_api.h"

#ifdef KVREF_HEIF_AT_FIRST_USE
#include "common/shared_library.h"
#endif

namespace kvref::imaging {

#ifdef KVREF_HEIF_AT_FIRST_USE
namespace {

HeifApi LoadHeif() {
  const SharedLibrary library(KVREF_HEIF_LIBRARY, "cannot decode HEIF pictures: ");
  HeifApi api;
#define KVREF_HEIF_FUNCTION(name) library.Find(api.name, "heif_" #name);
#include "imaging/formats/heif_functions.inc"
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
#include "imaging/formats/heif_functions.inc"
#undef KVREF_HEIF_FUNCTION
  };
  return api;
}

#endif

}  // namespace kvref::imaging
