// On Windows no file name holds a double quote, so a dragged file's path
// in double quotes loses them even when it names no file (the error then
// names the path the user meant).
#include <gtest/gtest.h>

#include "app/dialogue.h"

namespace kvref::app {

namespace {

TEST(PastedPathOnWindows, DoubleQuotesAlwaysGo) {
  EXPECT_EQ(PastedPath("\"C:\\none\\my photo.jpg\""), "C:\\none\\my photo.jpg");
  EXPECT_EQ(PastedPath("\"C:\\none\\my photo.jpg\"  "), "C:\\none\\my photo.jpg");
  // Single quotes may be in a name: they stay unless only the path inside
  // names a file.
  EXPECT_EQ(PastedPath("'C:\\none\\photo.jpg'"), "'C:\\none\\photo.jpg'");
}

}  // namespace

}  // namespace kvref::app
