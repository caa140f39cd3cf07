// An add of 1,000 snippet-sized files from the Free Pascal sources into a new
// archive, packed on 1, 2, 4 and all available threads ("bytes_per_second"
// counts the files' bytes). KELP_BENCH_JOBS (a comma-separated list of
// thread counts) replaces that set; KELP_BENCH_DIR (default /tmp) holds the
// files and the archive, so the figures include the flush to that disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "codec_fixture.h"
#include "platform/dos_files.h"

namespace {

namespace fs = std::filesystem;
using namespace kelp;

constexpr std::size_t kFiles = 1000;

// The corpus written as 0001.PAS ... in a directory mapped as drive C:.
struct CorpusDrive {
  fs::path root;
  std::size_t files = 0;
  std::size_t bytes = 0;

  CorpusDrive() {
    const char* base = std::getenv("KELP_BENCH_DIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/kelp-bench-XXXXXX";
    root = mkdtemp(tmpl.data());
    fs::create_directories(root / "corpus");
    for (const codec_testing::Bytes& f : codec_testing::SnippetCorpus(kFiles)) {
      char name[16];
      std::snprintf(name, sizeof name, "%04zu.PAS", ++files);
      std::ofstream(root / "corpus" / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
      bytes += f.size();
    }
    dos::MapDrive('C', root.string());
    fs::current_path(root);
  }
  ~CorpusDrive() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

CorpusDrive& Corpus() {
  static CorpusDrive drive;
  return drive;
}

void BM_AddCorpus(benchmark::State& state) {
  CorpusDrive& c = Corpus();
  if (c.files < kFiles) {
    state.SkipWithError("the Free Pascal sources (/usr/share/fpcsrc) are not installed");
    return;
  }
  const unsigned jobs = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(c.root / "ADD.KLP", ec);
    ResetArchiveUnit();
    ClearArchiveOptions();
    state.ResumeTiming();
    CreateArchive("C:\\ADD.KLP");
    SetArchiveOption(kStripDirectories);
    SetPackingJobs(jobs);
    AddFiles("C:\\CORPUS\\*.PAS");
    if (ArchiveStatus() != kOk) {
      state.SkipWithError("add failed");
      break;
    }
  }
  SetPackingJobs(1);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
  state.counters["files"] = static_cast<double>(c.files);
  state.counters["threads"] = jobs;
}

// 1, 2, 4 and every core, or the counts KELP_BENCH_JOBS lists.
void ThreadCounts(benchmark::internal::Benchmark* b) {
  std::vector<int> counts;
  if (const char* env = std::getenv("KELP_BENCH_JOBS")) {
    std::stringstream list(env);
    for (std::string item; std::getline(list, item, ',');)
      if (std::atoi(item.c_str()) > 0) counts.push_back(std::atoi(item.c_str()));
  }
  if (counts.empty()) {
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int n : {1, 2, 4}) counts.push_back(n);
    if (all > 4) counts.push_back(all);
  }
  for (int n : counts) b->Arg(n);
}

BENCHMARK(BM_AddCorpus)->Apply(ThreadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
