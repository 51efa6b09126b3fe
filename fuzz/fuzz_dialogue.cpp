// The dialogue's answer handling from arbitrary input, in a scratch folder
// holding a small photograph and bitmaps. Inputs that name a path with a
// slash are skipped, so the run cannot reach outside the folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "app/dialogue.h"
#include "common/error.h"
#include "fuzz/fixtures.h"

namespace kvref {

namespace {

std::map<std::string, std::string>* g_fixtures;

void WriteFixture(const std::string& name, const std::string& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Leaves the folder holding exactly the fixtures, unchanged.
void Restore() {
  DIR* d = opendir(".");
  if (!d) std::abort();
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // A run must never leave one of its temporary files behind.
    if (name.find(".kvref-") != std::string::npos) __builtin_trap();
    if (!g_fixtures->count(name)) {
      struct stat st;
      if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        rmdir(name.c_str());
      else
        unlink(name.c_str());
    }
  }
  closedir(d);
  for (const auto& [name, bytes] : *g_fixtures) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != bytes.size())
      WriteFixture(name, bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kvref-fuzz-dialogue-XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
  g_fixtures = new std::map<std::string, std::string>(FuzzFixtures());
  Restore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::memchr(data, '/', size)) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  FILE* in = input.empty() ? std::fopen("/dev/null", "rb") : fmemopen(&input[0], input.size(), "rb");
  FILE* out = std::fopen("/dev/null", "wb");
  if (!in || !out) std::abort();
  app::RunFields run;
  try {
    app::RunDialogue(in, out, run);
  } catch (const Error&) {
  }
  std::fclose(in);
  std::fclose(out);
  Restore();
  return 0;
}

}  // namespace kvref
