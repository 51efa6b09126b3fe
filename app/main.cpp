// kvref: turns a JPEG photograph into a reference database and a thumbnail
// database for the handheld, by a short dialogue on the console or by
// commands for scripts.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/dialogue.h"
#include "app/extract_command.h"
#include "app/make_command.h"
#include "app/run_fields.h"
#include "app/show_command.h"
#include "app/usage.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/platform.h"

namespace kvref::app {

namespace {

int Dialogue() {
  RunFields run;
  // The dialogue takes no options: the environment or the system chooses.
  run.charset = ChooseCharset(nullptr);
  RunDialogue(stdin, stdout, run);
  return 0;
}

int Dispatch(const std::vector<std::string>& words) {
  if (words.empty()) return Dialogue();
  const std::string& first = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (first == "-h" || first == "--help") {
    platform::WriteText(stdout, HelpText());
    return 0;
  }
  if (first == "-V" || first == "--version") {
    platform::WriteText(stdout, "kvref " KVREF_VERSION "\n");
    return 0;
  }
  if (first == "make") return MakeCommand(rest);
  if (first == "show") return ShowCommand(rest);
  if (first == "extract") return ExtractCommand(rest);
  if (first.size() > 1 && first[0] == '-') throw UsageError("unknown option " + Quote(first));
  // A photograph given straight after "kvref", as it is to most converters:
  // a word that names a file or folder, or looks like a file's name.
  if (IdentityOf(first) || first.find('.') != std::string::npos ||
      platform::LastSeparator(first) != std::string::npos)
    throw UsageError(Quote(first) + " is not a command; kvref make " + Quote(first) + " converts it");
  throw UsageError("unknown command " + Quote(first));
}

int Run(const std::vector<std::string>& words) {
  try {
    return Dispatch(words);
  } catch (const UsageError& e) {
    std::fflush(stdout);
    platform::WriteText(
        stderr, "kvref: " + std::string(e.what()) + "\nTry 'kvref --help' for more information.\n");
    return 2;
  } catch (const Error& e) {
    std::fflush(stdout);
    platform::WriteText(stderr, "kvref: " + std::string(e.what()) + "\n");
    return 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    platform::WriteText(stderr, "kvref: out of memory\n");
    return 1;
  }
}

}  // namespace
}  // namespace kvref::app

int main(int argc, char** argv) {
  kvref::platform::StartProgram();
  kvref::RemoveTemporaryFilesOnSignals();
  const int status = kvref::app::Run(kvref::platform::Arguments(argc, argv));
  std::fflush(stdout);
  kvref::platform::FinishProgram();
  return status;
}
