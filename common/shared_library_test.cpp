/*
 * Checks that a failed load throws from the constructor.
 */
#include "common/shared_library.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace kvref {

namespace {

TEST(SharedLibrary, OneThatCannotBeLoadedSaysSoWithItsPrefix) {
  try {
    SharedLibrary library("libkvref-no-such-library.so.9", "cannot do it: ");
    FAIL() << "loaded";
  } catch (const Error& e) {
    // Searching backwards from position 0 can match only at the start; the system's reason
    // follows.
    EXPECT_EQ(std::string(e.what()).rfind("cannot do it: ", 0), 0u) << e.what();
  }
}

}  // namespace

}  // namespace kvref
