// `kvref show`: checks databases and prints what each one holds; on a
// colour terminal, the thumbnail itself as half-block characters.
#ifndef KVREF_APP_SHOW_COMMAND_H_
#define KVREF_APP_SHOW_COMMAND_H_

#include <cstdio>
#include <string>
#include <vector>

#include "app/shown_database.h"
#include "imaging/image/image.h"
#include "pdb/charset.h"
#include "pdb/pdb_reader.h"

namespace kvref::app {

// Entry point for main: `args` are the words after "show". Prints to
// standard output and standard error; returns 0 when every database is
// sound, 1 when any was not (the others are still shown), 2 for bad usage.
int ShowCommand(const std::vector<std::string>& args);

extern const char kShowUsage[];  // the one-line usage
extern const char kShowHelp[];   // what `kvref show --help` prints

// What decides whether and how the thumbnail can be drawn.
struct TerminalInfo {
  bool isTerminal = false;  // standard output is a terminal
  std::string term;         // $TERM
  std::string colorTerm;    // $COLORTERM
  bool noColor = false;     // $NO_COLOR is set and not empty
  int columns = 0;          // the terminal's width; 0 when it cannot be told
  int rows = 0;             // the terminal's height; 0 when it cannot be told
  // A console that must be asked to take escape sequences refused them
  // (a Windows console older than Windows 10, or in its legacy mode): it
  // would print them as text, whatever TERM says.
  bool escapesRefused = false;
};

// The colours the thumbnail is drawn in.
enum class PictureColours { kNone, k256, kTrue };

// 24-bit colour only where the terminal says it has it: COLORTERM
// "truecolor" or "24bit", or a direct-colour TERM ("*direct*"); a
// 256-colour TERM ("*256color*") gets the nearest colours of its palette;
// anything else, standard output that is no terminal, NO_COLOR, TERM
// unset or "dumb", and a console that refused escape sequences get no
// picture.
PictureColours PictureColoursFor(const TerminalInfo& terminal);

// The narrowest terminal the picture is drawn on, scaled down to its
// width; a narrower one gets a line saying why there is no picture.
constexpr int kMinPictureColumns = 20;

// The index of the colour nearest `rgb` in the 256-colour palette's colour
// cube (16-231) and grey ramp (232-255), whose values are fixed; the first
// sixteen are left out, as each terminal sets them its own way.
int Nearest256(const uint8_t* rgb);

// What show prints for the thumbnail on `terminal`: the picture as large as
// it fits (80 columns at most) below `otherLines` lines of text with a line
// left for the prompt after it, a line saying why it is left out (a
// terminal too small, a console that refused escape sequences), or
// nothing.
std::string DrawThumbnail(const imaging::Image& thumbnail, const TerminalInfo& terminal,
                          int otherLines = 0);

// The same as ShowCommand, with the streams and the terminal given.
int ShowFiles(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
              const TerminalInfo& terminal);

// `image` drawn with the upper half block U+2580: each character cell
// shows two pixel rows, the upper one as the foreground colour and the
// lower as the background, in 24-bit colour or the 256-colour palette. A
// colour is sent only when it changes along a line; each line ends with
// ESC[0m and a newline. With an odd height the last line's lower half keeps
// the default background.
std::string RenderHalfBlocks(const imaging::Image& image,
                             PictureColours colours = PictureColours::kTrue);

// Text stored for the handheld, quoted for the terminal: each character
// of `charset` in UTF-8, with control characters, quotes and backslashes
// escaped as Quote does, and each byte of a character the set leaves
// undefined as \xNN.
std::string QuoteDeviceText(const std::string& stored, pdb::Charset charset);



}  // namespace kvref::app

#endif  // KVREF_APP_SHOW_COMMAND_H_
