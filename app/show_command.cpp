/*
 * Reads the databases named on the command line and prints a summary of each, or gathers them into
 * one JSON document. ShowCommand describes the terminal from the environment and the console;
 * ShowFiles parses the words, then takes the files one by one, so that a damaged one is reported
 * and the next still shown. Summary builds a database's text whole and passes DrawThumbnail the
 * number of lines already used. DrawThumbnail picks the colours, scales the picture to the room
 * left and hands it to RenderHalfBlocks.
 */
#include "app/show_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>

#include "app/show_json.h"
#include "app/usage.h"
#include "common/error.h"
#include "common/platform.h"
#include "imaging/jpeg/probe.h"
#include "imaging/resample/scaler.h"
#include "pdb/charset.h"
#include "pdb/pdb_reader.h"

namespace kvref::app {

const char kShowUsage[] = "usage: kvref show [--json] [--no-picture] [--charset SET] FILE...";

const char kShowHelp[] =
    "usage: kvref show [--json] [--no-picture] [--charset SET] FILE...\n"
    "Checks each database and prints what it holds: for a reference database\n"
    "the photograph's size in bytes and its dimensions; for a thumbnail\n"
    "database the caption and the title (decoded from the handheld's character\n"
    "set) and, on a colour terminal, the 80 x 60 picture itself: in 24-bit\n"
    "colour where COLORTERM says so, else in 256 colours where TERM does, and\n"
    "scaled down so that each database's output fits the terminal. A Windows\n"
    "console draws it in 24-bit colour once it takes escape sequences; one\n"
    "that refuses them gets a line saying so.\n"
    "A damaged database is reported and the others are still shown; the exit\n"
    "status is 1 if any was damaged.\n"
    "  --json        print one JSON document for all the databases instead:\n"
    "                {\"databases\": [...]}, one object per file named with\n"
    "                \"file\", \"kind\", \"name\", \"records\" and either\n"
    "                \"photograph\" {\"bytes\", \"format\", \"width\", \"height\",\n"
    "                \"process\", \"progressive\", or \"problem\"} or \"caption\",\n"
    "                \"title\" and \"picture\" {\"width\", \"height\", \"bits\"};\n"
    "                a damaged database has \"file\" and \"error\". Names,\n"
    "                captions and titles are decoded from the handheld's\n"
    "                character set; when they hold any byte outside ASCII (or\n"
    "                the path is not UTF-8), \"<key>_hex\" has the exact bytes.\n"
    "  --no-picture  do not draw the thumbnail\n"
    "  --charset SET the handheld's character set the text is decoded from:\n"
    "                western or japanese (default: KVREF_CHARSET, else the\n"
    "                system's language)\n";

// ---- The decision to draw -------------------------------------------------

PictureColours PictureColoursFor(const TerminalInfo& t) {
  // The refusals come first so that no TERM or COLORTERM can override them. COLORTERM is then
  // asked before TERM: "xterm-256color" alone gives the palette, but with COLORTERM "truecolor" it
  // gives 24-bit colour.
  if (!t.isTerminal || t.noColor || t.escapesRefused) return PictureColours::kNone;
  if (t.term.empty() || t.term == "dumb") return PictureColours::kNone;
  if (t.colorTerm == "truecolor" || t.colorTerm == "24bit") return PictureColours::kTrue;
  if (t.term.find("direct") != std::string::npos) return PictureColours::kTrue;
  if (t.term.find("256color") != std::string::npos) return PictureColours::k256;
  return PictureColours::kNone;
}

// ---- Drawing ---------------------------------------------------------------

namespace {

// The six levels of each channel in the palette's colour cube.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// Returns the level's index, not its value. A tie keeps the lower level: 115 is 20 away from both
// 95 and 135 and gives index 1.
int NearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  return best;
}

// The squared distance, enough for comparing; its largest value, 3 x 255 x 255 = 195075, fits an
// int.
int Distance(const uint8_t* rgb, int r, int g, int b) {
  return (rgb[0] - r) * (rgb[0] - r) + (rgb[1] - g) * (rgb[1] - g) + (rgb[2] - b) * (rgb[2] - b);
}

// `layer` is 38 for the foreground or 48 for the background. Pure red in the foreground is
// ESC[38;5;196m in the palette and ESC[38;2;255;0;0m in 24-bit colour.
void AppendColour(std::string* out, int layer, const uint8_t* rgb, PictureColours colours) {
  *out += "\x1b[";
  *out += std::to_string(layer);
  if (colours == PictureColours::k256) {
    *out += ";5;" + std::to_string(Nearest256(rgb));
  } else {
    *out += ";2;";
    *out += std::to_string(rgb[0]) + ";" + std::to_string(rgb[1]) + ";" + std::to_string(rgb[2]);
  }
  *out += "m";
}

// 0xRRGGBB; the drawing uses -1 for "no colour sent yet on this line".
long Packed(const uint8_t* rgb) { return (long{rgb[0]} << 16) | (rgb[1] << 8) | rgb[2]; }

}  // namespace

int Nearest256(const uint8_t* rgb) {
  // The squared distance is a sum over the channels, so the nearest level of each channel taken
  // alone gives the nearest colour of the whole cube.
  const int r = NearestCubeLevel(rgb[0]), g = NearestCubeLevel(rgb[1]), b = NearestCubeLevel(rgb[2]);
  const int cube = 16 + 36 * r + 6 * g + b;
  const int cubeDistance = Distance(rgb, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
  // The grey ramp: 24 steps of 10 from 8 to 238.
  const int mean = (rgb[0] + rgb[1] + rgb[2]) / 3;
  // Adding 5 rounds to the nearest step, and the limits keep the index within 232 to 255: a mean
  // of 255 would give step 25 and is held at 23.
  const int step = std::min(23, std::max(0, (mean - 8 + 5) / 10));
  const int grey = 8 + 10 * step;
  // A tie stays with the cube. For (128, 128, 128) the cube offers 135 in each channel, a distance
  // of 147, while grey step 12 is exactly 128, so the result is 244. Black is matched exactly by
  // the cube and gives 16.
  return Distance(rgb, grey, grey, grey) < cubeDistance ? 232 + step : cube;
}

std::string RenderHalfBlocks(const imaging::Image& image, PictureColours colours) {
  static const char kUpperHalfBlock[] = "\xE2\x96\x80";
  std::string out;
  // Pixels are read through bare row pointers below, so an image with fewer bytes than its
  // dimensions call for is refused here and drawn as nothing.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() < static_cast<size_t>(image.width) * image.height * 3)
    return out;
  // Colours are compared as sent: in the palette, neighbours often share one.
  const auto key = [colours](const uint8_t* rgb) {
    return colours == PictureColours::k256 ? long{Nearest256(rgb)} : Packed(rgb);
  };
  for (int y = 0; y < image.height; y += 2) {
    const uint8_t* upper = image.row(y);
    const uint8_t* lower = y + 1 < image.height ? image.row(y + 1) : nullptr;
    // The reset that ends a line cancels both colours, so they must be sent again on the next;
    // kept across lines, they would leave its first cells uncoloured. No key is negative, so -1
    // matches none.
    long fg = -1, bg = -1;
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* top = upper + 3 * x;
      // A row of one flat colour sends its foreground once, however wide it is.
      if (key(top) != fg) {
        AppendColour(&out, 38, top, colours);
        fg = key(top);
      }
      if (lower) {
        const uint8_t* bottom = lower + 3 * x;
        if (key(bottom) != bg) {
          AppendColour(&out, 48, bottom, colours);
          bg = key(bottom);
        }
      }
      out += kUpperHalfBlock;
    }
    // The reset keeps the colour from bleeding into the rest of the line
    // and into whatever the terminal prints next.
    out += "\x1b[0m\n";
  }
  return out;
}

std::string DrawThumbnail(const imaging::Image& thumbnail, const TerminalInfo& terminal,
                          int otherLines) {
  // A console that refused escapes also yields kNone, so its message has to be chosen before the
  // silent return for kNone.
  const PictureColours colours = PictureColoursFor(terminal);
  // Said, since a console user has no TERM to blame; NO_COLOR asked for
  // no picture.
  if (terminal.isTerminal && terminal.escapesRefused && !terminal.noColor)
    return "  (no picture: this console does not take escape sequences)\n";
  if (colours == PictureColours::kNone) return "";
  // A terminal that does not tell its size is taken as the usual 80 x 24.
  const int columns = terminal.columns > 0 ? terminal.columns : 80;
  const int rows = terminal.rows > 0 ? terminal.rows : 24;
  if (columns < kMinPictureColumns)
    return "  (no picture: the terminal is " + std::to_string(columns) +
           " columns wide, fewer than " + std::to_string(kMinPictureColumns) + ")\n";
  // The database's lines and the picture's, with one left for the prompt
  // that follows, fit the terminal's height; each line shows two rows of
  // pixels.
  const int lines = rows - 1 - otherLines;
  // Never enlarged: a terminal wider than the picture leaves it at its own width.
  int width = std::min(columns, thumbnail.width);
  // Half the divisor is added to round to the nearest row: 80 x 60 on 50 columns gives (3000 + 40)
  // / 80 = 38 rows.
  int height = std::max(1, (width * thumbnail.height + thumbnail.width / 2) / thumbnail.width);
  // Too tall, so the height now sets the width. With 24 rows and 6 lines of text, 17 lines are
  // left: the height becomes 34 and the width (34 x 80 + 30) / 60 = 45.
  if ((height + 1) / 2 > lines) {
    height = 2 * std::max(0, lines);
    width = (height * thumbnail.width + thumbnail.height / 2) / thumbnail.height;
  }
  // For an 80 x 60 picture, 8 lines left give 21 columns and a picture, 7 give 19 and this
  // message. No lines left make both sizes 0, which also ends here, so the scaler is never asked
  // for an empty picture.
  if (width < kMinPictureColumns)
    return "  (no picture: the terminal is " + std::to_string(rows) + " lines high, too few for it)\n";
  if (width == thumbnail.width && height == thumbnail.height)
    return RenderHalfBlocks(thumbnail, colours);
  // Scaled down to fit, in the same proportions.
  imaging::Scaler scaler(thumbnail.width, thumbnail.height, width, height);
  // Every source row goes in, from the top down, before Finish gives the scaled picture.
  for (int y = 0; y < thumbnail.height; ++y) scaler.AddRow(y, thumbnail.row(y));
  return RenderHalfBlocks(scaler.Finish(), colours);
}

// ---- Text from the database --------------------------------------------------

std::string QuoteDeviceText(const std::string& stored, pdb::Charset charset) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "'";
  // Steps by whole stored characters, so the loop depends on NextDeviceChar giving a length of at
  // least one byte that stays within `stored`.
  for (size_t at = 0; at < stored.size();) {
    const pdb::StoredChar ch = pdb::NextDeviceChar(stored, at, charset);
    if (ch.defined) {
      // Decoding comes before escaping, so that whole characters are judged and not the single
      // bytes of a stored one.
      std::string utf8;
      pdb::AppendUtf8(&utf8, ch.c);
      out += EscapeForTerminal(utf8);
    } else {
      for (size_t i = at; i < at + ch.length; ++i) {
        // Made unsigned first: a plain char can be negative, and its shifted value would then
        // index before the start of kHex.
        const auto b = static_cast<uint8_t>(stored[i]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
    }
    at += ch.length;
  }
  return out + "'";
}

// ---- The command ------------------------------------------------------------

namespace {

std::string PhotoLine(const std::string& photo) {
  std::string line = std::to_string(photo.size()) + (photo.size() == 1 ? " byte" : " bytes");
  const jpeg::JpegFrameHeader frame = jpeg::ProbeJpegFrame(photo);
  // A photograph whose header cannot be made out does not fail the database: its size is still
  // shown, with the problem in place of the dimensions.
  if (!frame.found) return line + ", " + frame.problem;
  // A JPEG frame header may give the height as 0 and leave it to a later marker; it is then shown
  // as "?".
  line += ", JPEG " + std::to_string(frame.width) + " x " +
          (frame.height ? std::to_string(frame.height) : std::string("?")) + " (" +
          frame.process + ")";
  return line;
}

// The whole summary of one database, built before anything is printed.
// `terminal` is null when no picture is wanted.
std::string Summary(const std::string& path, const ShownDatabase& db, const TerminalInfo* terminal,
                    pdb::Charset charset) {
  std::string s = EscapePathForTerminal(path) + ": " + pdb::KindName(db.kind) + " database\n";
  s += "  name:       " + QuoteDeviceText(db.name, charset) + "\n";
  s += "  records:    " + std::to_string(db.records) + "\n";
  if (db.kind == pdb::PdbKind::kReference) {
    s += "  photograph: " + PhotoLine(db.photo) + "\n";
  } else {
    const pdb::ThumbnailInfo& thumb = db.thumbnail;
    s += "  caption:    " + QuoteDeviceText(thumb.caption, charset) + "\n";
    s += "  title:      " + QuoteDeviceText(thumb.title, charset) + "\n";
    s += "  picture:    " + std::to_string(thumb.width) + " x " + std::to_string(thumb.height) +
         ", 16-bit colour\n";
    // The newlines counted are those of the six lines above, since stored text has its control
    // characters escaped. They are counted before the picture is appended.
    if (terminal)
      s += DrawThumbnail(pdb::ThumbnailImage(thumb), *terminal,
                         static_cast<int>(std::count(s.begin(), s.end(), '\n')));
  }
  return s;
}

void Report(std::FILE* out, std::FILE* err, const std::string& message) {
  // Keeps the message after whatever was printed before it.
  std::fflush(out);
  platform::WriteText(err, "kvref: " + message + "\n");
  std::fflush(err);
}

}  // namespace

// All words are parsed and the character set settled before a database is opened, so bad usage
// returns 2 without showing any. --help returns at once, whatever follows it, though an unknown
// option ahead of it is reported first.
int ShowFiles(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
              const TerminalInfo& terminal) {
  bool noPicture = false;
  bool json = false;
  bool optionsDone = false;
  std::optional<std::string> charsetName;
  bool charsetNext = false;  // the word before was --charset
  std::vector<std::string> files;
  for (const std::string& a : args) {
    // Tested before everything else, so the word after --charset is its value even when it looks
    // like an option or is "--".
    if (charsetNext) {
      charsetName = a;
      charsetNext = false;
    } else if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && (a == "--help" || a == "-h")) {
      platform::WriteText(out, kShowHelp);
      return std::fflush(out) == 0 ? 0 : 1;
    } else if (!optionsDone && a == "--no-picture") {
      noPicture = true;
    } else if (!optionsDone && a == "--json") {
      json = true;
    } else if (!optionsDone && a == "--charset") {
      charsetNext = true;
    } else if (!optionsDone && a.rfind("--charset=", 0) == 0) {
      // Drops the ten characters of "--charset=". Nothing after them gives an empty name, which
      // still counts as given; of several --charset options the last one counts.
      charsetName = a.substr(10);
    } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
      platform::WriteText(err,
                          "kvref: show: unknown option " + Quote(a) + "\n" + kShowUsage + "\n");
      return 2;
    } else {
      // Also reached by a lone "-" and, after "--", by words that start with a dash. One word can
      // add several files.
      for (std::string& file : platform::FilesNamedBy(a)) files.push_back(std::move(file));
    }
  }
  if (charsetNext) {
    platform::WriteText(err,
                        "kvref: show: --charset needs a value\n" + std::string(kShowUsage) + "\n");
    return 2;
  }
  if (files.empty()) {
    platform::WriteText(err, "kvref: show: no database given\n" + std::string(kShowUsage) + "\n");
    return 2;
  }
  pdb::Charset charset;
  try {
    // A null pointer says that no --charset was given, which differs from an empty value.
    charset = ChooseCharset(charsetName ? &*charsetName : nullptr);
  } catch (const UsageError& e) {
    platform::WriteText(err, "kvref: show: " + std::string(e.what()) + "\n" + kShowUsage + "\n");
    return 2;
  }

  const TerminalInfo* draw = noPicture || json ? nullptr : &terminal;
  bool failed = false;
  bool first = true;
  std::vector<std::string> entries;  // with --json, one object per file
  for (const std::string& path : files) {
    // An empty string means the file was shown; otherwise it is the message to report. The last
    // argument is the message for running out of memory, worded for this file.
    const std::string problem = FailureOf(
        [&] {
          const ShownDatabase db = ReadShownDatabase(path);
          if (json) {
            // Added only once the object is complete, so a failure on the way leaves no entry and
            // the damaged one below takes its place: one object per file, in the order named.
            entries.push_back(DatabaseJson(path, db, charset));
            return;
          }
          const std::string summary = Summary(path, db, draw, charset);
          platform::WriteText(out, first ? summary : "\n" + summary);
          // Cleared only after a summary is out, so damaged databases at the start cause no blank
          // line ahead of the first one shown.
          first = false;
        },
        "cannot show " + Quote(path) + ": out of memory");
    if (problem.empty()) continue;
    Report(out, err, problem);
    if (json) entries.push_back(DamagedDatabaseJson(path, problem));
    failed = true;
  }
  // Written after the loop as a single document, even when every database was damaged. Problems go
  // to `err`, so `out` holds nothing but JSON.
  if (json) {
    const std::string document = JsonDocument(entries);
    platform::WriteText(out, document);
  }
  return FinishOutput(out, err, failed);
}

int ShowCommand(const std::vector<std::string>& args) {
  TerminalInfo terminal;
  terminal.isTerminal = platform::IsTerminal(stdout);
  terminal.columns = platform::TerminalColumns(stdout);
  terminal.rows = platform::TerminalRows(stdout);
  const char* term = std::getenv("TERM");
  const char* colorTerm = std::getenv("COLORTERM");
  const char* noColor = std::getenv("NO_COLOR");
  // getenv gives null for an unset variable, from which a std::string must not be made.
  terminal.term = term ? term : "";
  terminal.colorTerm = colorTerm ? colorTerm : "";
  terminal.noColor = noColor && *noColor;
  // A Windows console sets no TERM: once it takes escape sequences
  // (Windows 10 and later) it draws 24-bit colour; one that refuses them
  // gets no picture, whatever TERM a user set for other programs says.
  if (terminal.isTerminal && !platform::ColoursFromEnvironment()) {
    // Has to happen before any drawing, as it asks the console to take escape sequences.
    terminal.escapesRefused = !platform::EnableTerminalColours(stdout);
    // Both values are filled in because PictureColoursFor gives up on an empty TERM before it
    // looks at COLORTERM. Values the user set are kept, so TERM "dumb" still means no picture.
    if (terminal.term.empty() && !terminal.escapesRefused) terminal.term = "xterm-256color";
    if (terminal.colorTerm.empty() && !terminal.escapesRefused) terminal.colorTerm = "truecolor";
  }
  return ShowFiles(args, stdout, stderr, terminal);
}

}  // namespace kvref::app
