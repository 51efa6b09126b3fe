#include "app/dialogue.h"

#include <optional>

#include "app/dialogue_steps.h"
#include "app/early_thumbnail.h"
#include "app/make_databases.h"
#include "app/temp_bitmap_lock.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/platform.h"
#include "imaging/convert_bitmap.h"
#include "imaging/thumbnail.h"
#include "pdb/charset.h"
#include "pdb/thumbnail_writer.h"

namespace kvref::app {

namespace {

void Print(std::FILE* out, const std::string& text) { platform::WriteText(out, text); }

void Ask(std::FILE* in, std::FILE* out, bool outIsTerminal, const char* prompt,
         std::string* answer) {
  Print(out, prompt);
  std::fflush(out);
  ReadAnswer(in, answer);
  // The end of input typed at the prompt (Ctrl-D) echoes no line feed: the
  // shell's prompt would start after ours. A transcript is left as it is.
  if (outIsTerminal && std::feof(in)) Print(out, "\n");
}

// Removes the temporary bitmap this run made, when the run cannot finish:
// on an error, or (once the bitmap is made) when it is interrupted.
struct TempBitmapGuard {
  RunFields& run;
  bool active = true;
  std::optional<RemovedOnInterrupt> onInterrupt;
  ~TempBitmapGuard() {
    if (active && run.bitmapMadeByRun) RemoveFile(kThumbnailBitmapName);
  }
};

// The working folder's temporary bitmap is removed at the end of the run,
// also when an earlier run left it, but never when it is the user's own
// input: the ready-made bitmap or the photograph.
void RemoveTempBitmap(const RunFields& run) {
  const auto temp = IdentityOf(kThumbnailBitmapName);
  if (!temp) return;
  if (!run.bitmapMadeByRun && temp == IdentityOf(run.bitmapFilename)) return;
  if (temp == IdentityOf(run.jpegFilename)) return;
  if (int err = RemoveFile(kThumbnailBitmapName))
    Warn(std::string("cannot delete ") + Quote(kThumbnailBitmapName) + ": " + ErrnoText(err));
}

}  // namespace

bool ReadAnswer(std::FILE* in, std::string* answer) {
  // Room for the longest answer and its line end.
  if (!platform::ReadLine(in, answer, kMaxAnswerBytes + 2)) return false;
  if (!answer->empty() && answer->back() == '\n') {
    answer->pop_back();
    if (!answer->empty() && answer->back() == '\r') answer->pop_back();
  }
  if (answer->size() > kMaxAnswerBytes) {
    answer->clear();
    throw Error("the answer is longer than the " + std::to_string(kMaxAnswerBytes) +
                " bytes an answer may take");
  }
  return true;
}

void CheckPhotoPath(const std::string& path, pdb::Charset charset) {
  if (path.find('\0') != std::string::npos)
    throw Error("the photograph's path " + Quote(path) + " holds a NUL byte");
  if (path.size() > kMaxPhotoPath) return;  // named by its file name: see TitleOfTyped
  if (path.size() < kMinPhotoPath)
    throw Error("the photograph's path " + Quote(path) + " is " + std::to_string(path.size()) +
                " bytes long; it must be at least " + std::to_string(kMinPhotoPath) +
                " bytes, as the path less its last four bytes names the databases");
  // The name limit counts the title as the databases store it.
  const size_t stored = pdb::ToDeviceText(TitleOf(path), charset).bytes.size() + 4;
  if (stored > kMaxPhotoPath)
    throw Error("the photograph's path " + Quote(path) + " is " + std::to_string(path.size()) +
                " bytes long, " + std::to_string(stored) +
                " as the handheld stores it; it must be at most " + std::to_string(kMaxPhotoPath) +
                " there, as the path less its last four bytes names the databases;"
                " run kvref from the photograph's folder and type just its file name");
}

std::string TitleOf(const std::string& path) { return path.substr(0, path.size() - 4); }

TypedTitle TitleOfTyped(const std::string& path, pdb::Charset charset) {
  TypedTitle typed;
  if (path.size() <= kMaxPhotoPath) {
    typed.title = TitleOf(path);
    typed.filePrefix = typed.title;
    return typed;
  }
  std::string folder, name;
  SplitPath(path, &folder, &name);
  typed.planned = TitleOfPhoto(name, charset);
  typed.title = typed.planned.title;
  typed.filePrefix = folder + typed.title;
  return typed;
}

std::string PastedPath(const std::string& typed) {
  std::string path = typed;
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
  // Where no name ends in a blank, the blanks can only be what pasting
  // added (and the system would open the file without them anyway).
  const std::string asTyped = platform::NamesMayEndInBlanks() || path.empty() ? typed : path;
  if (path.size() >= 2 && (path[0] == '\'' || path[0] == '"') && path.back() == path[0]) {
    // Where no name holds a double quote, a path in double quotes can only
    // mean the path inside.
    if (path[0] == '"' && !platform::NamesMayHoldDoubleQuotes()) return path.substr(1, path.size() - 2);
    path = path.substr(1, path.size() - 2);
  }
  if (path == asTyped || path.empty() || IdentityOf(asTyped) || !IdentityOf(path)) return asTyped;
  return path;
}

void RunDialogue(std::FILE* in, std::FILE* out, RunFields& run) {
  RunDialogue(in, out, run, platform::IsTerminal(out), platform::IsTerminal(stdin) && in == stdin);
}

void RunDialogue(std::FILE* in, std::FILE* out, RunFields& run, bool outIsTerminal,
                 bool asksAgain) {
  const auto ask = [&](const char* prompt, std::string* answer) {
    Ask(in, out, outIsTerminal, prompt, answer);
  };
  // Someone typing the answers is told what was wrong and asked the same
  // question again; answers given in advance end the run at the mistake.
  const auto mistake = [&](const Error& e) {
    if (!asksAgain) throw;
    std::fflush(out);
    platform::WriteText(stderr, "kvref: " + std::string(e.what()) + "\n");
  };
  Print(out, "Vesk MX20 KV Reference and Thumbnail File Generation Program (version 1.3).\n \n");
  // Most runs answer "c": its thumbnail is made while the reference
  // database is written.
  std::optional<EarlyThumbnail> early;
  for (;;) {
    run.jpegFilename.clear();
    ask("Reference (.jpg) file: ", &run.jpegFilename);
    if (run.jpegFilename.empty()) return;
    try {
      run.jpegFilename = PastedPath(run.jpegFilename);
      CheckPhotoPath(run.jpegFilename, run.charset);
      const TypedTitle typed = TitleOfTyped(run.jpegFilename, run.charset);
      if (!typed.planned.why.empty()) Warn(TitleWarning(run.jpegFilename, typed.planned));
      run.fileTitle = typed.filePrefix;
      // Files on disk keep the typed name; inside the databases the title
      // is in the handheld's own character set.
      const pdb::DeviceText title = pdb::ToDeviceText(typed.title, run.charset);
      pdb::WarnIfReplaced("the title", typed.title, title, run.charset);
      run.deviceTitle = title.bytes;
      run.photo = std::make_shared<InputFile>(run.jpegFilename, "photograph");
      early.emplace(run.photo);
      GenReferenceFile(run);
      break;
    } catch (const Error& e) {
      early.reset();
      run.photo.reset();
      mistake(e);
    }
  }
  // The typed name is shown as typed, but never drives the terminal.
  Print(out, ">>> File " + EscapeControlsForTerminal(run.outputFilename) + " has generated.\n \n");

  // Declared first so that it is let go last, after the guard's removal.
  TempBitmapLock folder;
  TempBitmapGuard guard{run, true, std::nullopt};
  bool earlyCancelled = false;
  for (;;) {
    run.bitmapFilename.clear();
    ask("Thumbnail (.bmp (80x60 pixel)) file: ", &run.bitmapFilename);
    // A path, never a letter, is taken without its quotes.
    if (run.bitmapFilename.size() > 1 && PastedPath(run.bitmapFilename).size() > 1)
      run.bitmapFilename = PastedPath(run.bitmapFilename);
    // Only a letter other than d, l and r takes the early thumbnail; the
    // other answers stop it at once rather than wait for it at the end.
    const bool takesEarly = run.bitmapFilename.size() == 1 && run.bitmapFilename[0] != 'd' &&
                            run.bitmapFilename[0] != 'l' && run.bitmapFilename[0] != 'r';
    // Asked again, a later answer may still want it.
    if (!takesEarly && !asksAgain) {
      early->Cancel();
      earlyCancelled = true;
    }
    if (run.bitmapFilename.empty()) return;
    try {
      if (run.bitmapFilename.size() == 1) {
        // The thumbnail is made first; the lock is taken only for the time
        // the temporary bitmap exists.
        const char letter = run.bitmapFilename[0];
        const imaging::Image thumbnail = takesEarly && !earlyCancelled
                                    ? early->Take()
                                    : imaging::ThumbnailForLetterOf(*run.photo, letter);
        if (takesEarly) earlyCancelled = true;  // taken: a second Take has nothing
        folder.Hold();
        SaveThumbnailBitmap(run, thumbnail);
        guard.onInterrupt.emplace(kThumbnailBitmapName);
      } else if (asksAgain) {
        // A typed bitmap is checked now rather than after the caption, and
        // what was read is what the database gets. The folder's temporary
        // bitmap is read again under the lock, when another run may be
        // making its own.
        ConvertBitmap(run);
        if (IdentityOf(run.bitmapFilename) == IdentityOf(kThumbnailBitmapName)) {
          run.bitmapDone.clear();
          run.bitmapSize = 0;
        }
      }
      break;
    } catch (const Error& e) {
      mistake(e);
    }
  }
  early.reset();

  for (;;) {
    run.TNcaption.clear();
    ask("Thumbnail caption: ", &run.TNcaption);
    const pdb::DeviceText caption = pdb::ToDeviceText(run.TNcaption, run.charset);
    try {
      if (caption.bytes.size() > pdb::kMaxCaptionBytes)
        throw Error(pdb::CaptionTooLong(caption.bytes.size()) +
                    (asksAgain ? "" : "; no thumbnail database was made"));
      pdb::WarnIfReplaced("the caption", run.TNcaption, caption, run.charset);
      run.deviceCaption = caption.bytes;
      break;
    } catch (const Error& e) {
      mistake(e);
    }
  }

  // A ready-made bitmap that is the folder's temporary bitmap is read only
  // while no other run is making its own there.
  if (!run.bitmapMadeByRun) {
    const auto bitmap = IdentityOf(run.bitmapFilename);
    if (bitmap && bitmap == IdentityOf(kThumbnailBitmapName)) folder.Hold();
  }
  GenThumbnailFile(run);
  guard.active = false;
  // An earlier run's bitmap goes; a live run's stays for that run to delete.
  if (folder.HoldIfFree()) RemoveTempBitmap(run);
  Print(out, ">>> File " + EscapeControlsForTerminal(run.outputFilename) + " has generated.\n");
  std::fflush(out);
}

}  // namespace kvref::app
