#include "app/make_names.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/error.h"
#include "pdb/charset.h"

namespace kvref {

size_t DeviceTextBytes(const std::string& text, Charset charset) {
  return ToDeviceText(text, charset).bytes.size();
}

std::string CutToDeviceBytes(const std::string& text, size_t limit, Charset charset) {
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

PlannedTitle TitleOfPhoto(const std::string& name, Charset charset) {
  PlannedTitle planned;
  const std::string whole = NameLessExtension(name);
  planned.title = CutToDeviceBytes(whole, kMaxTitleBytes, charset);
  if (planned.title != whole)
    planned.why = Quote(whole) + " is longer than the " + std::to_string(kMaxTitleBytes) +
                  " bytes a title may take on the handheld";
  return planned;
}

std::vector<PlannedTitle> PlanTitles(const std::vector<TitleRequest>& photos, Charset charset) {
  // Titles clash when the handheld stores them alike: "Ž" and "Z", or two
  // Greek titles that both become "??", would give two databases one name.
  const auto stored = [&](const std::string& title) { return ToDeviceText(title, charset).bytes; };
  std::vector<PlannedTitle> planned;
  std::map<std::pair<std::string, std::string>, int> uses;  // (folder, stored title): photographs
  std::map<std::pair<std::string, std::string>, std::set<std::string>> typed;  // the titles behind each
  for (const TitleRequest& p : photos) {
    planned.push_back(TitleOfPhoto(p.name, charset));
    ++uses[{p.folder, stored(planned.back().title)}];
    typed[{p.folder, stored(planned.back().title)}].insert(planned.back().title);
  }
  // Every title that stays as it is is taken first, so that a number never
  // gives another photograph's own title.
  std::set<std::pair<std::string, std::string>> taken;
  for (const auto& use : uses) taken.insert(use.first);
  std::map<std::pair<std::string, std::string>, int> next;  // the number to try next
  for (size_t i = 0; i < photos.size(); ++i) {
    const std::string base = planned[i].title;
    const std::pair<std::string, std::string> key{photos[i].folder, stored(base)};
    if (uses[key] < 2) continue;
    int& n = next.try_emplace(key, 1).first->second;
    std::string title;
    do {
      const std::string suffix = "~" + std::to_string(n++);
      title = CutToDeviceBytes(base, kMaxTitleBytes - suffix.size(), charset) + suffix;
    } while (!taken.insert({photos[i].folder, stored(title)}).second);
    planned[i].title = title;
    const std::string shared =
        "another photograph of this run would have the title " + Quote(base) +
        (typed[key].size() > 1 ? " as the handheld stores it" : "");
    planned[i].why = planned[i].why.empty() ? shared : planned[i].why + ", and " + shared;
  }
  return planned;
}

}  // namespace kvref
