// `show` and `extract` on an arbitrary database file, in a scratch folder.
// Extract either writes exactly the decoded contents or fails leaving the
// folder as it was: no partial output, no temporary file, an existing
// output untouched.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/extract_command.h"
#include "app/show_command.h"
#include "common/error.h"
#include "pdb/pdb_reader.h"

namespace kvref {

namespace {

const char kOld[] = "earlier file";

void WriteFile(const std::string& name, const std::string& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  if (std::fclose(f) != 0) std::abort();
}

std::string ReadFile(const std::string& name) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  DIR* d = opendir(".");
  if (!d) std::abort();
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(d);
  return names;
}

// The folder holds exactly `expected` (in any order).
void ExpectNames(std::vector<std::string> expected) {
  std::vector<std::string> names = Names();
  if (names.size() != expected.size()) __builtin_trap();
  for (const std::string& n : names) {
    bool found = false;
    for (const std::string& e : expected) found = found || n == e;
    if (!found) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kvref-fuzz-extract-XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& n : Names()) unlink(n.c_str());
  WriteFile("in.pdb", bytes);
  WriteFile("keep.out", kOld);

  FILE* null = std::fopen("/dev/null", "wb");
  if (!null) std::abort();
  app::TerminalInfo terminal;
  terminal.isTerminal = true;
  terminal.term = "xterm-256color";
  terminal.colorTerm = "truecolor";
  ShowFiles({"in.pdb"}, null, null, terminal);
  std::fclose(null);

  // What a successful extract must write.
  std::string expected;
  bool valid = false;
  std::string defaultName;
  try {
    const pdb::PdbFile pdb = pdb::ReadPdb(bytes, "the database");
    expected = app::ExtractedBytes(pdb, bytes);
    defaultName =
        app::DefaultExtractPath("in.pdb", app::ExtractedEnding(pdb::KindOf(pdb), expected));
    valid = true;
  } catch (const Error&) {
  }

  // To the default name beside the database.
  try {
    const app::ExtractResult r = app::ExtractDatabase("in.pdb", "", false);
    if (!valid || r.path != defaultName || ReadFile(r.path) != expected) __builtin_trap();
    ExpectNames({"in.pdb", "keep.out", defaultName});
  } catch (const Error&) {
    if (valid) __builtin_trap();
    ExpectNames({"in.pdb", "keep.out"});
  }
  // Over an existing file, without and with --force.
  for (bool force : {false, true}) {
    try {
      app::ExtractDatabase("in.pdb", "keep.out", force);
      if (!valid || !force || ReadFile("keep.out") != expected) __builtin_trap();
    } catch (const Error&) {
      if (valid && force) __builtin_trap();
      if (ReadFile("keep.out") != kOld) __builtin_trap();
    }
  }
  if (ReadFile("in.pdb") != bytes) __builtin_trap();
  for (const std::string& n : Names())
    if (n.find(".kvref-") != std::string::npos) __builtin_trap();
  return 0;
}

}  // namespace kvref
