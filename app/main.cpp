// kvref: turns a JPEG photograph into a reference database and a thumbnail
// database for the handheld, by a short dialogue on the console.
#include <csignal>
#include <cstdio>
#include <new>

#include "app/dialogue.h"
#include "app/run_fields.h"
#include "common/error.h"

int main(int argc, char** argv) {
  (void)argv;
  // A file size limit must end in a write error we report, not a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc > 1) {
    std::fprintf(stderr, "usage: kvref\n(kvref takes no arguments; it asks for what it needs)\n");
    return 2;
  }
  RunFields run;
  try {
    RunDialogue(stdin, stdout, run);
  } catch (const Error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "kvref: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "kvref: out of memory\n");
    return 1;
  }
  return 0;
}
