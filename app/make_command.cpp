#include "app/make_command.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/device_reference.h"
#include "app/make_databases.h"
#include "app/make_names.h"
#include "app/photo_folder.h"
#include "app/progress_line.h"
#include "app/usage.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/platform.h"
#include "imaging/thumbnail.h"
#include "pdb/charset.h"
#include "pdb/reference_writer.h"
#include "pdb/thumbnail_writer.h"

namespace kvref::app {

namespace {

constexpr int kMaxJobs = 256;

// What one photograph gives: where its databases go.
struct Job {
  std::string photo;
  std::string folder;     // the photograph's: "" or ending in '/'
  std::string outFolder;  // where its databases go: "" or ending in '/'
  std::string title;
  std::string titleWarning;  // why the title is not the file name less its extension
  // Found by listing a folder: the file the listing saw, the only one
  // read under that name.
  std::optional<FileId> listed;
  bool link = false;   // found in a folder as a link, which is not followed
  std::optional<std::string> caption;  // from --captions
  std::string error;   // set when it failed
  std::string skipped;  // set when it was skipped: why, as a warning
  bool kept = false;   // its databases were there already
};

// Refuses to write `out` over any photograph of this run.
void CheckNotAnInput(const std::string& out, const std::set<FileId>& inputs) {
  if (auto id = IdentityOf(out); id && inputs.count(*id))
    throw Error("the database " + Quote(out) + " would replace a photograph of this run");
}

struct Progress {
  ProgressStyle style = ProgressStyle::kNone;
  int columns = 0;
  std::mutex mutex;
  size_t done = 0, total = 0;
  std::string current;  // the photograph started last

  void Show() {
    Draw("[" + std::to_string(done) + "/" + std::to_string(total) + "] " +
         EscapePathForTerminal(current));
  }
  void Clear() { Draw(""); }

 private:
  void Draw(const std::string& text) {
    if (style == ProgressStyle::kNone) return;
    platform::WriteText(stderr, ProgressLineUpdate(style, text, columns));
    std::fflush(stderr);
  }
};

class Batch {
 public:
  explicit Batch(const MakeOptions& options) : options_(options), captions_(options.captions) {}

  int Run() {
    if (!options_.outputDir.empty()) CheckOutputDir(options_.outputDir);
    Gather();
    Plan();
    if (!options_.settings.noThumbnail && !options_.settings.letter) LoadBitmap();

    // The progress line redraws itself with escape sequences, which a
    // Windows console takes only once asked to; one that refuses gets it
    // overwritten with blanks instead.
    const bool terminal = !options_.quiet && platform::IsTerminal(stderr);
    progress_.style = ProgressStyleFor(options_.quiet, terminal,
                                       terminal && platform::EnableTerminalColours(stderr));
    progress_.columns = platform::TerminalColumns(stderr);
    progress_.total = jobs_.size();
    const int workers = std::max(1, std::min<int>(options_.jobs, static_cast<int>(jobs_.size())));
    // With a core to spare, each photograph's reference is written while
    // its thumbnail is decoded.
    overlap_ = workers < static_cast<int>(std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.emplace_back([this] { Work(); });
    for (auto& t : threads) t.join();
    progress_.Clear();

    size_t failed = 0, kept = 0;
    // A photograph skipped made nothing: it counts as failed.
    for (const Job& job : jobs_) {
      failed += !job.error.empty() || !job.skipped.empty();
      kept += job.kept;
    }
    const size_t made = jobs_.size() - failed - kept;
    if (options_.quiet) {
    } else if (kept) {
      platform::WriteText(stderr, "kvref: " + std::to_string(made) + " made, " +
                                      std::to_string(kept) +
                                      " kept (already there; --force replaces them), " +
                                      std::to_string(failed) + " failed\n");
    } else {
      platform::WriteText(stderr, "kvref: " + std::to_string(made) + " made, " +
                                      std::to_string(failed) + " failed\n");
    }
    return failed ? 1 : 0;
  }

 private:
  // Names each photograph's outputs and notes every photograph's identity,
  // so that no output replaces an input and no two photographs share names.
  // A job for each photograph given and each one found in a folder given.
  // A folder that gives none fails as a photograph would.
  void Gather() {
    std::optional<FileId> picture;
    if (!options_.settings.noThumbnail && !options_.settings.letter)
      picture = IdentityOf(options_.settings.picturePath);
    // A photograph named twice, or named and found in a folder, is one
    // photograph: converted once, under one title.
    std::set<FileId> gathered;
    auto addPhoto = [&](const std::string& photo) {
      const std::optional<FileId> id = IdentityOf(photo);
      if (id && !gathered.insert(*id).second) return;
      jobs_.emplace_back().photo = photo;
    };
    auto addListed = [&](const ListedPhoto& photo) {
      if (!photo.link && !gathered.insert(photo.id).second) return;
      Job& job = jobs_.emplace_back();
      job.photo = photo.path;
      job.link = photo.link;
      if (!photo.link) job.listed = photo.id;
    };
    for (const std::string& operand : options_.photos) {
      if (!IsFolder(operand)) {
        addPhoto(operand);
        continue;
      }
      std::vector<ListedPhoto> found;
      std::string error;
      try {
        found = PhotosInFolder(operand, options_.recursive);
      } catch (const Error& e) {
        error = e.what();
      }
      // The ready-made thumbnail picture is no photograph of the run.
      if (picture)
        found.erase(
            std::remove_if(found.begin(), found.end(),
                           [&](const ListedPhoto& p) { return !p.link && p.id == *picture; }),
            found.end());
      if (error.empty() && found.empty())
        error = "the folder " + Quote(operand) + " holds no picture kvref reads" +
                (options_.recursive ? "" : " (-r looks into its sub-folders too)");
      if (!error.empty()) {
        Job& job = jobs_.emplace_back();
        job.photo = operand;
        job.error = error;
      }
      for (const ListedPhoto& photo : found) addListed(photo);
    }
  }

  void Plan() {
    std::vector<TitleRequest> requests;
    std::vector<size_t> planned;  // the jobs the requests are for
    for (size_t i = 0; i < jobs_.size(); ++i) {
      Job& job = jobs_[i];
      if (!job.error.empty() || job.link) continue;
      std::string name;
      SplitPath(job.photo, &job.folder, &name);
      if (job.listed)
        inputs_.insert(*job.listed);
      else if (auto id = IdentityOf(job.photo))
        inputs_.insert(*id);
      job.outFolder = OutFolderFor(job.folder);
      const std::string folder = job.outFolder.empty() ? "." : job.outFolder;
      requests.push_back({platform::CanonicalFolder(folder), name});
      planned.push_back(i);
    }
    const std::vector<PlannedTitle> titles =
        PlanTitles(requests, options_.settings.charset, !options_.settings.noThumbnail);
    for (size_t k = 0; k < planned.size(); ++k) {
      Job& job = jobs_[planned[k]];
      job.title = titles[k].title;
      if (!titles[k].why.empty()) job.titleWarning = TitleWarning(job.photo, titles[k]);
    }
    MatchCaptions();
  }

  // Each photograph's row of --captions, by its file name; -c, given for
  // all, leaves the rows unread. A row no photograph takes is warned of.
  void MatchCaptions() {
    if (!captions_ || options_.settings.caption) return;
    for (Job& job : jobs_) {
      if (!job.error.empty()) continue;
      std::string folder, name;
      SplitPath(job.photo, &folder, &name);
      const CaptionRow* row = captions_->Find(name);
      if (row && !row->caption.empty()) job.caption = row->caption;
    }
    for (const CaptionRow& row : captions_->rows())
      if (!row.used)
        std::fprintf(
            stderr,
            "kvref: warning: --captions %s, line %zu: no photograph of this run is named %s\n",
            Quote(captions_->source()).c_str(), row.line, Quote(row.name).c_str());
  }

  std::string OutFolderFor(const std::string& photoFolder) const {
    const std::string& dir = options_.outputDir;
    if (dir.empty()) return photoFolder;
    return dir.back() == '/' ? dir : dir + "/";
  }

  // The output folder must be there already: when it is missing, the card
  // or share it stands for is likely not mounted, and making it would put
  // the databases on the wrong disk. A typing slip fails the same way.
  static void CheckOutputDir(const std::string& dir) {
    platform::FileStatus status;
    if (int err = platform::StatusOf(dir, &status))
      throw Error("cannot use the output folder " + Quote(dir) + ": " + ErrnoText(err));
    if (status.type != platform::FileType::kFolder)
      throw Error("the output folder " + Quote(dir) + " is not a folder");
    if (int err = platform::CheckWritableFolder(dir))
      throw Error("cannot write into the output folder " + Quote(dir) + ": " + ErrnoText(err));
  }

  // Read once for all photographs. When it cannot be read each photograph
  // reads it again and fails with the reason.
  void LoadBitmap() {
    try {
      bitmap_ = imaging::ReadyMadeThumbnail(options_.settings.picturePath, options_.settings.fit,
                                   options_.settings.dither);
    } catch (const Error&) {
    }
  }

  void Work() {
    for (;;) {
      const size_t i = next_++;
      if (i >= jobs_.size()) return;
      Job& job = jobs_[i];
      {
        std::lock_guard<std::mutex> lock(progress_.mutex);
        progress_.current = job.photo;
        progress_.Show();
      }
      // Warnings wait for the lock below, so that they neither break into
      // the progress line nor mix with another photograph's lines.
      std::vector<std::string> warnings;
      if (!job.titleWarning.empty()) warnings.push_back(job.titleWarning);
      if (job.link)
        job.skipped = "the photograph " + Quote(job.photo) +
                      " is a link, which is not followed in a folder; skipped";
      else if (job.error.empty())
        job.error = FailureOf([&] { MakeOne(job, &warnings); });
      if (!job.skipped.empty()) warnings.push_back(job.skipped);
      std::lock_guard<std::mutex> lock(progress_.mutex);
      ++progress_.done;
      if (!job.error.empty() || !warnings.empty()) progress_.Clear();
      // A warning about text given once for the run (a caption's character
      // the handheld lacks) would otherwise repeat for every photograph.
      for (const std::string& w : warnings)
        if (warned_.insert(w).second) platform::WriteText(stderr, "kvref: warning: " + w + "\n");
      if (!job.error.empty())
        platform::WriteText(stderr,
                            "kvref: " + EscapePathForTerminal(job.photo) + ": " + job.error + "\n");
      progress_.Show();
    }
  }

  // The names of the databases a job makes.
  std::vector<std::string> DatabasesOf(const Job& job) const {
    std::vector<std::string> names{job.outFolder + pdb::ReferenceDatabaseName(job.title)};
    if (!options_.settings.noThumbnail)
      names.push_back(job.outFolder + pdb::ThumbnailDatabaseName(job.title));
    return names;
  }

  // Whether every database of the job is there already, so that the
  // photograph is kept without being read. Only some of them there is an
  // error: making the others would pair databases of two makings.
  static bool AlreadyThere(const std::vector<std::string>& databases) {
    const std::string* missing = nullptr;
    const std::string* there = nullptr;
    for (const std::string& name : databases) (platform::NameTaken(name) ? there : missing) = &name;
    if (there && missing)
      throw Error(Quote(*there) + " already exists but " + Quote(*missing) +
                  " does not; use --force to replace it");
    return there != nullptr;
  }

  void MakeOne(Job& job, std::vector<std::string>* warnings) {
    const std::vector<std::string> databases = DatabasesOf(job);
    for (const std::string& name : databases) CheckNotAnInput(name, inputs_);
    if (!options_.force && AlreadyThere(databases)) {
      job.kept = true;
      return;
    }
    MakeSettings settings = options_.settings;
    settings.title = job.title;
    if (job.caption) settings.caption = job.caption;
    if (!bitmap_.empty()) settings.picturePixels = bitmap_;
    // Without --force a database made meanwhile by another run is kept too:
    // the name is checked again as each file takes it.
    MakeResult result = MakeAndWriteDatabases(job.photo, settings, job.outFolder, overlap_,
                                              options_.force, job.listed);
    warnings->insert(warnings->end(), result.warnings.begin(), result.warnings.end());
    if (result.skipped) {
      job.skipped = *result.error;
      return;
    }
    if (result.error) throw Error(*result.error);
  }

  const MakeOptions& options_;
  std::optional<CaptionTable> captions_;
  bool overlap_ = false;
  std::vector<Job> jobs_;
  std::set<FileId> inputs_;
  std::set<std::string> warned_;  // warnings printed so far
  std::vector<uint16_t> bitmap_;
  std::atomic<size_t> next_{0};
  Progress progress_;
};

int ParseJobs(const std::string& value) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end || errno || n < 1 || n > kMaxJobs)
    throw UsageError("--jobs takes a number from 1 to " + std::to_string(kMaxJobs) + ", not " +
                     Quote(value));
  return static_cast<int>(n);
}

}  // namespace

MakeOptions ParseMakeOptions(const std::vector<std::string>& args) {
  MakeOptions options;
  unsigned hw = std::thread::hardware_concurrency();
  options.jobs = hw ? static_cast<int>(std::min<unsigned>(hw, kMaxJobs)) : 1;
  OptionReader reader(args);
  bool quality = false, upright = false, asStored = false;
  std::optional<std::string> charset, captionsPath;
  while (reader.More()) {
    std::string value;
    if (reader.Flag("-h", "--help")) {
      // Nothing else matters: no photograph is made.
      options.help = true;
      return options;
    } else if (reader.Take("-t", "--thumbnail", &value)) {
      if (value.empty()) throw UsageError("--thumbnail needs a letter or a bitmap's path");
      options.settings.letter = value.size() == 1 ? value[0] : 0;
      options.settings.picturePath = value.size() == 1 ? "" : value;
    } else if (reader.Flag("", "--no-thumbnail")) {
      options.settings.noThumbnail = true;
    } else if (reader.Take("-c", "--caption", &value)) {
      options.settings.caption = value;
    } else if (reader.Take("", "--captions", &value)) {
      if (value.empty()) throw UsageError("--captions needs a CSV file");
      captionsPath = value;
    } else if (reader.Take("", "--charset", &value)) {
      charset = value;
    } else if (reader.Take("-j", "--jobs", &value)) {
      options.jobs = ParseJobs(value);
    } else if (reader.Take("-o", "--output-dir", &value)) {
      if (value.empty()) throw UsageError("--output-dir needs a folder");
      options.outputDir = value;
    } else if (reader.Flag("-f", "--force")) {
      options.force = true;
    } else if (reader.Flag("-r", "--recursive")) {
      options.recursive = true;
    } else if (reader.Flag("-q", "--quiet")) {
      options.quiet = true;
    } else if (reader.Flag("", "--upright")) {
      upright = true;
    } else if (reader.Flag("", "--as-stored")) {
      asStored = true;
    } else if (reader.Flag("", "--baseline")) {
      options.settings.lossless.baseline = true;
    } else if (reader.Flag("", "--strip")) {
      options.settings.lossless.strip = true;
    } else if (reader.Take("", "--fit", &value)) {
      options.settings.fit = ParseFit(value);
    } else if (reader.Flag("", "--dither")) {
      options.settings.dither = true;
    } else if (reader.Take("", "--max-size", &value)) {
      options.settings.reference.maxSize = ParseMaxSize(value);
    } else if (reader.Flag("", "--reencode")) {
      options.settings.reference.reencode = true;
    } else if (reader.Take("", "--quality", &value)) {
      options.settings.reference.quality = ParseQuality(value);
      quality = true;
    } else if (reader.EndOfOptions()) {
      continue;
    } else {
      for (std::string& photo : platform::FilesNamedBy(reader.Operand()))
        options.photos.push_back(std::move(photo));
    }
  }
  options.settings.charset = ChooseCharset(charset ? &*charset : nullptr);
  // The caption's limit counts the bytes of the set chosen, wherever
  // --charset stands.
  CheckMakeCaption(options.settings);
  if (captionsPath) options.captions = CaptionTable::Read(*captionsPath, options.settings.charset);
  if (options.photos.empty()) throw UsageError("make needs at least one photograph");
  SettleMakeReference(&options.settings, asStored, upright, quality);
  return options;
}

void CheckMakeCaption(const MakeSettings& settings) {
  if (!settings.caption) return;
  const size_t stored = ToDeviceText(*settings.caption, settings.charset).bytes.size();
  if (stored > pdb::kMaxCaptionBytes) throw UsageError(pdb::CaptionTooLong(stored));
}

void SettleMakeReference(MakeSettings* settings, bool asStored, bool upright, bool quality) {
  // The handheld's viewer ignores the EXIF orientation: pictures are made
  // upright unless asked to stay exactly as stored.
  if (asStored && upright) throw UsageError("--as-stored and --upright contradict each other");
  if (asStored && settings->reference.active())
    throw UsageError("a re-encoded reference is always upright: --as-stored cannot be given with " +
                     std::string(settings->reference.reencode ? "--reencode" : "--max-size"));
  settings->lossless.upright = !asStored;
  settings->reference.keepNonJpeg = asStored;
  if (quality && !settings->reference.active())
    throw UsageError("--quality applies to a re-encoded reference: give --reencode or --max-size");
}

int MakeCommand(const std::vector<std::string>& args) {
  MakeOptions options = ParseMakeOptions(args);
  if (options.help) {
    platform::WriteText(stdout, MakeHelpText());
    return FinishOutput(stdout, stderr, false);
  }
  Batch batch(options);
  return batch.Run();
}

}  // namespace kvref::app
