// Command-line words: options, operands and the usage errors they raise.
#ifndef KVREF_APP_USAGE_H_
#define KVREF_APP_USAGE_H_

#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "pdb/charset.h"

namespace kvref::app {

// A command line that does not say anything the program understands; it
// ends the program with status 2.
struct UsageError : Error {
  explicit UsageError(const std::string& message) : Error(message) {}
};

// Walks a command's words. Options may come before, between or after the
// operands; "--" ends the options.
class OptionReader {
 public:
  explicit OptionReader(const std::vector<std::string>& args) : args_(args) {}

  bool More() const { return next_ < args_.size(); }
  // Takes "-x" or "--long" when it is the next word.
  bool Flag(const char* shortName, const char* longName);
  // Takes "-x VALUE", "-xVALUE", "--long VALUE" or "--long=VALUE".
  bool Take(const char* shortName, const char* longName, std::string* value);
  // Takes "--", after which every word is an operand.
  bool EndOfOptions();
  // Takes the next word as an operand; refuses an unknown option.
  std::string Operand();

 private:
  const std::vector<std::string>& args_;
  size_t next_ = 0;
  bool optionsEnded_ = false;
};

// The handheld's character set for this run, chosen once: `option`
// (--charset) when given, else the environment's KVREF_CHARSET when set
// and not empty, else the system's own (SystemCharset). An unknown name is
// a UsageError.
pdb::Charset ChooseCharset(const std::string* option);

// Flushes a command's output: 1 when it could not be written (said on
// `err`), else 1 if the command `failed`, else 0.
int FinishOutput(std::FILE* out, std::FILE* err, bool failed);

// The text of `kvref --help`.
std::string HelpText();

// The text of `kvref make --help`.
std::string MakeHelpText();

}  // namespace kvref::app

#endif  // KVREF_APP_USAGE_H_
