/*
 * Tries reductions from strongest to weakest, returning the first that suits both axes.
 */
#include "imaging/jpeg/scale.h"

#include <initializer_list>

namespace kvref::jpeg {

int JpegReduction(double imageW, double imageH, int dstW, int dstH) {
  for (int s : {8, 4, 2})
    if (imageW / s >= 4.0 * dstW && imageH / s >= 4.0 * dstH) return s;
  return 1;
}

}  // namespace kvref::jpeg
