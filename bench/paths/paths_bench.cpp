// Whole-drive search of FindFileAnywhere for a name that exists nowhere, on
// this machine's real root mapped as drive C:.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dos_files.h"
#include "services/paths.h"

namespace kelp {
namespace {

constexpr const char* kMissingName = "NOSUCH~1.KLP";

void SetUpRealRoot() {
  dos::MapDrive('C', "/");
  if (chdir("/") != 0) std::abort();
  setenv("PATH", "", 1);  // the search goes straight to the whole drive
}

void BM_FindFileAnywhereMissingOnRealRoot(benchmark::State& state) {
  SetUpRealRoot();
  for (auto _ : state) {
    PathText found = FindFileAnywhere(kMissingName);
    if (!found.empty()) state.SkipWithError("the missing name was found");
    benchmark::DoNotOptimize(found);
  }
  DirectoryWalk walk;
  ResetDirectoryWalk(&walk);
  StartDirectoryWalk(&walk);
  state.counters["directories"] = walk.found;
  ResetDirectoryWalk(&walk);
}
BENCHMARK(BM_FindFileAnywhereMissingOnRealRoot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectoryWalkOfRealRoot(benchmark::State& state) {
  SetUpRealRoot();
  std::uint16_t found = 0;
  for (auto _ : state) {
    DirectoryWalk walk;
    ResetDirectoryWalk(&walk);
    StartDirectoryWalk(&walk);
    found = walk.found;
    ResetDirectoryWalk(&walk);
  }
  state.counters["directories"] = found;
}
BENCHMARK(BM_DirectoryWalkOfRealRoot)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelp
