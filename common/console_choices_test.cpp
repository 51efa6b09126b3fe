#include "common/console_choices.h"

#include <gtest/gtest.h>

namespace kvref {

namespace {

// The wait for Enter keeps a double-clicked window open; anywhere a shell
// shares the console, it would take the shell's next command instead.
TEST(ConsoleChoices, WaitsForEnterOnlyInAConsoleMadeForTheProgram) {
  struct Case {
    const char* what;
    ConsoleAtStart console;
    bool waits;
  } cases[] = {
      {"double-clicked: the console is the program's alone", {true, true, 1, false}, true},
      {"started from cmd or PowerShell", {true, true, 2, false}, false},
      {"a shell and a pipeline's other programs", {true, true, 5, false}, false},
      {"the count could not be told", {true, true, 0, false}, false},
      {"answers piped in", {false, true, 1, false}, false},
      {"output redirected to a file", {true, false, 1, false}, false},
      {"no console at all", {false, false, 0, false}, false},
      {"Wine's console on the Unix terminal it was started from", {true, true, 1, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WaitsForEnterAtEnd(c.console), c.waits);
  }
}

}  // namespace

}  // namespace kvref
