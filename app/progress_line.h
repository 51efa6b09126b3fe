// `make`'s progress line on standard error: which photograph is being
// converted, redrawn in place as the run goes on.
#ifndef KVREF_APP_PROGRESS_LINE_H_
#define KVREF_APP_PROGRESS_LINE_H_

#include <string>

namespace kvref::app {

// How the progress line is drawn.
enum class ProgressStyle {
  kNone,     // quiet, or standard error is no terminal: no progress line
  kRedrawn,  // redrawn in place with the erase-line escape sequence
  kPlain,    // a console that refused escape sequences: overwritten with
             // blanks after a carriage return, which every console takes
};

ProgressStyle ProgressStyleFor(bool quiet, bool isTerminal, bool takesEscapes);

// What draws `text` (one line, controls already escaped) as the progress
// line in `style` on a terminal `columns` wide (0: not told), in place of
// the line drawn before; an empty `text` leaves the line blank, for the
// messages that follow. A plain line is cut to fit the terminal's width,
// since a carriage return goes back to the start of the last row only.
std::string ProgressLineUpdate(ProgressStyle style, const std::string& text, int columns);

}  // namespace kvref::app

#endif  // KVREF_APP_PROGRESS_LINE_H_
