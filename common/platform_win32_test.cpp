// On Windows the program expands the wildcards of its file arguments
// itself: the console leaves them as typed. What it writes reaches a file
// or pipe as the bytes given.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "common/platform.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                                      static_cast<int>(text.size()), &wide[0],
                                                      static_cast<int>(wide.size()))));
  return wide;
}

TEST(FilesNamedBy, MatchesTheLastPartAsWindowsComparesNames) {
  TempDir dir;
  const std::string cafe = "Caf\xC3\xA9.jpg";
  const std::string smile = "\xF0\x9F\x98\x80.jpg";  // outside the 16-bit plane
  for (const std::string& name : {std::string("b.jpg"), std::string("A.JPG"), cafe, smile,
                                  std::string("e1.jpg"), std::string("e22.jpg"), std::string("c.png"),
                                  std::string("x.jpeg"), std::string("noext"), std::string("hidden.jpg")})
    WriteFileBytes(dir / name, "x");
  ASSERT_TRUE(MakeFolder(dir / "d.jpg"));
  ASSERT_TRUE(SetFileAttributesW(Wide(dir / "hidden.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN));

  const auto in = [&](std::vector<std::string> names) {
    for (std::string& name : names) name = dir / name;
    return names;
  };
  struct Case {
    std::string word;
    std::vector<std::string> files;
  } cases[] = {
      // Any case; sorted by code point; folders too; hidden entries and
      // names that only a short (8.3) name would match left out.
      {dir / "*.jpg", in({"A.JPG", cafe, "b.jpg", "d.jpg", "e1.jpg", "e22.jpg", smile})},
      {dir / "?.jpg", in({"A.JPG", "b.jpg", "d.jpg", smile})},
      {dir / "e?.JPG", in({"e1.jpg"})},
      {dir / "caf*", in({cafe})},
      {dir / "*e*2*", in({"e22.jpg"})},
      {dir / "*.*", in({"A.JPG", cafe, "b.jpg", "c.png", "d.jpg", "e1.jpg", "e22.jpg", "noext",
                        "x.jpeg", smile})},
      {dir.path() + "\\*.png", {dir.path() + "\\c.png"}},
      {"\\\\?\\" + dir.path() + "\\*.png", {"\\\\?\\" + dir.path() + "\\c.png"}},
      // Nothing matches, or no pattern: as typed.
      {dir / "none*.jpg", {dir / "none*.jpg"}},
      {dir / "missing/*.jpg", {dir / "missing/*.jpg"}},
      {dir / "d*/x.jpg", {dir / "d*/x.jpg"}},
      {dir / "b.jpg", {dir / "b.jpg"}},
      {dir / "gone.jpg", {dir / "gone.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(platform::FilesNamedBy(c.word), c.files);
  }
}

// Only a console is written Unicode characters: a redirected output is the
// program's bytes as they are, the same as on Linux, even where they are no
// UTF-8 or hold escape sequences.
TEST(WriteText, FilesAndPipesGetTheBytesUnchanged) {
  const std::string text = "Caf\xC3\xA9 \xF0\x9F\x98\x80 \xFF\xC3 \x1b[K\r\n";
  {
    SCOPED_TRACE("file");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    platform::WriteText(file, text);
    platform::WriteText(file, "");
    std::rewind(file);
    char back[64];
    const size_t got = std::fread(back, 1, sizeof back, file);
    std::fclose(file);
    EXPECT_EQ(std::string(back, got), text);
  }
  {
    SCOPED_TRACE("pipe");
    int ends[2];
    ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
    std::FILE* writer = _fdopen(ends[1], "wb");
    ASSERT_NE(writer, nullptr);
    platform::WriteText(writer, text);
    std::fclose(writer);
    char back[64];
    const int got = _read(ends[0], back, sizeof back);
    _close(ends[0]);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(back, static_cast<size_t>(got)), text);
  }
}

}  // namespace

}  // namespace kvref
