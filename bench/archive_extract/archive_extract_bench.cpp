// kelp-archive extract, run as a program: N entries into an empty directory
// (N = 1,000 to 10,000), and 100 entries into a directory that already
// holds 1,000 to 50,000 files. Each name written is resolved in the target
// directory; the time per entry shows whether that costs a scan of the
// directory every time. Files live in KELP_BENCH_DIR (default /tmp).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "platform/dos_files.h"

namespace {

namespace fs = std::filesystem;
using namespace kelp;

fs::path BenchRoot() {
  static const fs::path root = [] {
    const char* base = std::getenv("KELP_BENCH_DIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/kelp-extract-XXXXXX";
    return fs::path(mkdtemp(tmpl.data()));
  }();
  return root;
}

// An archive of count small snippets (numbered 1..count), made once by the
// system's own writer.
fs::path MakeArchive(int count) {
  // Not "A" + ...: g++ 12 misreads that insertion as an overlapping copy (-Wrestrict).
  const fs::path archive = BenchRoot() / (std::string(1, 'A') + std::to_string(count) + ".KLP");
  if (fs::exists(archive)) return archive;
  const fs::path src = BenchRoot() / ("src" + std::to_string(count));
  fs::create_directories(src);
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.PAS", i);
    std::ofstream(src / name, std::ios::binary)
        << "program p" << i << ";\r\nbegin\r\n  writeln(" << i << ");\r\nend.\r\n\x1a";
  }
  dos::MapDrive('C', BenchRoot().string());
  const PathText dos_archive(("C:\\" + archive.filename().string()).c_str());
  ResetArchiveUnit();
  CreateArchive(dos_archive);
  AddFiles(PathText(("C:\\" + src.filename().string() + "\\*.PAS").c_str()));
  const StatusCode status = ArchiveStatus();
  ResetArchiveUnit();
  fs::remove_all(src);
  if (status != kOk) {
    std::fprintf(stderr, "making the archive of %d entries failed: %u\n", count, status);
    std::exit(1);
  }
  return archive;
}

// A directory holding count other files.
fs::path FilledDirectory(int count) {
  const fs::path dir = BenchRoot() / ("full" + std::to_string(count));
  if (fs::exists(dir)) return dir;
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) std::ofstream(dir / ("other" + std::to_string(i) + ".txt")) << i;
  return dir;
}

bool Extract(const fs::path& archive, const fs::path& dir) {
  const std::string command = std::string("'") + KELP_ARCHIVE_TOOL + "' extract '" +
                              archive.string() + "' -C '" + dir.string() + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

// Removes what an extraction wrote (the files named as entries).
void RemoveExtracted(const fs::path& dir, int count) {
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.PAS", i);
    fs::remove(dir / name);
  }
}

void Report(benchmark::State& state, int entries) {
  state.counters["entries"] = entries;
  state.counters["time_per_entry"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * entries,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ExtractIntoEmptyDirectory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fs::path archive = MakeArchive(count);
  const fs::path dir = BenchRoot() / "empty";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    state.ResumeTiming();
    if (!Extract(archive, dir)) {
      state.SkipWithError("extract failed");
      break;
    }
  }
  Report(state, count);
}

void BM_Extract100IntoFullDirectory(benchmark::State& state) {
  const fs::path archive = MakeArchive(100);
  const fs::path dir = FilledDirectory(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    RemoveExtracted(dir, 100);
    state.ResumeTiming();
    if (!Extract(archive, dir)) {
      state.SkipWithError("extract failed");
      break;
    }
  }
  state.counters["files_in_directory"] = static_cast<double>(state.range(0));
  Report(state, 100);
}

BENCHMARK(BM_ExtractIntoEmptyDirectory)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Extract100IntoFullDirectory)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
