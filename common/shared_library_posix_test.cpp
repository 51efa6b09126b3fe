/*
 * Looks up one function the math library has and one it lacks, checking the call and the whole
 * error message.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "common/shared_library.h"

namespace kvref {

namespace {

TEST(SharedLibraryPosix, FindsFunctionsAndNamesOneMissing) {
  const SharedLibrary library("libm.so.6", "cannot do it: ");
  double (*cosine)(double) = nullptr;
  library.Find(cosine, "cos");
  ASSERT_NE(cosine, nullptr);
  // The cosine of 0 is exactly 1, so no tolerance is needed.
  EXPECT_EQ(cosine(0.0), 1.0);
  try {
    library.Find(cosine, "kvref_no_such_function");
    FAIL() << "found";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "cannot do it: libm.so.6 has no kvref_no_such_function");
  }
}

}  // namespace

}  // namespace kvref
