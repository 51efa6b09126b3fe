/*
 * Tests the show command at two levels: whole runs through ShowFiles, whose status and two streams
 * Show collects, and direct calls to the terminal detection, palette matching, half-block drawing,
 * text escaping and JPEG probing that such a run relies on. The whole-run tests mostly write a
 * small database into a temporary folder with WriteReference or WriteThumbnail, then compare the
 * output byte for byte, so a change of wording or spacing in the command has to be made here too.
 * Tables of cases run in loops under SCOPED_TRACE, which names the failing row. The tests share
 * constants and helpers but no changing state.
 */
#include "app/show_command.h"
#include "imaging/jpeg/probe.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/error.h"

#include "pdb/reference_writer.h"
#include "pdb/thumbnail_writer.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref::app {

namespace {

// U+2580, the upper half block, as UTF-8. Its foreground colour paints the upper pixel of a cell
// and its background the lower, so one text line shows two pixel rows.
const std::string kUpper = "\xE2\x96\x80";

// A string of every byte of the literal, NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the literal's closing NUL, which N - 1 drops. Building from a bare pointer would stop
  // at the first NUL and lose the tail of a JPEG such as FF D8 FF 00.
  return std::string(literal, N - 1);
}

// What one run of the command left behind: its exit status and the full text of standard output
// and standard error.
struct Shown {
  int status;
  std::string out, err;
};

// Runs the command against two in-memory streams and reads them back once ShowFiles has returned.
// Without a terminal argument a default TerminalInfo is used, for which no picture is drawn, so
// summary tests see plain text.
Shown Show(const std::vector<std::string>& args, const TerminalInfo& terminal = {}) {
  MemStream out, err;
  Shown s;
  s.status = ShowFiles(args, out.get(), err.get(), terminal);
  s.out = out.str();
  s.err = err.str();
  return s;
}

// A terminal that passes each test for true colour; tests switch off or shrink one property at a
// time. Columns keep their default. At 80 columns the 30-line picture needs 37 rows, so 40 leaves
// some room.
TerminalInfo ColourTerminal() {
  TerminalInfo t;
  t.isTerminal = true;
  t.term = "xterm-256color";
  t.colorTerm = "truecolor";
  t.rows = 40;  // tall enough for the whole picture
  return t;
}

// Pixels are RGB565, row by row: 0xF800 is full red and 0x001F full blue. As even rows are red and
// odd rows blue, each text cell of the unscaled picture is red above blue, which makes the
// expected colour codes easy to count.
std::vector<uint16_t> Stripes() {
  std::vector<uint16_t> pixels(imaging::kThumbWidth * imaging::kThumbHeight);
  for (int y = 0; y < imaging::kThumbHeight; ++y)
    for (int x = 0; x < imaging::kThumbWidth; ++x)
      pixels[y * imaging::kThumbWidth + x] = (y % 2) ? 0x001F : 0xF800;
  return pixels;
}

// Writes a reference database of `photo` as dir/name.pdb; returns its path.
std::string WriteReference(const TempDir& dir, const std::string& name, const std::string& photo) {
  // The photo has to be on disk first, because the writer is given its path and not its bytes. It
  // need not be a JPEG: some tests store random bytes or a few letters.
  WriteFileBytes(dir / (name + ".jpg"), photo);
  pdb::WriteReferenceDatabase(dir / (name + ".jpg"), name, dir / (name + ".pdb"));
  return dir / (name + ".pdb");
}

// Only the caption varies; the stored name, title, pixels and file name are fixed. A second call
// in the same folder therefore writes the same path again, so a test that needs several captions
// takes a new TempDir for each.
std::string WriteThumbnail(const TempDir& dir, const std::string& caption) {
  WriteFileBytes(dir / "pic_TN.pdb",
                 pdb::BuildThumbnailDatabase("pic_TN.", "pic", caption, Stripes()));
  return dir / "pic_TN.pdb";
}

// Counts the places where `what` starts. The search moves on by one byte after a match, so
// overlapping matches would count separately.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The rows pin an order of precedence. Output that is no terminal, NO_COLOR, refused escapes, and
// a TERM that is empty or dumb each rule out colour even when COLORTERM says truecolor. After that
// truecolor, 24bit or a TERM ending in -direct gives true colour, a TERM ending in -256color gives
// the palette, and the rest get none. An unknown COLORTERM value such as yes counts for nothing.
TEST(ShowCommand, PictureOnlyOnColourTerminals) {
  constexpr PictureColours kTrue = PictureColours::kTrue, k256 = PictureColours::k256,
                           kNone = PictureColours::kNone;
  struct Case {
    bool isTerminal;
    const char* term;
    const char* colorTerm;
    bool noColor;
    PictureColours colours;
    // Last and defaulted, so that just the rows about refused escapes have to name it.
    bool escapesRefused = false;
  } cases[] = {
      {true, "xterm-256color", "", false, k256},
      {true, "screen-256color", "", false, k256},
      {true, "xterm-256color", "truecolor", false, kTrue},
      {true, "xterm", "truecolor", false, kTrue},
      {true, "xterm", "24bit", false, kTrue},
      {true, "xterm-direct", "", false, kTrue},
      {true, "xterm", "", false, kNone},
      {true, "xterm", "yes", false, kNone},
      {true, "linux", "", false, kNone},
      {true, "dumb", "truecolor", false, kNone},
      {true, "", "truecolor", false, kNone},
      {false, "xterm-256color", "truecolor", false, kNone},
      {true, "xterm-256color", "truecolor", true, kNone},
      // A console that refused escape sequences would print them, whatever
      // TERM a user set says.
      {true, "xterm-256color", "truecolor", false, kNone, true},
      {true, "xterm-direct", "", false, kNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " / " + c.colorTerm +
                 (c.escapesRefused ? " / refused" : ""));
    // A new object for each row, so that no field carries over from the row before.
    TerminalInfo t;
    t.isTerminal = c.isTerminal;
    t.term = c.term;
    t.colorTerm = c.colorTerm;
    t.noColor = c.noColor;
    t.escapesRefused = c.escapesRefused;
    EXPECT_EQ(PictureColoursFor(t), c.colours);
  }
}

// A console that refused escape sequences gets a line saying why there is
// no picture, and no escape sequence at all; NO_COLOR asked for none.
TEST(ShowCommand, NoPictureOnAConsoleThatRefusedEscapes) {
  TempDir dir;
  const std::string path = WriteThumbnail(dir, "cap");
  struct Case {
    bool noColor;
    const char* after;  // what follows the picture's line
  } cases[] = {
      {false, "  (no picture: this console does not take escape sequences)\n"},
      {true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noColor ? "NO_COLOR" : "colours");
    TerminalInfo t = ColourTerminal();
    // Everything else still describes a true-colour terminal, so the refusal alone must suppress
    // the picture. In the second row NO_COLOR is set as well and wins: a user who asked for no
    // colour is not told why there is none.
    t.escapesRefused = true;
    t.noColor = c.noColor;
    const Shown s = Show({path}, t);
    ASSERT_EQ(s.status, 0) << s.err;
    // The picture's summary line ends in these 14 bytes, newline included. Skipping them leaves
    // exactly what the command printed below the summary.
    EXPECT_EQ(s.out.substr(s.out.find("16-bit colour\n") + 14), c.after);
    EXPECT_EQ(s.out.find('\x1b'), std::string::npos);
  }
}

// Expected indices follow the xterm palette. Entries 16 to 231 are a cube with the levels 0, 95,
// 135, 175, 215 and 255, numbered 16 + 36r + 6g + b; entries 232 to 255 are greys from 8 to 238 in
// steps of 10. So 95,135,175 has the levels 1, 2, 3 and gives 16 + 36 + 12 + 3 = 67. No row
// expects an entry below 16, as terminals let users redefine those.
TEST(ShowCommand, NearestPaletteColours) {
  // Some rows make cube and grey ramp compete. 128,128,128 is exactly grey 232 + 12 = 244.
  // 250,250,250 lies 5 a channel from cube white but 12 from the lightest grey, so 231 wins; 3,3,3
  // is nearer to black than to grey 8, so 16 wins.
  struct Case {
    uint8_t rgb[3];
    int index;
  } cases[] = {
      {{0, 0, 0}, 16},       {{255, 255, 255}, 231}, {{255, 0, 0}, 196},
      {{0, 255, 0}, 46},     {{0, 0, 255}, 21},      {{95, 135, 175}, 67},
      {{100, 140, 170}, 67}, {{128, 128, 128}, 244}, {{8, 8, 8}, 232},
      {{238, 238, 238}, 255}, {{250, 250, 250}, 231}, {{3, 3, 3}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rgb[0]) + "," + std::to_string(c.rgb[1]) + "," +
                 std::to_string(c.rgb[2]));
    EXPECT_EQ(Nearest256(c.rgb), c.index);
  }
  // Drawn with the palette, a colour is sent once while its index stays.
  imaging::Image image(3, 2);
  // The upper row maps to 196, 196, 21 and the lower to 16 three times. Repeats are judged by
  // index and not by RGB, so 250,5,5 sends no new foreground after 255,0,0, and the background is
  // sent once for the whole line.
  image.rgb = {255, 0, 0, 250, 5, 5, 0, 0, 255, 1, 2, 3, 2, 1, 0, 0, 0, 1};
  EXPECT_EQ(RenderHalfBlocks(image, PictureColours::k256),
            "\x1b[38;5;196m\x1b[48;5;16m" + kUpper + kUpper + "\x1b[38;5;21m" + kUpper +
                "\x1b[0m\n");
}

// The picture fits the terminal: 80 columns where they fit, scaled down on
// a narrower or lower terminal so that the whole output and the prompt
// after it fit, left out with a line saying why on a very small one.
TEST(ShowCommand, PictureFitsTheTerminal) {
  // The expected sizes follow from the rows. The summary takes 6 lines and the prompt 1, which
  // leaves rows - 7 for the picture: 37 rows hold all 30 lines. With 24 rows, 17 lines are 34
  // pixel rows, and 34 * 80 / 60 gives 45 columns. Width can be the tighter limit: 40 columns make
  // 30 pixel rows, thus 15 lines. With 12 rows just 5 lines remain, which would be about 13
  // columns, below the least width of 20.
  TempDir dir;
  const std::string path = WriteThumbnail(dir, "cap");
  struct Case {
    int columns, rows;    // 0: not told (80 x 24 taken)
    size_t width, lines;  // of the picture; 0 lines: none drawn
    const char* instead;  // the line drawn instead
  } cases[] = {
      {200, 100, 80, 30, ""}, {80, 37, 80, 30, ""}, {79, 50, 79, 30, ""},
      {40, 50, 40, 15, ""},   {20, 50, 20, 8, ""},  {80, 36, 77, 29, ""},
      {80, 24, 45, 17, ""},   {0, 0, 45, 17, ""},   {120, 20, 35, 13, ""},
      {19, 50, 0, 0, "  (no picture: the terminal is 19 columns wide, fewer than 20)\n"},
      {80, 12, 0, 0, "  (no picture: the terminal is 12 lines high, too few for it)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    // Starts from a terminal with full colour, so that size is the one thing that can shrink or
    // drop the picture.
    TerminalInfo t = ColourTerminal();
    t.columns = c.columns;
    t.rows = c.rows;
    const Shown s = Show({path}, t);
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string after = s.out.substr(s.out.find("16-bit colour\n") + 14);
    // Without a picture, the explanation must be all that follows the summary.
    if (c.lines == 0) {
      EXPECT_EQ(after, c.instead);
      continue;
    }
    // Each picture line ends in a colour reset and a newline, so counting that pair counts lines.
    // Blocks are then counted over the whole picture, which gives width times lines.
    EXPECT_EQ(Count(after, "\x1b[0m\n"), c.lines);
    EXPECT_EQ(Count(after, kUpper), c.width * c.lines);
    // The first reset with a newline must come straight after a block. Padding or a further colour
    // code at the end of the first line would move the two positions apart.
    EXPECT_EQ(after.find(kUpper + "\x1b[0m\n"), after.find("\x1b[0m\n") - kUpper.size());
    // The whole output leaves a line for the prompt.
    EXPECT_LT(Count(s.out, "\n"), static_cast<size_t>(c.rows > 0 ? c.rows : 24));
  }
}

// Compares the drawing with exact escape sequences on pictures small enough to follow by hand. In
// the 2 x 2 picture both upper pixels are red, so the foreground is sent once, while the lower
// pixels turn from blue to green, so a second background comes before the second block.
TEST(ShowCommand, HalfBlocksOfKnownPictures) {
  // 38;2 sets the foreground and 48;2 the background, each followed by red, green and blue in
  // decimal; 0m resets both.
  const std::string red = "\x1b[38;2;255;0;0m", blueBg = "\x1b[48;2;0;0;255m",
                    greenBg = "\x1b[48;2;0;255;0m", end = "\x1b[0m\n";
  struct Case {
    const char* what;
    int width, height;
    std::vector<uint8_t> rgb;
    std::string drawn;
  } cases[] = {
      {"2 x 2, the lower pixel changes", 2, 2,
       {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 0},
       red + blueBg + kUpper + greenBg + kUpper + end},
      {"1 x 3: the odd last row has no background", 1, 3,
       {255, 0, 0, 0, 0, 255, 1, 2, 3},
       red + blueBg + kUpper + end + "\x1b[38;2;1;2;3m" + kUpper + end},
      {"3 x 2, all alike: colours sent once a line", 3, 2,
       std::vector<uint8_t>(18, 7),
       "\x1b[38;2;7;7;7m\x1b[48;2;7;7;7m" + kUpper + kUpper + kUpper + end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pixels are replaced whole, so each row must supply width * height * 3 bytes: 12 for 2 x
    // 2, 9 for 1 x 3 and 18 for 3 x 2. After an odd last row there is no lower pixel, and the
    // reset that ended the line above lets the terminal's own background show.
    imaging::Image image(c.width, c.height);
    image.rgb = c.rgb;
    EXPECT_EQ(RenderHalfBlocks(image), c.drawn);
  }
  // An empty image gives an empty string, without even a reset or a newline.
  EXPECT_EQ(RenderHalfBlocks(imaging::Image()), "");
}

TEST(ShowCommand, ThumbnailDrawnAs80By30) {
  TempDir dir;
  const std::string path = WriteThumbnail(dir, "cap");
  const Shown s = Show({path}, ColourTerminal());
  ASSERT_EQ(s.status, 0) << s.err;
  // The summary holds no escape sequence, so the first one marks where the picture starts.
  const size_t start = s.out.find("\x1b[");
  ASSERT_NE(start, std::string::npos);
  const std::string picture = s.out.substr(start);
  // As many newlines as picture lines: 60 pixel rows make 30 lines, and nothing is printed after
  // them.
  EXPECT_EQ(Count(picture, "\n"), 30u);
  EXPECT_EQ(Count(picture, "\x1b[0m\n"), 30u);
  EXPECT_EQ(Count(picture, kUpper), 80u * 30);
  // Even rows red, odd rows blue: every cell is red over blue.
  EXPECT_EQ(Count(picture, "\x1b[38;2;255;0;0m"), 30u);
  // Once a line and not once a picture, because the reset at each line's end drops both colours
  // and the next line has to send them again.
  EXPECT_EQ(Count(picture, "\x1b[48;2;0;0;255m"), 30u);
  EXPECT_EQ(picture.substr(picture.size() - 5), "\x1b[0m\n");

  // The option works before and after the file name, and it wins over a terminal that could show
  // the picture.
  for (const auto& args : {std::vector<std::string>{"--no-picture", path},
                           std::vector<std::string>{path, "--no-picture"}}) {
    const Shown plain = Show(args, ColourTerminal());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  }
  // With default terminal details no escape is written, even without the option.
  EXPECT_EQ(Show({path}).out.find('\x1b'), std::string::npos);
}

// Text from a database is printed between single quotes, so a quote and a backslash are escaped
// along with controls; a backslash stored in the text can then be told from one that starts an
// escape. Well-formed UTF-8 passes through, except for controls and the characters that reorder or
// break lines. In malformed UTF-8 each byte is shown as \xNN.
TEST(ShowCommand, EscapesTextForTheTerminal) {
  // Some literals are split in two because a hex escape takes in all hex digits after it: without
  // the break, the 31 after \x9B or the b after \xA6 would become part of the escape. The text
  // with a NUL gives its length, 8, for otherwise it would end at the NUL.
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"Plain text 123", "Plain text 123"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash 'quote'", "back\\\\slash \\'quote\\'"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC"},
      {"\xC2\x9B" "31m", "\\xC2\\x9B31m"},       // CSI as a C1 control in UTF-8
      {"\x9B" "31m", "\\x9B31m"},                // CSI as a lone byte
      {"\xE2\x96", "\\xE2\\x96"},                // cut short
      {"\xC0\xAF", "\\xC0\\xAF"},                // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},       // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xC2\xA0", "\xC2\xA0"},                  // U+00A0 is no control
      {"x\xE2\x80\xAEgpj.exe", "x\\xE2\\x80\\xAEgpj.exe"},  // right-to-left override
      {"a\xE2\x81\xA6" "b\xE2\x81\xA9", "a\\xE2\\x81\\xA6b\\xE2\\x81\\xA9"},  // an isolate
      {"\xE2\x80\xA8", "\\xE2\\x80\\xA8"},      // line separator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EscapeForTerminal(c.text), c.shown);
  }
}

// What the dialogue prints of a typed name: controls escaped, every other
// byte as typed.
TEST(EscapeControlsForTerminal, EscapesOnlyWhatDrivesTheTerminal) {
  // Unlike EscapeForTerminal, this leaves quotes and backslashes alone, and also a stray byte such
  // as E9, which is a letter in a single-byte character set. A lone 9B is still escaped, since
  // some terminals take it as the start of a control sequence, and so is the override character
  // although it is valid UTF-8.
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"pics/it's a \\ name", "pics/it's a \\ name"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"caf\xE9", "caf\xE9"},  // a single-byte character set's letter
      {"\x1b]0;title\x07\x1b[2J", "\\x1B]0;title\\x07\\x1B[2J"},
      {"a\nb\tc\rd\x7f", "a\\nb\\tc\\rd\\x7F"},
      {"\xC2\x9B" "31m", "\\xC2\\x9B31m"},  // CSI as a C1 control in UTF-8
      {"\x9B" "31m", "\\x9B31m"},              // and as a single byte
      {"x\xE2\x80\xAEgpj.exe", "x\\xE2\\x80\\xAEgpj.exe"},  // right-to-left override
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EscapeControlsForTerminal(c.text), c.shown);
  }
}

// Width and height differ, so a probe that swapped the two fields would fail. The grey picture has
// one component where the colour ones have three, and the process name follows the kind of frame
// marker.
TEST(ShowCommand, FindsTheFrameHeader) {
  imaging::Image image(37, 23);
  struct Case {
    const char* what;
    JpegOptions options;
    const char* process;
    int components;
  } cases[] = {
      {"baseline", JpegOptions{}, "baseline", 3},
      {"progressive", [] { JpegOptions o; o.progressive = true; return o; }(), "progressive", 3},
      {"grey", [] { JpegOptions o; o.colour = JpegColour::kGrey; return o; }(), "baseline", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const jpeg::JpegFrameHeader frame = jpeg::ProbeJpegFrame(EncodeJpeg(image, c.options));
    // Stops at a frame that was not found and prints the probe's own reason, as the fields
    // compared below would then mean nothing.
    ASSERT_TRUE(frame.found) << frame.problem;
    EXPECT_EQ(frame.width, 37);
    EXPECT_EQ(frame.height, 23);
    EXPECT_EQ(frame.components, c.components);
    EXPECT_EQ(frame.precision, 8);
    EXPECT_STREQ(frame.process, c.process);
  }
}

// A segment's length counts its own two bytes, so 00 04 covers AB CD and 00 03 covers the x. In
// the frame header 0C is the precision 12, 00 10 the height 16 and 01 20 the width 288; height
// comes before width. Marker C1 makes it extended sequential.
TEST(ShowCommand, FrameHeaderAfterOtherSegments) {
  // A fill byte, a table segment (DHT, C4, which is no frame header) and
  // a comment come before the frame header.
  const std::string jpeg = Bytes("\xFF\xD8\xFF\xFF\xC4\x00\x04\xAB\xCD\xFF\xFE\x00\x03x"
                                 "\xFF\xC1\x00\x0B\x0C\x00\x10\x01\x20\x03\x01\x11\x00");
  // 2 + 7 + 5 + 13 bytes. This catches a hex escape that swallowed the character after it, which
  // would quietly change the test's input.
  ASSERT_EQ(jpeg.size(), 27u);
  const jpeg::JpegFrameHeader frame = jpeg::ProbeJpegFrame(jpeg);
  ASSERT_TRUE(frame.found) << frame.problem;
  EXPECT_EQ(frame.width, 288);
  EXPECT_EQ(frame.height, 16);
  EXPECT_EQ(frame.precision, 12);
  EXPECT_STREQ(frame.process, "extended sequential");
}

// The byte named in a message is the offset of the marker, counted from 0, so the first one after
// FF D8 is at 2. In the last row an APP0 segment of length 2 carries no data and ends at 6, and
// the markers FF D0 and FF 01 have no length field, which takes the probe to the x at 10. A length
// of 1 is refused because the field itself takes 2 bytes.
TEST(ShowCommand, DamagedJpegs) {
  // The two damaged frame headers differ in kind. Length 6 leaves 4 bytes, too few to hold the
  // width. Length 8 leaves precision 8, height 16, width 0 and a count of 1, so the header can be
  // read but its width cannot be used.
  struct Case {
    std::string bytes, problem;
  } cases[] = {
      {"", "not a JPEG (it does not start with the bytes FF D8)"},
      {"GIF89a", "not a JPEG (it does not start with the bytes FF D8)"},
      {Bytes("\xFF\xD8"), "damaged JPEG: it ends before its frame header"},
      {Bytes("\xFF\xD8\xFF\xFF"), "damaged JPEG: it ends before its frame header"},
      {Bytes("\xFF\xD8xx"), "damaged JPEG: no marker at byte 2"},
      {Bytes("\xFF\xD8\xFF\xE0\x00"), "damaged JPEG: it ends inside the segment at byte 2"},
      {Bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF"),
       "damaged JPEG: it ends inside the segment at byte 2"},
      {Bytes("\xFF\xD8\xFF\xE0\x00\x01"),
       "damaged JPEG: the segment at byte 2 gives the length 1"},
      {Bytes("\xFF\xD8\xFF\xD9"), "damaged JPEG: it ends (EOI) before any frame header"},
      {Bytes("\xFF\xD8\xFF\xDA"), "damaged JPEG: its scan starts before any frame header"},
      {Bytes("\xFF\xD8\xFF\xD8"), "damaged JPEG: an unexpected marker at byte 2"},
      {Bytes("\xFF\xD8\xFF\x00"), "damaged JPEG: an unexpected marker at byte 2"},
      {Bytes("\xFF\xD8\xFF\xC0\x00\x06\x08\x00\x10\x00"),
       "damaged JPEG: the frame header at byte 2 is cut short"},
      {Bytes("\xFF\xD8\xFF\xC0\x00\x08\x08\x00\x10\x00\x00\x01"),
       "damaged JPEG: the frame header at byte 2 gives a width of 0"},
      {Bytes("\xFF\xD8\xFF\xE0\x00\x02\xFF\xD0\xFF\x01x"),
       "damaged JPEG: no marker at byte 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const jpeg::JpegFrameHeader frame = jpeg::ProbeJpegFrame(c.bytes);
    EXPECT_FALSE(frame.found);
    EXPECT_EQ(frame.problem, c.problem);
  }
}

// Every prefix of a real JPEG: found exactly when the frame header is whole.
TEST(ShowCommand, CutJpegsNeverReadPastTheirEnd) {
  const std::string jpeg = EncodeJpeg(imaging::Image(9, 5));
  const size_t sof = FindSofSize(jpeg);  // the height field, 5 bytes into the segment
  ASSERT_NE(sof, std::string::npos);
  // The length stands 3 bytes before the height field, with the precision byte between them. The
  // casts matter where char is signed: a byte from 80 up would otherwise turn negative and spoil
  // the sum.
  const size_t segmentLength = (static_cast<uint8_t>(jpeg[sof - 3]) << 8) |
                               static_cast<uint8_t>(jpeg[sof - 2]);
  // The length counts from its own first byte, hence the start at sof - 3. A length of 17, for
  // three components, would put the end 14 bytes after the height field.
  const size_t segmentEnd = sof - 3 + segmentLength;
  // Runs from the empty string to the whole file, both included. The frame counts as found from
  // the first cut that holds its full segment, and the picture data behind it makes no difference.
  for (size_t n = 0; n <= jpeg.size(); ++n) {
    // A copy of exactly n bytes, so that reading past it is caught by
    // the sanitizers.
    const std::string cut(jpeg.data(), n);
    EXPECT_EQ(jpeg::ProbeJpegFrame(cut).found, n >= segmentEnd) << n;
  }
}

// Compares the complete summary, so the order and alignment of its lines are fixed as well. A
// photograph this small fits in one record.
TEST(ShowCommand, ReferenceSummary) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(imaging::Image(37, 23));
  const std::string path = WriteReference(dir, "photo", jpeg);
  const Shown s = Show({path});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(s.out, path + ": reference database\n"
                   "  name:       'photo'\n"
                   "  records:    1\n"
                   "  photograph: " + std::to_string(jpeg.size()) +
                   " bytes, JPEG 37 x 23 (baseline)\n");

  // Random bytes that are no JPEG still make a valid database. The summary then gives the reason
  // in place of the size, and the status stays 0. The 9000 bytes are spread over 3 records, yet
  // the photograph is reported at its full size.
  const std::string other = WriteReference(dir, "other", PseudoRandomBytes(9000, 3));
  const Shown t = Show({other});
  EXPECT_EQ(t.status, 0);
  EXPECT_NE(t.out.find("  records:    3\n"), std::string::npos);
  EXPECT_NE(t.out.find("  photograph: 9000 bytes, not a JPEG (it does not start with the bytes "
                       "FF D8)\n"),
            std::string::npos)
      << t.out;
}

// The caption tries both to change the terminal's colour and to close its quotes early. The
// backslashes are doubled here for C++ alone; the command prints one before each escape.
TEST(ShowCommand, ThumbnailSummaryEscapesItsText) {
  TempDir dir;
  const std::string path = WriteThumbnail(dir, "\x1b[31mred\x1b[0m 'hi'");
  const Shown s = Show({path});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out, path + ": thumbnail database\n"
                   "  name:       'pic_TN.'\n"
                   "  records:    3\n"
                   "  caption:    '\\x1B[31mred\\x1B[0m \\'hi\\''\n"
                   "  title:      'pic'\n"
                   "  picture:    80 x 60, 16-bit colour\n");
}

TEST(ShowCommand, DamagedFilesAreReportedAndTheRestShown) {
  TempDir dir;
  const std::string good = WriteReference(dir, "good", "x");
  WriteFileBytes(dir / "short.pdb", "short");
  // The two bad files come first, so the good one can be shown only if the command carries on
  // after a failure. One failure is enough for status 1, and the errors keep the order of the
  // arguments.
  const Shown s = Show({dir / "short.pdb", dir / "missing.pdb", good});
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, "kvref: the database '" + (dir / "short.pdb") +
                       "' is cut short: its header needs 78 bytes and it has 5\n"
                       "kvref: cannot open the database '" + (dir / "missing.pdb") +
                       "': No such file or directory\n");
  // The good summary starts at offset 0: files that failed leave nothing on standard output, not
  // even the blank line that parts summaries.
  EXPECT_EQ(s.out.find(good + ": reference database\n"), 0u) << s.out;

  // A blank line parts the summaries of several databases.
  const Shown two = Show({good, good});
  EXPECT_EQ(two.status, 0);
  const std::string one = Show({good}).out;
  // The blank line stands between summaries and not after the last.
  EXPECT_EQ(two.out, one + "\n" + one);
}

// A summary that cannot be written is a failure, not a success.
TEST(ShowCommand, OutputErrorIsReported) {
  TempDir dir;
  const std::string path = WriteThumbnail(dir, "cap");
  // On Linux this device opens normally and fails each write for lack of space. Show cannot be
  // used here because its streams are in memory.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  MemStream err;
  // The status is wanted before the stream is closed. Output still held in the stream's buffer
  // fails only when it is flushed, so ShowFiles has to flush and check before it returns.
  EXPECT_EQ(ShowFiles({path}, full, err.get(), ColourTerminal()), 1);
  std::fclose(full);
  EXPECT_EQ(err.str(), "kvref: cannot write to standard output: No space left on device\n");
}

// The document's layout; show_json_check.sh reads it back with a JSON parser.
TEST(ShowCommand, JsonDocument) {
  // One run covers each kind of entry: a reference with a JPEG, a thumbnail, a damaged file and a
  // reference whose photograph is no JPEG. Entries keep the order of the arguments, and the
  // damaged file has its place among them.
  TempDir dir;
  const std::string jpeg = EncodeJpeg(imaging::Image(37, 23));
  const std::string reference = WriteReference(dir, "photo", jpeg);
  const std::string other = WriteReference(dir, "other", "GIF89a");
  const std::string thumbnail = WriteThumbnail(dir, "caf\xE9 \"1\"");
  WriteFileBytes(dir / "short.pdb", "short");
  // A colour terminal is passed to show that JSON output carries no picture.
  const Shown s = Show({"--json", reference, thumbnail, dir / "short.pdb", other},
                       ColourTerminal());
  EXPECT_EQ(s.status, 1);
  const std::string damage = "the database '" + (dir / "short.pdb") +
                             "' is cut short: its header needs 78 bytes and it has 5";
  // The damage is told twice, on standard error with the program's prefix and in the document
  // without it.
  EXPECT_EQ(s.err, "kvref: " + damage + "\n");
  // Windows' paths hold backslashes, which JSON escapes.
  const auto json = [](const std::string& text) {
    // Handles backslashes and nothing else, so the temporary folder's path must hold no quote or
    // control character.
    std::string escaped;
    for (char c : text) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
  };
  // Compared as one string, which fixes member order, indents and commas. Just the caption has a
  // _hex member, since E9 lies outside ASCII; its hex is the 8 stored bytes, 63 61 66 e9 20 22 31
  // 22.
  EXPECT_EQ(s.out, "{\n"
                   "  \"databases\": [\n"
                   "    {\n"
                   "      \"file\": \"" + json(reference) + "\",\n"
                   "      \"kind\": \"reference\",\n"
                   "      \"name\": \"photo\",\n"
                   "      \"records\": 1,\n"
                   "      \"photograph\": {\n"
                   "        \"bytes\": " + std::to_string(jpeg.size()) + ",\n"
                   "        \"format\": \"JPEG\",\n"
                   "        \"width\": 37,\n"
                   "        \"height\": 23,\n"
                   "        \"process\": \"baseline\",\n"
                   "        \"progressive\": false\n"
                   "      }\n"
                   "    },\n"
                   "    {\n"
                   "      \"file\": \"" + json(thumbnail) + "\",\n"
                   "      \"kind\": \"thumbnail\",\n"
                   "      \"name\": \"pic_TN.\",\n"
                   "      \"records\": 3,\n"
                   "      \"caption\": \"caf\xC3\xA9 \\\"1\\\"\",\n"
                   "      \"caption_hex\": \"636166e920223122\",\n"
                   "      \"title\": \"pic\",\n"
                   "      \"picture\": {\"width\": 80, \"height\": 60, \"bits\": 16}\n"
                   "    },\n"
                   "    {\n"
                   "      \"file\": \"" + json(dir / "short.pdb") + "\",\n"
                   "      \"error\": \"" + json(damage) + "\"\n"
                   "    },\n"
                   "    {\n"
                   "      \"file\": \"" + json(other) + "\",\n"
                   "      \"kind\": \"reference\",\n"
                   "      \"name\": \"other\",\n"
                   "      \"records\": 1,\n"
                   "      \"photograph\": {\n"
                   "        \"bytes\": 6,\n"
                   "        \"problem\": \"not a JPEG (it does not start with the bytes FF D8)\"\n"
                   "      }\n"
                   "    }\n"
                   "  ]\n"
                   "}\n");
}

// Stored text is the handheld's: show decodes it to UTF-8 for the terminal
// and for JSON, which also keeps the exact bytes of any text outside ASCII.
TEST(ShowCommand, DecodesTheHandheldsText) {
  // Undefined bytes show the difference between the two outputs: the terminal gets \xNN for each
  // byte, JSON gets U+FFFD for each undefined unit. In the Japanese row 85 40 is one pair, so it
  // gives two escapes but a single U+FFFD, while A0 and the cut-off lead byte 93 give one each. CE
  // A9 is valid UTF-8, yet it is read as two western characters, because the character set is not
  // guessed.
  struct Case {
    const char* label;
    std::string stored;
    std::string terminal;  // between the quotes
    std::string json;      // the caption member's value, with its quotes
    std::string hex;       // caption_hex, or "" for none
    const char* charset = "western";
  } cases[] = {
      {"ASCII", "Beach", "Beach", "\"Beach\"", ""},
      {"ASCII, Japanese", "Beach", "Beach", "\"Beach\"", "", "japanese"},
      {"accents and signs", "Caf\xE9 \x80 \x93q\x94 \x96", "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93",
       "\"Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93\"", "436166e92080209371942096"},
      {"card suits", "\x8D\x8E\x8F\x90", "\xE2\x99\xA6\xE2\x99\xA3\xE2\x99\xA5\xE2\x99\xA0",
       "\"\xE2\x99\xA6\xE2\x99\xA3\xE2\x99\xA5\xE2\x99\xA0\"", "8d8e8f90"},
      {"bytes the set leaves undefined", "a\x81\x9B\x9D\x9E", "a\\x81\\x9B\\x9D\\x9E",
       "\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "61819b9d9e"},
      {"UTF-8 written by an earlier version", "\xCE\xA9", "\xC3\x8E\xC2\xA9", "\"\xC3\x8E\xC2\xA9\"", "cea9"},
      {"kanji and half-width katakana", "\x93\xFA\x96\x7B \xB1", "\xE6\x97\xA5\xE6\x9C\xAC \xEF\xBD\xB1",
       "\"\xE6\x97\xA5\xE6\x9C\xAC \xEF\xBD\xB1\"", "93fa967b20b1", "japanese"},
      {"Japanese undefined bytes, a cut pair", "\x85\x40 \xA0\x93", "\\x85\\x40 \\xA0\\x93",
       "\"\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\"", "854020a093", "japanese"},
      {"control characters still escaped", "\x1b[2J\xE9\n", "\\x1B[2J\xC3\xA9\\n", "\"\\u001b[2J\xC3\xA9\\n\"",
       "1b5b324ae90a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Made inside the loop, because WriteThumbnail uses one fixed file name.
    TempDir dir;
    const std::string path = WriteThumbnail(dir, c.stored);
    const Shown s = Show({"--charset", c.charset, path});
    EXPECT_EQ(s.status, 0);
    EXPECT_NE(s.out.find("  caption:    '" + c.terminal + "'\n"), std::string::npos) << s.out;
    // The first run gives the character set as a separate argument and this one joins it with an
    // equals sign, so both spellings are tested.
    const Shown j = Show({"--json", std::string("--charset=") + c.charset, path});
    EXPECT_NE(j.out.find("\"caption\": " + c.json + ",\n"), std::string::npos) << j.out;
    if (c.hex.empty()) {
      // Looks for any _hex member in the document, not just the caption's; the stored name and
      // title are ASCII and must not have one either.
      EXPECT_EQ(j.out.find("_hex"), std::string::npos) << j.out;
    } else {
      EXPECT_NE(j.out.find("\"caption_hex\": \"" + c.hex + "\""), std::string::npos) << j.out;
    }
  }
}

// A file that is plainly no database is named for what it is; a damaged
// database, even one whose name starts like a bitmap's, is still reported
// by what is wrong with it.
TEST(ShowCommand, NamesWhatAFileThatIsNoDatabaseIs) {
  TempDir dir;
  std::string bmDatabase = pdb::BuildThumbnailDatabase("BMW_TN.", "BMW", "cap", Stripes());
  // A header of 78 bytes and 3 record entries of 8 make 102 bytes, so cutting at 100 ends inside
  // the list. The stored name starts with BM, like a bitmap file.
  bmDatabase.resize(100);
  // An ftyp box whose size field, 1C, is its full 28 bytes. The length is given because of the
  // NULs, and the literal is split so that the f of ftyp is not read as a hex digit.
  const std::string heif = std::string("\0\0\0\x1C" "ftypheic\0\0\0\0" "mif1heicmiaf", 28);
  // A percent sign in a message stands for the file's path, which is known only once the folder
  // exists. The notes run to 122 bytes, longer than a database header, and are called a text file,
  // whereas the five letters of short.pdb are reported as a database cut short.
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // after "kvref: "
  } cases[] = {
      {"photo.jpg", EncodeJpeg(imaging::Image(37, 23)),
       "'%' is a JPEG picture, not a Palm database"},
      {"p.png", std::string("\x89PNG\r\n\x1A\n", 8) + PseudoRandomBytes(200, 1),
       "'%' is a PNG picture, not a Palm database"},
      {"p.heic", heif + PseudoRandomBytes(200, 2), "'%' is a HEIF picture, not a Palm database"},
      {"p.bmp", MakeBmp32(80, 60, [](int, int) { return 0u; }),
       "'%' is a BMP picture, not a Palm database"},
      {"notes.txt", "Shopping list:\n" + std::string(100, '-') + "\n\teggs\n",
       "'%' is a text file, not a Palm database"},
      {"short.pdb", "short",
       "the database '%' is cut short: its header needs 78 bytes and it has 5"},
      {"BMW_TN.pdb", bmDatabase,
       "the database '%' is cut short: its list of 3 records needs 102 bytes and it has 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir / c.name, c.bytes);
    std::string message = c.message;
    message.replace(message.find('%'), 1, dir / c.name);
    const Shown s = Show({dir / c.name});
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err, "kvref: " + message + "\n");
    // A file that cannot be shown leaves standard output empty, whatever it turns out to be.
    EXPECT_EQ(s.out, "");
  }
}

// A wrong command line gives status 2, apart from the 1 of a file that failed, and prints the
// usage on standard error. Options are checked before any file is opened: x.pdb does not exist,
// yet no row expects an error about it.
TEST(ShowCommand, Usage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{}, 2, "kvref: show: no database given\nusage: kvref show [--json] [--no-picture] [--charset SET] FILE...\n"},
      {{"--no-picture"}, 2,
       "kvref: show: no database given\nusage: kvref show [--json] [--no-picture] [--charset SET] FILE...\n"},
      {{"--colour", "x.pdb"}, 2,
       "kvref: show: unknown option '--colour'\nusage: kvref show [--json] [--no-picture] [--charset SET] FILE...\n"},
      {{"--charset", "latin1", "x.pdb"}, 2,
       "kvref: show: --charset takes western or japanese, not 'latin1'\nusage: kvref show [--json] "
       "[--no-picture] [--charset SET] FILE...\n"},
      {{"x.pdb", "--charset"}, 2,
       "kvref: show: --charset needs a value\nusage: kvref show [--json] [--no-picture] [--charset SET] FILE...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Shown s = Show(c.args);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.err, c.err);
    EXPECT_EQ(s.out, "");
  }
  // Help that was asked for is a success: it goes to standard output and needs no file name.
  const Shown help = Show({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kShowHelp);

  // After "--" a name that looks like an option is a file.
  const Shown odd = Show({"--", "-odd.pdb"});
  EXPECT_EQ(odd.status, 1);  // not in the working folder
  EXPECT_NE(odd.err.find("cannot open the database '-odd.pdb'"), std::string::npos) << odd.err;
}

}  // namespace

}  // namespace kvref::app
