// `kvref make`: the two databases for each of many photographs, without
// the dialogue, in parallel.
#ifndef KVREF_APP_MAKE_COMMAND_H_
#define KVREF_APP_MAKE_COMMAND_H_

#include <optional>
#include <string>
#include <vector>

#include "app/caption_table.h"
#include "app/make_databases.h"

namespace kvref::app {

struct MakeOptions {
  MakeSettings settings;  // the same for every photograph but its title
  int jobs = 0;
  bool quiet = false;
  bool recursive = false;  // folders given are walked into their sub-folders
  bool force = false;  // databases already there are replaced, not kept
  std::string outputDir;  // "": beside each photograph
  std::vector<std::string> photos;  // photographs and folders, as given
  // --captions: a caption for each photograph named in it, unless -c gives
  // one for all.
  std::optional<CaptionTable> captions;
  bool help = false;  // --help: print make's help and nothing else
};

// make's options and photographs from the words after "make". Throws
// UsageError.
MakeOptions ParseMakeOptions(const std::vector<std::string>& args);

// make's check of a caption given, counted in the character set chosen.
// Throws UsageError.
void CheckMakeCaption(const MakeSettings& settings);

// How the reference is carried, from make's --as-stored, --upright and
// whether --quality was given, with the re-encoding already in `settings`:
// upright unless kept as stored, which a re-encoded reference cannot be.
// Throws UsageError for options that contradict each other.
void SettleMakeReference(MakeSettings* settings, bool asStored, bool upright, bool quality);

// Runs `kvref make` with the words after "make". Returns the exit status.
int MakeCommand(const std::vector<std::string>& args);

}  // namespace kvref::app

#endif  // KVREF_APP_MAKE_COMMAND_H_
