// The console dialogue: three questions, two databases.
#ifndef KVREF_APP_DIALOGUE_H_
#define KVREF_APP_DIALOGUE_H_

#include <cstdio>
#include <string>

#include "app/run_fields.h"

namespace kvref {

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
void CheckPhotoPath(const std::string& path);

// "photo" for "photo.jpg": the path less its last four bytes.
std::string TitleOf(const std::string& path);

// A path as a terminal types a file dragged onto it: in quotes, with a
// blank after it. When `typed` names no file but the same path without
// trailing blanks and one pair of surrounding single or double quotes
// does, that path; otherwise `typed`.
std::string PastedPath(const std::string& typed);

// Runs the whole dialogue. Returns normally on every path of the dialogue,
// throws Error when a file cannot be read or written.
void RunDialogue(std::FILE* in, std::FILE* out, RunFields& run);

// The same, told whether `out` is a terminal: there the end of input typed
// at a prompt is followed by a line feed.
void RunDialogue(std::FILE* in, std::FILE* out, RunFields& run, bool outIsTerminal);

}  // namespace kvref

#endif  // KVREF_APP_DIALOGUE_H_
