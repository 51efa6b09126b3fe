/*
 * Turns databases back into ordinary files. ExtractFiles reads all the arguments before touching a
 * database, then hands the files one by one to ExtractDatabase, which decodes the contents in
 * memory, settles the output name, makes its checks and only then writes. A failure in one
 * database becomes a message and the loop goes on. The set of paths shared by the calls keeps two
 * databases of one run from claiming the same output.
 */
#include "app/extract_command.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <set>

#include "app/usage.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/platform.h"
#include "imaging/formats/png_writer.h"
#include "imaging/picture.h"
#include "imaging/picture_format.h"

namespace kvref::app {

const char kExtractUsage[] = "usage: kvref extract [--force] [-o OUT] FILE...";

const char kExtractHelp[] =
    "usage: kvref extract [--force] [-o OUT] FILE...\n"
    "Recovers what each database holds: from a reference database the\n"
    "photograph, byte for byte, as FILE.jpg (or .png, .bmp, .heic by what it\n"
    "holds, .bin for anything else); from a thumbnail database the 80 x 60\n"
    "picture as FILE.png. Each file is written beside its database\n"
    "unless -o names an existing folder to put them in, or the file (one\n"
    "database only). An existing file is never replaced without --force,\n"
    "and the database itself never is.\n"
    "  -o, --output OUT  write into the folder OUT, or to the file OUT\n"
    "  -f, --force       replace OUT if it exists\n";

namespace {

// Setting bit 0x20 turns an ASCII capital into its small letter ('P' 0x50 becomes 'p' 0x70), so
// ".PDB" and ".Pdb" match as well. The dot is compared exactly.
bool EndsWithPdb(const std::string& path) {
  if (path.size() < 4) return false;
  const std::string end = path.substr(path.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'd' &&
         (end[3] | 0x20) == 'b';
}

// Whether anything, even a dangling link, has the name `path`.
bool NameTaken(const std::string& path) { return platform::NameTaken(path); }

}  // namespace

const char* ExtractedEnding(pdb::PdbKind kind, const std::string& contents) {
  if (kind == pdb::PdbKind::kThumbnail) return ".png";
  // A reference database carries whatever file it was made from.
  const auto* head = reinterpret_cast<const uint8_t*>(contents.data());
  // The length is capped at what the contents hold, so a short or empty photograph is not read
  // past its end.
  const imaging::PictureFormat* format = imaging::FormatOf(
      imaging::PictureKindOf(head, std::min(contents.size(), imaging::kPictureHeadBytes)));
  // No known format gives a null pointer, hence ".bin".
  return format ? format->extracted : ".bin";
}

// Only an ending at the very end is cut: "dir/photo.PDB" with ".jpg" gives "dir/photo.jpg", but
// "photo.pdb.old" gives "photo.pdb.old.jpg".
std::string DefaultExtractPath(const std::string& databasePath, const std::string& ending) {
  std::string base = databasePath;
  if (EndsWithPdb(base)) base.resize(base.size() - 4);
  return base + ending;
}

// `bytes` must be the file `pdb` was read from. Whatever is not a reference database is decoded as
// a thumbnail.
std::string ExtractedBytes(const pdb::PdbFile& pdb, const std::string& bytes) {
  if (pdb::KindOf(pdb) == pdb::PdbKind::kReference) return pdb::DecodeReference(pdb, bytes).photo;
  return imaging::EncodePngRgb8(pdb::ThumbnailImage(pdb::DecodeThumbnail(pdb, bytes)));
}

ExtractResult ExtractDatabase(const std::string& databasePath, const std::string& outPath,
                              bool force, bool outIsFolder, std::set<std::string>* written) {
  std::string bytes;
  // Taken along with the read, for the later check that the output is not this same file.
  FileId databaseId{};
  const pdb::PdbFile pdb = pdb::ReadDatabaseFile(databasePath, &bytes, &databaseId);
  const std::string contents = ExtractedBytes(pdb, bytes);
  // The contents are now a second copy of the data. clear() alone would keep the memory, so
  // shrink_to_fit() asks for its release before the write.
  bytes.clear();
  bytes.shrink_to_fit();

  ExtractResult result;
  // For a folder this is only a first step: the default path is built beside the database, and
  // below just its file name is kept.
  result.path = outPath.empty() || outIsFolder
                    ? DefaultExtractPath(databasePath, ExtractedEnding(pdb::KindOf(pdb), contents))
                    : outPath;
  if (outIsFolder) {
    std::string folder, name;
    SplitPath(result.path, &folder, &name);
    // "out/" has its last separator at 3, and 3 + 1 is its size, so no second slash is added;
    // "out" gets one.
    const bool separated = platform::LastSeparator(outPath) + 1 == outPath.size();
    result.path = outPath + (separated ? "" : "/") + name;
  }
  // Two databases of one run that give the same name (from two folders)
  // would otherwise leave only the last one's file.
  if (written && !written->insert(result.path).second)
    throw Error("cannot write " + Quote(result.path) + " for " + Quote(databasePath) +
                ": this run already wrote a file of that name");
  // Checked even with --force: replacing the database would lose it.
  if (IdentityOf(result.path) == std::optional<FileId>(databaseId))
    throw Error("cannot write " + Quote(result.path) + ": it is the database " +
                Quote(databasePath) + " itself");
  // Applies with --force too: a folder bearing the name is refused, not replaced.
  CheckWritableName(result.path);
  // Checked here for a clear message before any writing, and again by the
  // final move, which never replaces a file that appeared meanwhile.
  if (!force && NameTaken(result.path))
    throw Error(Quote(result.path) + " already exists; use --force to replace it");
  WriteFileAtomically(result.path, contents, /*replace=*/force);
  result.size = contents.size();
  return result;
}

int ExtractFiles(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  // Returns the status, so that a caller can report and leave in one statement.
  const auto usage = [&](const std::string& why) {
    platform::WriteText(err, "kvref: extract: " + why + "\n" + kExtractUsage + "\n");
    return 2;
  };
  bool force = false;
  bool optionsDone = false;
  bool haveOutput = false;
  std::string output;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty word count as file names, as does everything after "--".
    if (optionsDone || a.size() < 2 || a[0] != '-') {
      // One word may yield several files, so the test for a single output counts `files` after the
      // loop, not words.
      for (std::string& file : platform::FilesNamedBy(a)) files.push_back(std::move(file));
    } else if (a == "--") {
      optionsDone = true;
    } else if (a == "--help" || a == "-h") {
      platform::WriteText(out, kExtractHelp);
      // The flush brings out a failed write, which buffering could hide until after the status was
      // chosen.
      return std::fflush(out) == 0 ? 0 : 1;
    } else if (a == "--force" || a == "-f") {
      force = true;
    } else if (a == "-o" || a == "--output" || a.rfind("--output=", 0) == 0) {
      if (haveOutput) return usage("the output is named twice");
      // Tells "--output=x" from the two-word forms: '=' stands at index 8 and the name starts at
      // 9. Plain "--output" has only 8 characters.
      if (a[1] == '-' && a.size() > 8 && a[8] == '=') {
        output = a.substr(9);
      } else {
        if (i + 1 == args.size()) return usage(a + " needs a file name");
        // The next word is taken whatever it looks like, even one starting with a dash.
        output = args[++i];
      }
      // ExtractDatabase reads an empty path as "no name given", so an empty name must not get that
      // far.
      if (output.empty()) return usage("the output name is empty");
      haveOutput = true;
    } else {
      return usage("unknown option " + Quote(a));
    }
  }
  if (files.empty()) return usage("no database given");
  platform::FileStatus status;
  // A name that does not exist is no folder, so it is taken as the file to write.
  const bool outIsFolder = haveOutput && platform::StatusOf(output, &status) == 0 &&
                           status.type == platform::FileType::kFolder;
  if (haveOutput && !outIsFolder && files.size() > 1)
    return usage("-o names one output file, but " + std::to_string(files.size()) +
                 " databases were given; name an existing folder to put them in");

  bool failed = false;
  std::set<std::string> written;
  for (const std::string& path : files) {
    // An empty result means success. The last argument is the message for running out of memory.
    const std::string failure = FailureOf(
        [&] {
          const ExtractResult r = ExtractDatabase(path, output, force, outIsFolder, &written);
          platform::WriteText(
              out, "wrote " + Quote(r.path) + " (" + std::to_string(r.size) + " bytes)\n");
        },
        "cannot extract " + Quote(path) + ": out of memory");
    if (!failure.empty()) {
      // Keeps the lines in order when both streams go to the same place.
      std::fflush(out);
      platform::WriteText(err, "kvref: " + failure + "\n");
      failed = true;
    }
  }
  return FinishOutput(out, err, failed);
}

int ExtractCommand(const std::vector<std::string>& args) {
  return ExtractFiles(args, stdout, stderr);
}

}  // namespace kvref::app
