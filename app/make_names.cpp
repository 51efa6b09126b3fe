#include "app/make_names.h"

#include <algorithm>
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
  const auto stored = [&](const std::string& title) { return pdb::ToDeviceText(title, charset).bytes; };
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

}  // namespace kvref::app
