/*
 * Holds the helpers that need no system calls of their own: whole-file reads and writes, short
 * forms of running the program, and makers of test bytes. Both run helpers end in the step-by-step
 * runner, which does the real work. File errors are thrown as std::runtime_error naming the path.
 */
#include "tests/helpers/test_util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kvref {

const char* const kCharsetVariables[4] = {"KVREF_CHARSET", "LC_ALL", "LC_CTYPE", "LANG"};

std::string ReadFileBytes(const std::string& path) {
  std::FILE* in = OpenFile(path, "rb");
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, got);
  // fread returns 0 at the end and on an error alike, so ferror tells them apart, and it must be
  // asked before the stream is closed.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::FILE* out = OpenFile(path, "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose comes first so that the file is closed even after a short write. It also reports
  // buffered bytes that could not be written out.
  if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

RunResult RunKvref(const std::string& dir, const std::string& input, const RunOptions& options) {
  // One step that waits for nothing, so the whole input is sent at once.
  return RunKvrefSteps(dir, {InputStep{"", nullptr, input}}, options);
}

RunResult RunMake(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.args = {"make"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.closeStdin = true;
  return RunKvref(dir.path(), "", options);
}

std::string MakeBmp32(int width, int height, const std::function<uint32_t(int, int)>& colour) {
  auto le32 = [](std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto le16 = [](std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>(v >> 8));
  };
  // Four bytes per pixel keep each row a multiple of four, so rows need no padding. A 2 x 2 bitmap
  // has 16 data bytes and 54 + 16 = 70 in all.
  const uint32_t dataSize = static_cast<uint32_t>(width) * height * 4;
  std::string b = "BM";
  le32(&b, 54 + dataSize);
  le32(&b, 0);
  le32(&b, 54);
  le32(&b, 40);
  le32(&b, static_cast<uint32_t>(width));
  le32(&b, static_cast<uint32_t>(height));
  le16(&b, 1);
  le16(&b, 32);
  le32(&b, 0);
  le32(&b, dataSize);
  le32(&b, 0);
  le32(&b, 0);
  le32(&b, 0);
  le32(&b, 0);
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    // The bottom row comes first: at height 3, file row 0 is y = 2.
    int y = height - 1 - fileRow;
    for (int x = 0; x < width; ++x) {
      uint32_t c = colour(x, y);
      // Stored as blue, green, red, then a constant 0xFF.
      b.push_back(static_cast<char>(c & 0xFF));
      b.push_back(static_cast<char>((c >> 8) & 0xFF));
      b.push_back(static_cast<char>((c >> 16) & 0xFF));
      b.push_back(static_cast<char>(0xFF));
    }
  }
  return b;
}

MemStream::MemStream() : file_(std::tmpfile()) {}

MemStream::~MemStream() {
  if (file_) std::fclose(file_);
}

// Expects the position to be at the end, where writing leaves it, and puts it back there so that
// later writes append. Without a temporary file the result is empty.
std::string MemStream::str() {
  std::string bytes;
  if (!file_) return bytes;
  std::fflush(file_);
  const long end = std::ftell(file_);
  std::rewind(file_);
  bytes.resize(static_cast<size_t>(end > 0 ? end : 0));
  bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file_));
  std::fseek(file_, 0, SEEK_END);
  return bytes;
}

std::string PseudoRandomBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  // Shifts and XORs keep a zero state at zero, so the + 1 lets seed 0 start from 1. That state
  // then becomes 270369, whose top byte, 0, is the first output.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace kvref
