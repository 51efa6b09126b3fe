// The console dialogue: three questions, two databases.
#ifndef KVREF_APP_DIALOGUE_H_
#define KVREF_APP_DIALOGUE_H_

#include <cstdio>
#include <string>

#include "app/make_names.h"
#include "app/run_fields.h"

namespace kvref::app {

constexpr size_t kMinPhotoPath = 4;
// The title (the path less four bytes) names "<title>_TN.", which must fit
// the 31 characters of a database name.
constexpr size_t kMaxPhotoPath = 31;

// No answer needs more: a path is a few hundred bytes at most.
constexpr size_t kMaxAnswerBytes = 4096;

// Reads one answer: a whole line without its line feed and a carriage
// return directly before it. Returns false at the end of input with
// nothing read, leaving `answer` empty. Throws Error, reading no further,
// once the answer is longer than kMaxAnswerBytes.
bool ReadAnswer(std::FILE* in, std::string* answer);

// Refuses a photograph path whose length or bytes cannot name the databases.
void CheckPhotoPath(const std::string& path, pdb::Charset charset);

// "photo" for "photo.jpg": the path less its last four bytes.
std::string TitleOf(const std::string& path);

// The title a typed photograph path gives the databases, and where they go.
struct TypedTitle {
  std::string title;       // as the databases are named inside (before conversion)
  std::string filePrefix;  // the files are filePrefix + ".pdb" and + "_TN.pdb"
  PlannedTitle planned;    // why the title was shortened, for a path named by its file name
};

// A path of up to kMaxPhotoPath bytes gives its title as TitleOf does,
// folders and all, and the databases go where the title names them. A
// longer path (as dragging a file onto a terminal types it) gives the
// title `make` would give its file name (less its extension, shortened at
// a character boundary), and the databases go beside the photograph.
TypedTitle TitleOfTyped(const std::string& path, pdb::Charset charset);

// A path as a terminal types a file dragged onto it: in quotes, with a
// blank after it. When `typed` names no file but the same path without
// trailing blanks and one pair of surrounding single or double quotes
// does, that path; otherwise `typed`.
std::string PastedPath(const std::string& typed);

// Runs the whole dialogue, asking again after a mistake when standard
// input is a terminal. Returns normally on every path of the dialogue,
// throws Error when a file cannot be read or written.
void RunDialogue(std::FILE* in, std::FILE* out, RunFields& run);

// The same, told whether `out` is a terminal: there the end of input typed
// at a prompt is followed by a line feed. With `asksAgain` (standard input
// is a terminal: someone types the answers), a mistake in an answer (a
// photograph that cannot be read, a thumbnail source that cannot be used,
// a caption too long) is reported on standard error and the same question
// asked again, rather than ending the run.
void RunDialogue(std::FILE* in, std::FILE* out, RunFields& run, bool outIsTerminal,
                 bool asksAgain = false);

}  // namespace kvref::app

#endif  // KVREF_APP_DIALOGUE_H_
