// Several dialogues at once in one folder. Each run makes databases from
// its own photograph or ends with an error; a run that reached its
// thumbnail first is never disturbed by a later one; runs whose thumbnail
// steps do not overlap never wait; and no temporary bitmap is left.
// Events between the runs are ordered by what each run has printed, never
// by time.
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "imaging/convert_bitmap.h"
#include "imaging/formats/bmp_writer.h"
#include "imaging/thumbnail.h"
#include "pdb/thumbnail_writer.h"
#include "tests/helpers/dialogue_transcript.h"
#include "tests/helpers/jpeg_maker.h"
#include "tests/helpers/picture_maker.h"
#include "tests/helpers/test_util.h"

namespace kvref {

namespace {

// How the notice of a run that waits for another ends; it starts by
// naming the other run's process where the system tells it.
const std::string kWaitNotice =
    " holds this folder's lock, which guards 'KVREF_TN.bmp'; waiting up to 60 seconds for it\n";

bool IsWaitNotice(const std::string& err) {
  const std::string start = "kvref: warning: another process";
  if (err.rfind(start, 0) != 0 || err.size() < start.size() + kWaitNotice.size() ||
      err.compare(err.size() - kWaitNotice.size(), std::string::npos, kWaitNotice) != 0)
    return false;
  // Where the system tells, the holder is named: " (pid N, kvref)".
  const std::string holder = err.substr(start.size(), err.size() - start.size() - kWaitNotice.size());
  if (OnWindows()) return holder.empty();
  const std::string pid = " (pid ", name = ", kvref)";
  return holder.rfind(pid, 0) == 0 && holder.size() > pid.size() + name.size() &&
         holder.compare(holder.size() - name.size(), std::string::npos, name) == 0 &&
         holder.find_first_not_of("0123456789", pid.size()) == holder.size() - name.size();
}

// Named moments the runs reach, each once, and that other runs wait for.
class Events {
 public:
  void Reach(const std::string& name) {
    std::lock_guard<std::mutex> hold(mutex_);
    Get(name).promise.set_value();
  }
  void Await(const std::string& name) {
    std::shared_future<void> future;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      future = Get(name).future;
    }
    // A bound only so that a fault ends the test instead of hanging it.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      ADD_FAILURE() << "never happened: " << name;
  }

 private:
  struct Event {
    std::promise<void> promise;
    std::shared_future<void> future = promise.get_future().share();
  };
  Event& Get(const std::string& name) {
    auto& e = events_[name];
    if (!e) e = std::make_unique<Event>();
    return *e;
  }
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Event>> events_;
};

// One dialogue: the photograph <name>.jpg, the second and third answers,
// and the events awaited before each. Every run reaches "<name> thumbnail"
// and "<name> caption" at those prompts, "<name> waiting" when it says it
// waits, and "<name> done" when it has ended.
struct OneRun {
  std::string name;
  std::string thumbnail;
  std::string caption;
  std::vector<std::string> beforeThumbnail;
  std::vector<std::string> beforeCaption;
  enum Wait { kNever, kAfterThumbnail, kAfterCaption } waits = kNever;
  int status = 0;
};

struct Case {
  const char* label;
  std::vector<OneRun> runs;
};

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    unsigned seed = 1;
    for (const char* name : {"a", "b", "c"})
      WriteFileBytes(dir_ / (std::string(name) + ".jpg"), EncodeJpeg(MakePhotoLike(120, 90, seed++)));
    bitmap_ = MakeBmp32(80, 60, [](int x, int y) { return static_cast<uint32_t>(x * 0x30201 + y * 7); });
    WriteFileBytes(dir_ / "own.bmp", bitmap_);
  }

  // The thumbnail database a run must leave.
  std::string Expected(const OneRun& run) {
    std::vector<uint16_t> pixels;
    if (run.thumbnail.size() == 1)
      pixels = imaging::ConvertBitmapBytes(imaging::EncodeBmp32(imaging::ThumbnailForLetter(
                                               dir_ / (run.name + ".jpg"), run.thumbnail[0])),
                                           "bitmap");
    else
      pixels = imaging::ConvertBitmapBytes(bitmap_, "bitmap");
    return pdb::BuildThumbnailDatabase(run.name + "_TN.", run.name, run.caption, pixels);
  }

  void RunAll(const Case& c) {
    Events events;
    std::vector<RunResult> results(c.runs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < c.runs.size(); ++i) {
      threads.emplace_back([&, i] {
        const OneRun& run = c.runs[i];
        const std::string& n = run.name;
        std::vector<InputStep> steps = {
            {"", nullptr, n + ".jpg\n"},
            {kBitmapPrompt,
             [&] {
               events.Reach(n + " thumbnail");
               for (const auto& e : run.beforeThumbnail) events.Await(e);
             },
             run.thumbnail + "\n"}};
        const InputStep waiting{"", [&] { events.Reach(n + " waiting"); }, "", kWaitNotice};
        if (run.waits == OneRun::kAfterThumbnail) steps.push_back(waiting);
        steps.push_back({kCaptionPrompt,
                         [&] {
                           events.Reach(n + " caption");
                           for (const auto& e : run.beforeCaption) events.Await(e);
                         },
                         run.caption + "\n"});
        if (run.waits == OneRun::kAfterCaption) steps.push_back(waiting);
        RunOptions options;
        options.timeoutSeconds = 90;
        results[i] = RunKvrefSteps(dir_.path(), steps, options);
        events.Reach(n + " done");
      });
    }
    for (auto& t : threads) t.join();

    for (size_t i = 0; i < c.runs.size(); ++i) {
      const OneRun& run = c.runs[i];
      const RunResult& r = results[i];
      SCOPED_TRACE("run " + run.name);
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, run.status) << r.err;
      if (run.status != 0) {
        EXPECT_FALSE(PathExists(dir_ / (run.name + "_TN.pdb")));
        continue;
      }
      EXPECT_EQ(r.out, kBanner + kPhotoPrompt + ">>> File " + run.name + ".pdb has generated.\n \n" +
                           kBitmapPrompt + kCaptionPrompt + ">>> File " + run.name +
                           "_TN.pdb has generated.\n");
      if (run.waits != OneRun::kNever) {
        EXPECT_TRUE(IsWaitNotice(r.err)) << r.err;
      } else {
        EXPECT_EQ(r.err, "");
      }
      EXPECT_TRUE(ReadFileBytes(dir_ / (run.name + "_TN.pdb")) == Expected(run))
          << "another run's picture or caption";
    }
    EXPECT_FALSE(PathExists(dir_ / "KVREF_TN.bmp"));
    for (const std::string& name : dir_.List())
      EXPECT_EQ(name.find(".kvref-"), std::string::npos) << "left behind: " << name;
  }

  TempDir dir_;
  std::string bitmap_;
};

TEST_F(SharedFolder, Interleavings) {
  const Case cases[] = {
      {"b sits at its thumbnail prompt while a makes its thumbnail: nobody waits",
       {{"a", "c", "from a", {"b thumbnail"}, {}},
        {"b", "l", "from b", {"a done"}, {}}}},
      {"b answers while a holds its bitmap: b waits, a is undisturbed",
       {{"a", "c", "from a", {}, {"b waiting"}},
        {"b", "r", "from b", {"a caption"}, {}, OneRun::kAfterThumbnail}}},
      {"three runs: b and c wait for a, then for each other",
       {{"a", "c", "from a", {}, {"b waiting", "c waiting"}},
        {"b", "c", "from b", {"a caption"}, {}, OneRun::kAfterThumbnail},
        {"c", "l", "from c", {"a caption"}, {}, OneRun::kAfterThumbnail}}},
      {"a ready-made bitmap run ends while a holds its bitmap: it neither waits nor deletes it",
       {{"a", "c", "from a", {}, {"b done"}},
        {"b", "own.bmp", "from b", {"a caption"}, {}}}},
      {"three runs: a holds, b waits, c with its own bitmap ends meanwhile",
       {{"a", "r", "from a", {}, {"c done"}},
        {"b", "c", "from b", {"a caption"}, {}, OneRun::kAfterThumbnail},
        {"c", "own.bmp", "from c", {"b waiting"}, {}}}},
      {"the holder fails: the waiting run goes on with its own picture",
       {{"a", "c", std::string(40, 'x'), {}, {"b waiting"}, OneRun::kNever, 1},
        {"b", "c", "from b", {"a caption"}, {}, OneRun::kAfterThumbnail}}},
      {"b names the bitmap a is using as its own: b waits, then finds it gone",
       {{"a", "c", "from a", {}, {"b waiting"}},
        {"b", "KVREF_TN.bmp", "from b", {"a caption"}, {}, OneRun::kAfterCaption, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"a", "b", "c"}) {
      RemoveFile(dir_ / (std::string(name) + ".pdb"));
      RemoveFile(dir_ / (std::string(name) + "_TN.pdb"));
    }
    // A bitmap left by an earlier, killed run is replaced or removed.
    WriteFileBytes(dir_ / "KVREF_TN.bmp", "stale");
    RunAll(c);
  }
}

}  // namespace

}  // namespace kvref
