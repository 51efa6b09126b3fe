#include "common/error.h"

#include <cstdio>
#include <cstring>

std::string Quote(const std::string& name) {
  std::string out = "'";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "'";
  return out;
}

std::string ErrnoText(int err) { return std::strerror(err); }

namespace {
thread_local WarningCollector* t_collector = nullptr;
}  // namespace

WarningCollector::WarningCollector() : previous_(t_collector) { t_collector = this; }
WarningCollector::~WarningCollector() { t_collector = previous_; }

void Warn(const std::string& message) {
  if (t_collector) {
    t_collector->Add(message);
    return;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "kvref: warning: %s\n", message.c_str());
  std::fflush(stderr);
}
