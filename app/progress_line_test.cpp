/*
 * Tables of cases pin down both steps of drawing the progress line: which style the three console
 * flags lead to, and the exact bytes sent for a text in that style. The expected strings are
 * written out whole, so a change to the blanking, the carriage returns or the cut shows as a
 * failed case. No console is needed, since both functions only compute values.
 */
#include "app/progress_line.h"

#include <gtest/gtest.h>

namespace kvref::app {

namespace {

TEST(ProgressLine, StyleFollowsWhatTheConsoleTakes) {
  // Without a terminal, or when quiet, takesEscapes must make no difference, so both of its values
  // are listed.
  struct Case {
    bool quiet, isTerminal, takesEscapes;
    ProgressStyle style;
  } cases[] = {
      {false, true, true, ProgressStyle::kRedrawn},
      {false, true, false, ProgressStyle::kPlain},
      {false, false, true, ProgressStyle::kNone},
      {false, false, false, ProgressStyle::kNone},
      {true, true, true, ProgressStyle::kNone},
      {true, true, false, ProgressStyle::kNone},
  };
  for (const Case& c : cases) {
    // The three flags as digits: 010 is a terminal that refuses escapes.
    SCOPED_TRACE(std::to_string(c.quiet) + std::to_string(c.isTerminal) +
                 std::to_string(c.takesEscapes));
    EXPECT_EQ(ProgressStyleFor(c.quiet, c.isTerminal, c.takesEscapes), c.style);
  }
}

// A console that refused escape sequences must never be sent one; the
// plain line blanks the last one with a carriage return and blanks, and
// stays within the width so that the carriage return reaches its start.
TEST(ProgressLine, UpdatesInEachStyle) {
  const std::string cafe = "[1/2] Caf\xC3\xA9.jpg";  // 14 characters, 15 bytes
  // Expected start of a plain update: `n` is one less than the columns, except 1 for one column
  // and 79 for none told.
  const auto blank = [](size_t n) { return "\r" + std::string(n, ' ') + "\r"; };
  struct Case {
    const char* what;
    ProgressStyle style;
    std::string text;
    int columns;
    std::string drawn;
  } cases[] = {
      {"redrawn", ProgressStyle::kRedrawn, "[1/2] a.jpg", 80, "\r\x1b[K[1/2] a.jpg"},
      {"redrawn, cleared", ProgressStyle::kRedrawn, "", 80, "\r\x1b[K"},
      {"none", ProgressStyle::kNone, "[1/2] a.jpg", 80, ""},
      {"plain", ProgressStyle::kPlain, "[1/2] a.jpg", 20, blank(19) + "[1/2] a.jpg"},
      {"plain, cleared", ProgressStyle::kPlain, "", 20, blank(19)},
      {"plain, width not told", ProgressStyle::kPlain, "x", 0, blank(79) + "x"},
      {"plain, cut to the width", ProgressStyle::kPlain, "[10/20] long-name.jpg", 11,
       blank(10) + "[10/20] lo"},
      {"plain, cut after a character of two bytes", ProgressStyle::kPlain, cafe, 11,
       blank(10) + "[1/2] Caf\xC3\xA9"},
      {"plain, cut before it", ProgressStyle::kPlain, cafe, 10, blank(9) + "[1/2] Caf"},
      {"plain, fits exactly", ProgressStyle::kPlain, cafe, 15, blank(14) + cafe},
      {"plain, one column", ProgressStyle::kPlain, "ab", 1, blank(1) + "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string drawn = ProgressLineUpdate(c.style, c.text, c.columns);
    EXPECT_EQ(drawn, c.drawn);
    // Checked apart from the table, so that an escape written into an expected string by mistake
    // still fails.
    if (c.style == ProgressStyle::kPlain) {
      EXPECT_EQ(drawn.find('\x1b'), std::string::npos);
    }
  }
}

}  // namespace

}  // namespace kvref::app
