#include "imaging/colour/lcms_api.h"

#ifdef KVREF_LCMS_AT_FIRST_USE
#include "common/shared_library.h"
#endif

namespace kvref::imaging {

#ifdef KVREF_LCMS_AT_FIRST_USE
namespace {

LcmsApi LoadLcms() {
  const SharedLibrary library(KVREF_LCMS_LIBRARY, "cannot load Little CMS: ");
  LcmsApi api;
#define KVREF_LCMS_FUNCTION(name) library.Find(api.name, "cms" #name);
#include "imaging/colour/lcms_functions.inc"
#undef KVREF_LCMS_FUNCTION
  // Never closed: Little CMS stays loaded for the rest of the run.
  return api;
}

}  // namespace

const LcmsApi& Lcms() {
  // Loaded once, by whichever thread comes first; a failure is tried again
  // next time and says why each time.
  static const LcmsApi api = LoadLcms();
  return api;
}

#else

const LcmsApi& Lcms() {
  static const LcmsApi api = {
#define KVREF_LCMS_FUNCTION(name) &cms##name,
#include "imaging/colour/lcms_functions.inc"
#undef KVREF_LCMS_FUNCTION
  };
  return api;
}

#endif

}  // namespace kvref::imaging
