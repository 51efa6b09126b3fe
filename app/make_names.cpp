#include "app/make_names.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "common/error.h"
#include "pdb/charset.h"
#include "pdb/reference_writer.h"
#include "pdb/thumbnail_writer.h"

namespace kvref::app {

size_t DeviceTextBytes(const std::string& text, pdb::Charset charset) {
  return pdb::ToDeviceText(text, charset).bytes.size();
}

std::string CutToDeviceBytes(const std::string& text, size_t limit, pdb::Charset charset) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  size_t cut = 0;
  for (size_t at = 0; at < text.size();) {
    // A byte that starts no valid sequence counts as a character of its own.
    const size_t length = std::max<size_t>(1, Utf8Length(begin + at, end));
    if (DeviceTextBytes(text.substr(0, at + length), charset) > limit) break;
    at += length;
    cut = at;
  }
  return text.substr(0, cut);
}

std::string NameLessExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

PlannedTitle TitleOfPhoto(const std::string& name, pdb::Charset charset) {
  PlannedTitle planned;
  const std::string whole = NameLessExtension(name);
  planned.title = CutToDeviceBytes(whole, kMaxTitleBytes, charset);
  if (planned.title != whole)
    planned.why = Quote(whole) + " is longer than the " + std::to_string(kMaxTitleBytes) +
                  " bytes a title may take on the handheld";
  return planned;
}

std::vector<PlannedTitle> PlanTitles(const std::vector<TitleRequest>& photos, pdb::Charset charset,
                                     bool thumbnails) {
  using Key = std::pair<std::string, std::string>;  // (folder, title or file name)
  const std::string kThumbnailSuffix = "_TN";
  // Titles clash when the handheld stores them alike: "Ž" and "Z", or two
  // Greek titles that both become "??", would give two databases one name.
  const auto stored = [&](const std::string& title) {
    return pdb::ToDeviceText(title, charset).bytes;
  };
  // The file names a title gives its databases.
  const auto files = [&](const std::string& title) {
    std::vector<std::string> names{pdb::ReferenceDatabaseName(title)};
    if (thumbnails) names.push_back(pdb::ThumbnailDatabaseName(title));
    return names;
  };
  std::vector<PlannedTitle> planned;
  std::map<Key, int> uses;                   // (folder, stored title): photographs
  std::map<Key, std::set<std::string>> typed;  // the titles behind each
  for (const TitleRequest& p : photos) {
    planned.push_back(TitleOfPhoto(p.name, charset));
    ++uses[{p.folder, stored(planned.back().title)}];
    typed[{p.folder, stored(planned.back().title)}].insert(planned.back().title);
  }
  // Every title that stays as it is, and every file name it gives, is taken
  // first, so that a number never gives another photograph's own names.
  std::set<Key> takenTitles, takenFiles;
  for (const auto& use : uses) takenTitles.insert(use.first);
  for (size_t i = 0; i < photos.size(); ++i)
    for (const std::string& name : files(planned[i].title)) takenFiles.insert({photos[i].folder, name});
  std::map<Key, int> next;  // the number to try next
  for (size_t i = 0; i < photos.size(); ++i) {
    const std::string base = planned[i].title;
    const std::string& folder = photos[i].folder;
    const Key key{folder, stored(base)};
    std::string shared;
    if (uses[key] > 1) {
      shared = "another photograph of this run would have the title " + Quote(base) +
               (typed[key].size() > 1 ? " as the handheld stores it" : "");
    } else if (thumbnails && base.size() > kThumbnailSuffix.size() &&
               base.compare(base.size() - kThumbnailSuffix.size(), std::string::npos,
                            kThumbnailSuffix) == 0 &&
               typed.count({folder, stored(base.substr(0, base.size() - kThumbnailSuffix.size()))})) {
      shared = "another photograph of this run would have the thumbnail database " +
               Quote(pdb::ReferenceDatabaseName(base));
    } else {
      continue;
    }
    int& n = next.try_emplace(key, 1).first->second;
    std::string title;
    for (;;) {
      const std::string suffix = "~" + std::to_string(n++);
      title = CutToDeviceBytes(base, kMaxTitleBytes - suffix.size(), charset) + suffix;
      const std::vector<std::string> names = files(title);
      if (!takenTitles.count({folder, stored(title)}) &&
          std::none_of(names.begin(), names.end(),
                       [&](const std::string& name) { return takenFiles.count({folder, name}); }))
        break;
    }
    takenTitles.insert({folder, stored(title)});
    for (const std::string& name : files(title)) takenFiles.insert({folder, name});
    planned[i].title = title;
    planned[i].why = planned[i].why.empty() ? shared : planned[i].why + ", and " + shared;
  }
  return planned;
}

namespace {

// Whether `stem` (the name before its first dot, trailing blanks left out)
// is a device's name on Windows.
bool ReservedDeviceName(std::string stem) {
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& ch : stem)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* reserved : kNames)
    if (stem == reserved) return true;
  // COM0 to COM9 and LPT0 to LPT9, also with the superscript digits ¹ ² ³.
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0))
    return false;
  const std::string digit = stem.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::string PortableFileName(const std::string& name) {
  static const std::string kRefused = "\\/:*?\"<>|";
  const auto* begin = reinterpret_cast<const unsigned char*>(name.data());
  const auto* end = begin + name.size();
  std::string safe;
  for (size_t at = 0; at < name.size();) {
    const unsigned char byte = begin[at];
    if (byte < 0x80) {
      safe +=
          byte < 0x20 || byte == 0x7F || kRefused.find(static_cast<char>(byte)) != std::string::npos
              ? '_'
              : static_cast<char>(byte);
      ++at;
      continue;
    }
    const size_t length = Utf8Length(begin + at, end);
    if (length == 0 || IsHiddenControl(Utf8CodePoint(begin + at, length))) {
      safe += '_';
      at += std::max<size_t>(1, length);
      continue;
    }
    safe.append(name, at, length);
    at += length;
  }
  while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ')) safe.pop_back();
  if (safe.empty()) return "_";
  if (ReservedDeviceName(safe.substr(0, safe.find('.')))) safe.insert(0, "_");
  return safe;
}

}  // namespace kvref::app
