// The libheif functions the HEIF reader calls. Where the build says so
// (KVREF_HEIF_AT_FIRST_USE), libheif is loaded only when the first HEIF
// picture is read: loading it starts its decoders, which costs more than
// the rest of a run's start, and most runs read no HEIF at all.
#ifndef KVREF_IMAGING_FORMATS_HEIF_API_H_
#define KVREF_IMAGING_FORMATS_HEIF_API_H_

#include <libheif/heif.h>

namespace kvref::imaging {

struct HeifApi {
#define KVREF_HEIF_FUNCTION(name) decltype(&heif_##name) name;
#include "imaging/formats/heif_functions.inc"
#undef KVREF_HEIF_FUNCTION
};

// The functions, loading libheif on the first call. Throws Error when it
// cannot be loaded.
const HeifApi& Heif();

}  // namespace kvref::imaging

#endif  // KVREF_IMAGING_FORMATS_HEIF_API_H_
