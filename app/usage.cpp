/*
 * Sorts a command's words into options and operands, picks the character set, settles an exit
 * status and holds the help texts. A caller loops while More() is true, offering the word at next_
 * to Take(), Flag() and EndOfOptions(); each returns false without moving when the word is not its
 * own. Operand() has to come last, since it consumes whatever is left and throws on an unknown
 * option. Once optionsEnded_ is set the other three refuse, so the remaining words reach
 * Operand(). The reader keeps a reference to the word list, which must outlive it.
 */
#include "app/usage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"

namespace kvref::app {

// The whole word must match, so short flags cannot be bundled: "-qf" does not match "-q".
bool OptionReader::Flag(const char* shortName, const char* longName) {
  if (optionsEnded_ || !More()) return false;
  const std::string& word = args_[next_];
  // An empty shortName marks an option with a long form only; without the test for it, an empty
  // word would match.
  if ((*shortName && word == shortName) || word == longName) {
    ++next_;
    return true;
  }
  return false;
}

// Tries the joined forms before the separate one, and writes *value only on a match. The value can
// be empty, as from "--caption=" or an empty word after the option.
bool OptionReader::Take(const char* shortName, const char* longName, std::string* value) {
  if (optionsEnded_ || !More()) return false;
  const std::string& word = args_[next_];
  // The "=" is part of the compared prefix, so "--captions=x" is not taken for "--caption": its
  // tenth character is "s", not "=".
  const std::string longEq = std::string(longName) + "=";
  if (word.compare(0, longEq.size(), longEq) == 0) {
    *value = word.substr(longEq.size());
    ++next_;
    return true;
  }
  const size_t shortLen = std::strlen(shortName);
  // Needs at least one character after the short name, leaving a bare "-j" to the form below.
  // "-j4" gives "4", but "-j=4" gives "=4", since only the long form drops the equals sign. An
  // empty shortName has to be ruled out first: it is a prefix of every word and would swallow
  // operands.
  if (*shortName && word.size() > shortLen && word.compare(0, shortLen, shortName) == 0) {
    *value = word.substr(shortLen);
    ++next_;
    return true;
  }
  if ((*shortName && word == shortName) || word == longName) {
    // The following word is taken whatever it looks like: "-t -q" makes "-q" the value, and a "--"
    // there does not end the options. An option that is the last of three words sits at index 2
    // and throws, as 2 + 1 >= 3.
    if (next_ + 1 >= args_.size()) throw UsageError(word + " needs a value");
    *value = args_[next_ + 1];
    next_ += 2;
    return true;
  }
  return false;
}

// Only the first "--" is consumed here; a second one is left for Operand(), which returns it like
// any other word.
bool OptionReader::EndOfOptions() {
  if (optionsEnded_ || !More() || args_[next_] != "--") return false;
  optionsEnded_ = true;
  ++next_;
  return true;
}

// The caller must have seen More() return true, as the index is not tested here.
std::string OptionReader::Operand() {
  const std::string& word = args_[next_++];
  // The length test lets a lone "-" and an empty word through as operands. After "--", even "-q"
  // is returned as it stands.
  if (!optionsEnded_ && word.size() > 1 && word[0] == '-')
    throw UsageError("unknown option " + Quote(word));
  return word;
}

// A null `option` means --charset was not given. When it was given, the environment is not read,
// so a bad KVREF_CHARSET cannot fail the run.
pdb::Charset ChooseCharset(const std::string* option) {
  if (option) {
    if (const auto charset = pdb::CharsetNamed(*option)) return *charset;
    throw UsageError("--charset takes western or japanese, not " + Quote(*option));
  }
  const char* env = std::getenv("KVREF_CHARSET");
  // An empty variable counts as unset, while an empty --charset value is still looked up as a
  // name.
  if (env && *env) {
    if (const auto charset = pdb::CharsetNamed(env)) return *charset;
    throw UsageError("KVREF_CHARSET takes western or japanese, not " + Quote(env));
  }
  return pdb::SystemCharset();
}

// Belongs after the command's last write to `out`, since text written later is not covered by the
// status returned.
int FinishOutput(std::FILE* out, std::FILE* err, bool failed) {
  // Buffered text may fail only when it is flushed, and an earlier failed write leaves the error
  // flag set even if this flush succeeds, so both are tested.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    // Kept before the message is built and written, as either step may change errno.
    const int saved = errno;
    platform::WriteText(err, "kvref: cannot write to standard output: " + ErrnoText(saved) + "\n");
    return 1;
  }
  return failed ? 1 : 0;
}

namespace {

// make's options, in `kvref --help` and `kvref make --help`.
const char kMakeOptions[] =
         "  -t, --thumbnail SOURCE  c (default), d, l or r as in the dialogue, or the\n"
         "                          path of a ready-made picture of any size, fitted\n"
         "                          as d fits DefaultTN.bmp\n"
         "  -r, --recursive         a folder's sub-folders are taken too\n"
         "      --no-thumbnail      make only the reference database\n"
         "  -c, --caption TEXT      the caption for every photograph (at most 31\n"
         "                          bytes on the handheld); default: the\n"
         "                          photograph's own (XMP title or description,\n"
         "                          IPTC caption, EXIF description or XPTitle),\n"
         "                          shortened with a warning, else the file name\n"
         "                          without its extension\n"
         "      --captions FILE     each photograph's caption from a CSV file of\n"
         "                          rows: file name, caption (-c still wins)\n"
         "  -f, --force             make again a photograph whose databases are there\n"
         "                          already, replacing them (else it is kept)\n"
         "  -o, --output-dir DIR    write the databases into the existing folder DIR\n"
         "                          instead (DefaultTN.bmp is still read beside\n"
         "                          each photograph)\n"
         "      --fit HOW           a thumbnail of other proportions than 4:3: stretch\n"
         "                          (default; squeezed whole), crop (the centre),\n"
         "                          smart (cut where the subject is) or pad (whole,\n"
         "                          on black)\n"
         "      --dither            keep smooth colours smooth on the 16-bit screen\n"
         "                          (error diffusion instead of dropping low bits)\n"
         "      --max-size WxH      a photograph larger than W x H goes into the\n"
         "                          reference as a JPEG re-encoded to fit inside it\n"
         "      --reencode          always re-encode the reference as a baseline JPEG\n"
         "                          (how PNG, BMP and HEIF photographs become JPEG)\n"
         "      --quality Q         the re-encoded JPEG's quality, 1 to 100 (default 85)\n"
         "      --charset SET       the handheld's character set: western or japanese\n"
         "                          (default: KVREF_CHARSET, else the system's language)\n"
         "  -j, --jobs N            photographs converted at once (default: processors)\n"
         "  -q, --quiet             print nothing but errors\n"
         "      --upright           turn the reference and the thumbnail as the\n"
         "                          photograph's EXIF orientation says, losslessly\n"
         "                          (the default: the handheld ignores the tag)\n"
         "      --as-stored         keep the photograph and thumbnail as stored, as\n"
         "                          the dialogue does, a PNG, BMP or HEIF too (with\n"
         "                          --strip the orientation tag is kept); not with\n"
         "                          --max-size or --reencode\n"
         "      --baseline          recode progressive or arithmetic-coded references\n"
         "                          as baseline JPEG, losslessly\n"
         "      --strip             remove EXIF, XMP, IPTC, comments and colour\n"
         "                          profiles from the reference, losslessly\n";

}  // namespace

// The opening literal becomes a std::string because + cannot join two character arrays.
// kMakeOptions is shared with HelpText(), so an option described there shows in both texts.
std::string MakeHelpText() {
  return std::string(
             "usage: kvref make [options] PHOTO|FOLDER...\n"
             "Makes both databases for each photograph, beside it, as the dialogue run in\n"
             "the photograph's folder would but upright, named by its file name less its\n"
             "extension. A folder gives the pictures directly inside it; a link in it is\n"
             "skipped with a warning. A PNG, BMP or HEIF photograph is carried as a\n"
             "baseline JPEG (upright, sRGB, quality 85), which the handheld shows, unless\n"
             "--as-stored keeps it. A photograph that fails is reported, leaves no\n"
             "database, and the others go on. One whose databases are there already is\n"
             "kept, unless --force is given. The dialogue always copies the photograph\n"
             "unchanged and stretches its thumbnail.\n") +
         kMakeOptions;
}

// Defaults and limits in the help, such as quality 85, are plain text and not built from
// constants, so a changed default has to be edited here by hand. That one stands both in
// kMakeOptions and in the paragraph of MakeHelpText().
std::string HelpText() {
  return std::string(
         "Usage: kvref\n"
         "       kvref make [options] PHOTO|FOLDER...\n"
         "       kvref show [--json] [--no-picture] [--charset SET] FILE...\n"
         "       kvref extract [--force] [-o OUT] FILE...\n"
         "\n"
         "Turns a JPEG photograph into a reference database (<title>.pdb) and a\n"
         "thumbnail database (<title>_TN.pdb) for the handheld. Without arguments\n"
         "kvref asks for the photograph, the thumbnail's source and a caption;\n"
         "typed at a terminal, an answer that cannot be used is asked for again.\n"
         "\n"
         "make: makes both databases for each photograph, beside it, named by its\n"
         "file name less its extension. A folder gives the pictures directly inside\n"
         "it. The dialogue always copies the photograph unchanged and stretches its\n"
         "thumbnail.\n") +
         kMakeOptions + std::string(
         "\n"
         "show: checks databases and prints what they hold.\n"
         "  --json                  one JSON document for all the databases (see\n"
         "                          kvref show --help)\n"
         "  --no-picture            do not draw the thumbnail\n"
         "  --charset SET           decode the text as western or japanese (default:\n"
         "                          KVREF_CHARSET, else the system's language)\n"
         "\n"
         "extract: recovers the photograph (reference database) or the thumbnail as\n"
         "a PNG (thumbnail database).\n"
         "  -o, --output OUT        the folder to write into, or the file to write\n"
         "                          (one database); by default beside the database\n"
         "  -f, --force             replace an existing file\n"
         "\n"
         "  -h, --help              show this help; after a command, that command's\n"
         "  -V, --version           show the version\n"
         "\n"
         "The handheld's character set (for the dialogue too): KVREF_CHARSET=western\n"
         "or japanese, else Japanese where the system's language is (ANSI code page\n"
         "932, or LC_ALL, LC_CTYPE or LANG starting with ja), else Western.\n");
}

}  // namespace kvref::app
