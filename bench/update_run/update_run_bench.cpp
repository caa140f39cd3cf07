// The whole update run without a terminal, animation pauses off: the
// 160-entry corpus payload installed into an empty collection and into one
// of 60 topic archives holding 12,000 entries, and a second run that finds
// everything present. Each run reports what its heavy steps took (the work
// meter): decoding, encoding, copying old entries into the rewritten
// archives, loading directories and flushing to disk, and the total over the
// sum of decoding, encoding, copying and flushing. BM_FlushAndReplace gives
// one flush-and-replace on the same disk, BM_ReadTouchedDirectories what
// reading the directories of a second run costs: the directory of each
// payload entry's archive once per entry, as the duplicate check of every
// entry would read it, and BM_ReadEachTouchedDirectoryOnce each of those
// archives once. Second runs and the reading start from the same fresh copy
// of the collection. Runs pack the texts to install ahead on one thread a
// core unless the benchmark's argument gives the threads;
// BM_FirstRunThreadsAgainstOne alternates a first run on the argument's
// threads with one on one thread, runs into the same empty collection, and
// reports the median of each and their ratio.
//
// The collection lives in KELP_BENCH_DIR (default /tmp). The payload is the
// fallback archive of a program without one, so no payload copy is made.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/entry_list.h"
#include "collection/fatal_stop.h"
#include "common/work_meter.h"
#include "driver/topic_table.h"
#include "driver/update_program.h"
#include "driver/update_run.h"
#include "driver/update_state.h"
#include "platform/headless_kit.h"
#include "platform/screen_kit.h"
#include "support/update_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace kelp;
using testing::Payload;

// Average packed size of a snippet in the collection (605,818 bytes / 160 entries).
constexpr std::size_t kPackedSize = 3786;
constexpr int kEntriesEach = 200;

// The bench's drive C: (collections, work directory, fallback payload) and
// the run's start-up, once for the program.
class UpdateBench {
 public:
  UpdateBench() {
    const char* base = std::getenv("KELP_BENCH_DIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/kelp-bench-XXXXXX";
    root_ = mkdtemp(tmpl.data());
    fs::create_directories(root_ / "WORK");
    fs::create_directories(root_ / "KELP" / "FILES");
    dos::MapDrive('C', root_.string());
    fs::current_path(root_ / "WORK");
    payload_ = testing::CorpusPayload(160, 34);
    testing::WriteHostFile(root_ / "KELP" / "FILES" / "REDEDOZI.KLP",
                           codec_testing::ToString(payload_.archive));
    MakeFullCollection(root_ / "full");
    fs::create_directories(root_ / "empty");
    SetScreenKit(kit_);
    SetFatalStopToStandardError(true);
    StartUpdateProgram();
    UpdateRunOptions() = RunOptions{PathAnswer::kGiven, PathText("C:\\COLL"), false};
  }
  ~UpdateBench() {
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(root_, ec);
  }
  bool ready() const { return !payload_.entries.empty(); }
  const Payload& payload() const { return payload_; }
  const fs::path& root() const { return root_; }

  // Makes the collection a fresh copy of a pristine one, dated an hour back
  // as a user's collection would be: a directory changed in the last
  // seconds has its listing read again by the host layer. With settle, it
  // also waits until the copy is two seconds old, since the run reads an
  // archive changed that recently every time it looks at it (its change
  // time cannot be dated back).
  void Collection(const std::string& pristine, bool settle = false) {
    std::error_code ec;
    fs::remove_all(root_ / "COLL", ec);
    fs::copy(root_ / pristine, root_ / "COLL");
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& dir : {root_ / "COLL", root_, root_ / "WORK"}) fs::last_write_time(dir, past, ec);
    if (settle) std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
  // One whole run on the collection; false when it did not end normally.
  bool Run() {
    ResetUpdateState();
    return RunUpdateSteps() == 0;
  }
  // Keeps the collection as it stands as a pristine one.
  void Keep(const std::string& name) {
    std::error_code ec;
    fs::remove_all(root_ / name, ec);
    fs::copy(root_ / "COLL", root_ / name);
  }

 private:
  // 60 topic archives, one for every row of the topic table, of stored
  // entries with the collection's average packed size.
  void MakeFullCollection(const fs::path& dir) {
    fs::create_directories(dir);
    std::uint32_t key = 0x10000000;
    for (const auto& row : TopicTable()) {
      const std::string topic(row.view().substr(0, row.view().find(',')));
      codec_testing::Bytes bytes;
      for (int n = 1; n <= kEntriesEach; ++n) {
        codec_testing::EntrySpec e;
        char name[16];
        std::snprintf(name, sizeof name, "%04d.PAS", n);
        e.name = name;
        e.topic = topic;
        e.entry_key = key++;
        e.method = '0';
        e.data.assign(kPackedSize, static_cast<std::uint8_t>('a' + n % 26));
        bytes_.Add(e);
      }
      testing::WriteHostFile(dir / topic, codec_testing::ToString(bytes_.Finish(topic)));
      bytes_ = codec_testing::ArchiveBuilder();
    }
  }

  fs::path root_;
  Payload payload_;
  // The run's end-of-run routines still use it after the bench has gone.
  HeadlessKit* kit_ = new HeadlessKit(25);
  codec_testing::ArchiveBuilder bytes_;
};

UpdateBench& Bench() {
  static UpdateBench bench;
  return bench;
}

// The meter's figures of the runs measured, per run.
void Report(benchmark::State& state, const WorkMeter& m, double total_s) {
  const double runs = static_cast<double>(state.iterations());
  auto ms = [runs](std::int64_t ns) { return static_cast<double>(ns) / 1e6 / runs; };
  state.counters["decode_ms"] = ms(m.decode_ns);
  state.counters["encode_ms"] = ms(m.encode_ns);
  state.counters["copy_ms"] = ms(m.copy_ns);
  state.counters["copy_MB"] = static_cast<double>(m.copy_bytes) / 1e6 / runs;
  state.counters["copy_MBps"] =
      m.copy_ns > 0 ? static_cast<double>(m.copy_bytes) / 1e6 / (static_cast<double>(m.copy_ns) / 1e9) : 0;
  state.counters["reload_ms"] = ms(m.reload_ns);
  state.counters["reloads"] = static_cast<double>(m.reloads) / runs;
  state.counters["flush_ms"] = ms(m.flush_ns);
  state.counters["flushes"] = static_cast<double>(m.flushes) / runs;
  const double parts_ms = ms(m.decode_ns + m.encode_ns + m.copy_ns + m.flush_ns);
  state.counters["parts_ms"] = parts_ms;
  state.counters["total_ms"] = total_s * 1e3 / runs;
  state.counters["total_over_parts"] = parts_ms > 0 ? total_s * 1e3 / runs / parts_ms : 0;
}

void RunOn(benchmark::State& state, const std::string& pristine, bool settle = false) {
  UpdateBench& b = Bench();
  if (!b.ready()) {
    state.SkipWithError("the Free Pascal sources are not installed");
    return;
  }
  WorkMeter sum;
  double total_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.Collection(pristine, settle);
    Meter() = WorkMeter{};
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = b.Run();
    total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (!ok) state.SkipWithError("the run did not end normally");
    const WorkMeter m = Meter();
    sum.decode_ns += m.decode_ns;
    sum.encode_ns += m.encode_ns;
    sum.copy_ns += m.copy_ns;
    sum.copy_bytes += m.copy_bytes;
    sum.reload_ns += m.reload_ns;
    sum.reloads += m.reloads;
    sum.flush_ns += m.flush_ns;
    sum.flushes += m.flushes;
    state.ResumeTiming();
  }
  Report(state, sum, total_s);
}

// The threads packing ahead: the benchmark's argument, 0 for one a core.
void SetJobs(benchmark::State& state) {
  UpdateRunOptions().jobs = static_cast<unsigned>(state.range(0));
}

void BM_IntoEmptyCollection(benchmark::State& state) {
  SetJobs(state);
  RunOn(state, "empty");
}
void BM_IntoFullCollection(benchmark::State& state) {
  SetJobs(state);
  RunOn(state, "full");
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Each iteration runs once on the argument's threads (0: one a core) and
// once on one thread, in turn first, each into a fresh empty collection.
void BM_FirstRunThreadsAgainstOne(benchmark::State& state) {
  UpdateBench& b = Bench();
  if (!b.ready()) {
    state.SkipWithError("the Free Pascal sources are not installed");
    return;
  }
  std::vector<double> all_ms, one_ms;
  bool all_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool all = (turn == 0) == all_first;
      state.PauseTiming();
      b.Collection("empty");
      UpdateRunOptions().jobs = all ? static_cast<unsigned>(state.range(0)) : 1;
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      const bool ok = b.Run();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (!ok) state.SkipWithError("the run did not end normally");
      (all ? all_ms : one_ms).push_back(ms);
    }
    all_first = !all_first;
  }
  UpdateRunOptions().jobs = 0;
  state.counters["threads"] =
      state.range(0) != 0 ? state.range(0) : std::max(1u, std::thread::hardware_concurrency());
  state.counters["threads_ms"] = Median(all_ms);
  state.counters["one_thread_ms"] = Median(one_ms);
  state.counters["ratio"] = Median(one_ms) > 0 ? Median(all_ms) / Median(one_ms) : 0;
}

// The pristine collections after a first run, made once.
const std::string& Installed(const std::string& pristine) {
  static std::map<std::string, std::string> made;
  auto it = made.find(pristine);
  if (it != made.end()) return it->second;
  const std::string name = pristine + "-installed";
  Bench().Collection(pristine);
  Bench().Run();
  Bench().Keep(name);
  return made[pristine] = name;
}

void BM_SecondRunEmpty(benchmark::State& state) { RunOn(state, Installed("empty"), true); }
void BM_SecondRunFull(benchmark::State& state) { RunOn(state, Installed("full"), true); }

// The run's fixed part: payload directory, screen, work directory and
// clean-up, with a collection directory that does not exist.
void BM_RunThatInstallsNothing(benchmark::State& state) {
  UpdateBench& b = Bench();
  UpdateRunOptions().directory = "C:\\NOWHERE";
  for (auto _ : state) {
    if (!b.Run()) state.SkipWithError("the run did not end normally");
  }
  UpdateRunOptions().directory = "C:\\COLL";
}

// The directories a second run touches, read from the fresh copy a second
// run starts from: each payload entry's topic archive loaded once per entry,
// or with once each archive only once.
void ReadTouched(benchmark::State& state, const std::string& pristine, bool once) {
  UpdateBench& b = Bench();
  if (!b.ready()) {
    state.SkipWithError("the Free Pascal sources are not installed");
    return;
  }
  const std::string& installed = Installed(pristine);
  std::vector<PathText> paths;
  std::set<std::string> seen;
  for (const testing::PayloadEntry& e : b.payload().entries)
    if (!once || seen.insert(e.topic).second) paths.emplace_back("C:\\COLL\\" + e.topic);
  std::unique_ptr<EntryList> list = NewEntryList();
  for (auto _ : state) {
    state.PauseTiming();
    b.Collection(installed, true);
    state.ResumeTiming();
    for (const PathText& path : paths) {
      LoadDirectory(path, *list);
      ClearList(*list);
    }
  }
  state.counters["directories_read"] = static_cast<double>(paths.size());
  DestroyList(list);
}
void BM_ReadTouchedDirectoriesEmpty(benchmark::State& state) { ReadTouched(state, "empty", false); }
void BM_ReadTouchedDirectoriesFull(benchmark::State& state) { ReadTouched(state, "full", false); }
void BM_ReadEachTouchedDirectoryOnceEmpty(benchmark::State& state) {
  ReadTouched(state, "empty", true);
}
void BM_ReadEachTouchedDirectoryOnceFull(benchmark::State& state) {
  ReadTouched(state, "full", true);
}

// One flush-and-replace as a rewrite commits: a new file of an archive's
// average size written, flushed, put in place of the old one, and the
// directory flushed.
void BM_FlushAndReplace(benchmark::State& state) {
  UpdateBench& b = Bench();
  const std::string data(kPackedSize * 4, 'x');
  testing::WriteHostFile(b.root() / "WORK" / "TARGET.KLP", data);
  for (auto _ : state) {
    dos::File f;
    f.Create("C:\\WORK\\TARGET.)2(");
    f.WriteExact(data.data(), static_cast<std::uint32_t>(data.size()));
    f.Flush();
    f.Close();
    dos::ReplaceFile("C:\\WORK\\TARGET.)2(", "C:\\WORK\\TARGET.KLP");
    dos::SyncDirectoryOf("C:\\WORK\\TARGET.KLP");
  }
}

BENCHMARK(BM_IntoEmptyCollection)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_IntoFullCollection)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3);
BENCHMARK(BM_FirstRunThreadsAgainstOne)
    ->ArgName("jobs")
    ->Arg(0)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
BENCHMARK(BM_SecondRunEmpty)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_SecondRunFull)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_RunThatInstallsNothing)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ReadTouchedDirectoriesEmpty)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_ReadTouchedDirectoriesFull)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_ReadEachTouchedDirectoryOnceEmpty)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_ReadEachTouchedDirectoryOnceFull)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_FlushAndReplace)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace
