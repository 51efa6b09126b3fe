// The titles `make` gives photographs' databases: the file name less its
// extension, shortened to fit the handheld's database names, numbered when
// photographs of one run would share one.
#ifndef KVREF_APP_MAKE_NAMES_H_
#define KVREF_APP_MAKE_NAMES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "pdb/charset.h"

namespace kvref::app {

// A database name holds 31 bytes on the handheld, and the thumbnail's is
// the title followed by "_TN.".
constexpr size_t kMaxTitleBytes = 27;

// How many bytes `text` takes in a name or caption on the handheld.
size_t DeviceTextBytes(const std::string& text, pdb::Charset charset);

// The longest start of `text` that takes at most `limit` bytes on the
// handheld, cut at a character boundary (of the typed text, and so of
// the stored bytes: never inside a two-byte character).
std::string CutToDeviceBytes(const std::string& text, size_t limit, pdb::Charset charset);

// The file name `name` less its extension (from its last dot, when that is
// not its first byte), whatever the extension's length.
std::string NameLessExtension(const std::string& name);

struct TitleRequest {
  std::string folder;  // where the databases go: titles clash only within one
  std::string name;    // the photograph's file name
};

struct PlannedTitle {
  std::string title;
  // Why the title is not the file name less its extension, for a warning;
  // "" when it is.
  std::string why;
};

// The titles for one run's photographs, in the run's order: each file
// name less its extension, shortened to kMaxTitleBytes. Those that would
// still share a title in one folder, and those whose reference would have
// the name of another's thumbnail database ("x_TN" beside "x", with
// `thumbnails`), are numbered "~1", "~2", ... in the run's order, clear of
// every file name the others' databases take there.
std::vector<PlannedTitle> PlanTitles(const std::vector<TitleRequest>& photos, pdb::Charset charset,
                                     bool thumbnails = true);

// The title of one photograph on its own, with why it was shortened.
PlannedTitle TitleOfPhoto(const std::string& name, pdb::Charset charset);

// `name` (UTF-8) as a file name every system takes as it is, for a file
// handed to another system (a download, a zip's entry): the separators and
// the characters Windows refuses (\ / : * ? " < > |), control characters,
// bidirectional controls and bytes that are not UTF-8 become '_'; trailing
// dots and blanks go; a reserved device name (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, with any extension, in any case) gets a '_' in front; a name
// left empty, "." or ".." becomes "_". Any other name stays as it is.
std::string PortableFileName(const std::string& name);

}  // namespace kvref::app

#endif  // KVREF_APP_MAKE_NAMES_H_
