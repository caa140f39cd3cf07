// Adds and deletes per second into archives of 10 to 10,000 entries. Every
// rewrite copies each old entry as bytes, so its cost grows linearly with
// the archive; "bytes_per_second" is the archive bytes written per rewrite.
// The archives live in KELP_BENCH_DIR (default /tmp), so the figures include
// the flush to that disk; BM_SequentialCopy gives the disk's own speed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_delete.h"
#include "archive/crc16.h"
#include "archive/file_masks.h"
#include "platform/dos_files.h"

namespace {

namespace fs = std::filesystem;
using namespace kelp;

// Average packed size of a snippet in the collection (605,818 bytes / 160 entries).
constexpr std::size_t kPackedSize = 3786;

// A temporary directory mapped as drive C: for the life of the program.
class BenchDrive {
 public:
  BenchDrive() {
    const char* base = std::getenv("KELP_BENCH_DIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/kelp-bench-XXXXXX";
    root_ = mkdtemp(tmpl.data());
    dos::MapDrive('C', root_.string());
    fs::current_path(root_);
  }
  ~BenchDrive() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

BenchDrive& Drive() {
  static BenchDrive drive;
  return drive;
}

// The disk bytes of one entry holding data (stored; a copy does not look inside).
std::string EntryBytes(int number, const std::string& data) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.PAS", number);
  EntryHeader h;
  h.SetHeaderSize(static_cast<std::uint8_t>(kEntryHeaderFixedSize + std::strlen(name)));
  h.SetMethodId("-kp0-");
  h.SetPackedSize(static_cast<std::uint32_t>(data.size()));
  h.SetUnpackedSize(static_cast<std::uint32_t>(data.size()));
  h.SetFileDate(0x231E);
  h.SetTopicFile("CRC.KLP");
  h.SetSubject("Benchmark entry");
  h.SetName(name);
  h.SetDataCrc(Crc16Update(0, reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  h.SetChecksum(HeaderChecksum(h));
  std::string out(reinterpret_cast<const char*>(h.bytes.data()), h.HeaderSize());
  out.append(reinterpret_cast<const char*>(h.bytes.data()) + entry_field::kDataCrc, 2);
  return out + data;
}

// Writes an archive of count entries (numbers 1..count) as the pristine copy.
fs::path MakeArchive(int count) {
  fs::path pristine = Drive().root() / ("pristine" + std::to_string(count) + ".klp");
  if (fs::exists(pristine)) return pristine;
  std::mt19937 rng(count);
  std::string data(kPackedSize, '\0');
  std::ofstream out(pristine, std::ios::binary);
  for (int i = 1; i <= count; ++i) {
    for (char& c : data) c = static_cast<char>(rng());
    out << EntryBytes(i, data);
  }
  out << '\0';
  return pristine;
}

void UsePristine(const fs::path& pristine) {
  fs::copy_file(pristine, Drive().root() / "TEST.KLP", fs::copy_options::overwrite_existing);
}

std::string Snippet() {
  std::string s;
  std::mt19937 rng(1);
  const char* words[] = {"begin ", "end;\r\n", "writeln(i);\r\n", "for i := 1 to n do "};
  while (s.size() < 10000) s += words[rng() % 4];
  return s;
}

// One add of a 10 KB snippet that goes behind every entry: the whole archive is copied.
void BM_Add(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  UsePristine(MakeArchive(count));
  std::ofstream(Drive().root() / "9999.PAS", std::ios::binary) << Snippet();
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    OpenArchive("C:\\TEST.KLP");
    AddFiles("C:\\9999.PAS");  // the first adds it, the others replace it in place
    if (ArchiveStatus() != kOk) {
      state.SkipWithError("add failed");
      break;
    }
    bytes += fs::file_size(Drive().root() / "TEST.KLP");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["entries"] = count;
  state.counters["rewrites_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One delete of the middle entry from an archive restored between iterations.
void BM_Delete(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  fs::path pristine = MakeArchive(count);
  char name[16];
  std::snprintf(name, sizeof name, "%04d.PAS", count / 2 + 1);
  FileMaskList masks;
  AddFileMask(name, masks);
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    UsePristine(pristine);
    state.ResumeTiming();
    OpenArchive("C:\\TEST.KLP");
    DeleteEntries(masks);
    if (ArchiveStatus() != kOk) {
      state.SkipWithError("delete failed");
      break;
    }
    bytes += fs::file_size(Drive().root() / "TEST.KLP");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["entries"] = count;
  state.counters["rewrites_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The disk's own speed: the same archive copied in 1 MB blocks and flushed.
void BM_SequentialCopy(benchmark::State& state) {
  fs::path pristine = MakeArchive(static_cast<int>(state.range(0)));
  std::vector<char> buffer(1 << 20);
  std::uintmax_t bytes = 0;
  fs::path target = Drive().root() / "copy.bin";
  for (auto _ : state) {
    int in = open(pristine.c_str(), O_RDONLY);
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t n;
    while ((n = read(in, buffer.data(), buffer.size())) > 0) {
      if (write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
      bytes += static_cast<std::uintmax_t>(n);
    }
    fsync(out);
    close(out);
    close(in);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_Add)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Delete)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SequentialCopy)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
