#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/dialogue.h"
#include "common/error.h"
#include "common/platform.h"
#include "tests/helpers/test_util.h"

namespace kvref::app {

namespace {

// A path dragged onto a terminal arrives quoted, with a blank after it.
TEST(PastedPath, QuotesAndTrailingBlanksOnlyWhenTheTypedPathNamesNoFile) {
  TempDir dir;
  WriteFileBytes(dir / "my photo.jpg", "x");
  WriteFileBytes(dir / "blank.jpg ", "a name that ends in a blank");
  WriteFileBytes(dir / "blank.jpg", "x");
  WriteFileBytes(dir / "'quoted'.jpg", "x");
  const std::string photo = dir / "my photo.jpg";
  // What is used of a path that names no file: as typed, but where names
  // cannot end in blanks, the blanks typed after it are dropped anyway.
  const auto asTyped = [](std::string typed) {
    if (!platform::NamesMayEndInBlanks())
      while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.pop_back();
    return typed;
  };
  struct Case {
    std::string typed, used;
  } cases[] = {
      {"'" + photo + "' ", photo},
      {"'" + photo + "'", photo},
      {"\"" + photo + "\"  \t", photo},
      {photo + "   ", photo},
      {photo, photo},
      // A name that holds the blank or the quotes is taken as typed.
      // (Where names cannot end in a blank, the blank is what pasting added.)
      {dir / "blank.jpg ", platform::NamesMayEndInBlanks() ? dir / "blank.jpg " : dir / "blank.jpg"},
      {dir / "'quoted'.jpg", dir / "'quoted'.jpg"},
      // Unmatched or doubled quotes are not a pasted path.
      {"'" + photo + "\" ", asTyped("'" + photo + "\" ")},
      {"''" + photo + "'' ", asTyped("''" + photo + "'' ")},
      // Neither names a file: the typed path stays, for the message.
      {"'" + (dir / "none.jpg") + "' ", asTyped("'" + (dir / "none.jpg") + "' ")},
      {"' '", "' '"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(PastedPath(c.typed), c.used);
  }
}

// What the dialogue prints for `input` when standard output is, or is not,
// a terminal.
std::string Transcript(const std::string& input, bool outIsTerminal) {
  std::FILE* in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  MemStream out;
  RunFields run;
  try {
    RunDialogue(in, out.get(), run, outIsTerminal);
  } catch (const Error&) {
  }
  std::fclose(in);
  return out.str();
}

// The end of input typed at a terminal (Ctrl-D) echoes no line feed: the
// dialogue gives one so that the shell's prompt starts on a line of its own.
TEST(DialogueAtATerminal, EndOfInputEndsTheLine) {
  const std::string start =
      "Vesk MX20 KV Reference and Thumbnail File Generation Program (version 1.3).\n \n"
      "Reference (.jpg) file: ";
  struct Case {
    const char* label;
    std::string input;
    bool terminal;
    std::string out;
  } cases[] = {
      {"at the prompt, terminal", "", true, start + "\n"},
      {"at the prompt, piped", "", false, start},
      {"after a partial answer, terminal", "ab", true, start + "\n"},
      {"after a partial answer, piped", "ab", false, start},
      {"a whole line, terminal", "\n", true, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Transcript(c.input, c.terminal), c.out);
  }
}

// A line without end, such as /dev/zero gives, is read no further than
// the limit.
TEST(ReadAnswer, StopsAtTheLimit) {
  struct Case {
    const char* what;
    std::string input;
    bool refused;
    std::string answer;
  } cases[] = {
      {"at the limit", std::string(kMaxAnswerBytes, 'a') + "\r\n", false,
       std::string(kMaxAnswerBytes, 'a')},
      {"at the limit, at the end of input", std::string(kMaxAnswerBytes, 'a'), false,
       std::string(kMaxAnswerBytes, 'a')},
      {"a byte more", std::string(kMaxAnswerBytes + 1, 'a') + "\n", true, ""},
      {"no line end, ever", std::string(1 << 20, '\0'), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* in = std::tmpfile();
    std::fwrite(c.input.data(), 1, c.input.size(), in);
    std::rewind(in);
    std::string answer;
    if (c.refused) {
      EXPECT_THROW(ReadAnswer(in, &answer), Error);
      // What follows the limit is left unread.
      EXPECT_LE(std::ftell(in), static_cast<long>(kMaxAnswerBytes + 2));
    } else {
      EXPECT_TRUE(ReadAnswer(in, &answer));
    }
    EXPECT_EQ(answer, c.answer);
    std::fclose(in);
  }
}

}  // namespace

}  // namespace kvref::app
