// The Little CMS functions the colour code calls. Where the build says so
// (KVREF_LCMS_AT_FIRST_USE), Little CMS is loaded only when the first
// colour profile is used: loading it cost every start of the program
// about 0.3 ms, and most photographs carry no profile.
#ifndef KVREF_IMAGING_COLOUR_LCMS_API_H_
#define KVREF_IMAGING_COLOUR_LCMS_API_H_

#include <lcms2.h>

namespace kvref::imaging {

struct LcmsApi {
#define KVREF_LCMS_FUNCTION(name) decltype(&cms##name) name;
#include "imaging/colour/lcms_functions.inc"
#undef KVREF_LCMS_FUNCTION
};

// The functions, loading Little CMS on the first call. Throws Error when it
// cannot be loaded.
const LcmsApi& Lcms();

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_COLOUR_LCMS_API_H_
