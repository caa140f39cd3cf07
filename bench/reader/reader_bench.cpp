// The reader's speed on a collection of 60 topic archives and 12,000
// entries (pieces of the Pascal sources in /usr/share/fpcsrc, or made-up
// text where they are missing), plus one topic of 5,000 entries:
//   TopicListOnScreen  start-up to the topic list drawn (headless screen)
//   OpenTopic/MODE     a 5,000-entry topic read, sorted and its first page drawn
//   SearchText         F3's search of every text, against the catalogue
//   CatalogueSearch    search of kelp-archive search --in all, on the same pool
// The collection is built once under $KELP_READER_BENCH_DIR (default
// /tmp/kelp-reader-bench) and reused; run_reader.sh adds the peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_access.h"
#include "catalogue/archive_survey.h"
#include "catalogue/collection_search.h"
#include "catalogue/search_terms.h"
#include "collection/reader_settings.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/headless_kit.h"
#include "reader/list_view.h"
#include "reader/reader_program.h"
#include "reader/reader_screen.h"
#include "reader/snippet_search.h"
#include "reader/topic_archive_bytes.h"
#include "reader/topic_catalogue.h"
#include "reader/topic_entries.h"
#include "platform/screen_kit.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveBytes;
using testing::DosDate;
using testing::Snip;

// KELP_READER_BENCH_SCALE=N gives each archive N times 200 entries (the
// memory of the views against the size of the collection).
int Scale() {
  const char* s = std::getenv("KELP_READER_BENCH_SCALE");
  const int n = s != nullptr ? std::atoi(s) : 1;
  return n >= 1 && n <= 100 ? n : 1;
}

fs::path BenchDir() {
  const char* d = std::getenv("KELP_READER_BENCH_DIR");
  const fs::path base =
      d != nullptr && *d != '\0' ? fs::path(d) : fs::path("/tmp/kelp-reader-bench");
  return Scale() == 1 ? base : base / ("x" + std::to_string(Scale()));
}

// Pieces of Pascal text of at most 2400 bytes, CRLF line ends, cut at line ends.
std::vector<std::string> Pieces(std::size_t count) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_directory("/usr/share/fpcsrc", ec)) {
    for (auto it = fs::recursive_directory_iterator("/usr/share/fpcsrc", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string ext = it->path().extension().string();
      if (it->is_regular_file(ec) && (ext == ".pas" || ext == ".pp" || ext == ".inc"))
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
  }
  std::vector<std::string> pieces;
  std::string piece;
  const auto add_line = [&](const std::string& line) {
    if (piece.size() + line.size() + 2 > 2400 && !piece.empty()) {
      pieces.push_back(piece + "\x1a");
      piece.clear();
    }
    piece += line.substr(0, 2000) + "\r\n";
  };
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    for (std::string line; std::getline(in, line) && pieces.size() < count;) add_line(line);
    if (pieces.size() >= count) break;
  }
  for (unsigned n = 0; pieces.size() < count; ++n)
    add_line("  WriteLn('line " + std::to_string(n) + " of a made-up snippet', I * " +
             std::to_string(n % 97) + ");");
  return pieces;
}

// The collection: T01.KLP .. T60.KLP of 200 entries, and BIG/B5000.KLP of 5,000.
const fs::path& Collection() {
  static const fs::path dir = [] {
    const fs::path d = BenchDir();
    if (fs::exists(d / "KELP" / "T60.KLP") && fs::exists(d / "BIG" / "B5000.KLP")) return d;
    fs::create_directories(d / "KELP");
    fs::create_directories(d / "BIG");
    const int per_archive = 200 * Scale();
    const std::vector<std::string> pieces = Pieces(12000);
    for (int a = 0; a < 60; ++a) {
      std::vector<Snip> snips;
      for (int i = 0; i < per_archive; ++i) {
        Snip s;
        char name[16];
        std::snprintf(name, sizeof name, "%05d.PAS", i + 1);
        s.name = name;
        s.subject = "Snippet " + std::to_string(i) + " of part " + std::to_string(a + 1);
        s.author = "Author " + std::to_string((i * 7 + a) % 50);
        s.keywords = "PART" + std::to_string(a + 1) + ",FPC";
        s.date = DosDate(1990 + i % 8, 1 + i % 12, 1 + i % 28);
        s.text = pieces[static_cast<std::size_t>(a * 200 + i % 200)];
        snips.push_back(std::move(s));
      }
      char file[16];
      std::snprintf(file, sizeof file, "T%02d.KLP", a + 1);
      std::ofstream(d / "KELP" / file, std::ios::binary)
          << ArchiveBytes(snips, "TOPIC " + std::to_string(a + 1));
    }
    std::vector<Snip> big;
    for (int i = 0; i < 5000; ++i) {
      Snip s;
      char name[16];
      std::snprintf(name, sizeof name, "%04d.PAS", i + 1);
      s.name = name;
      s.subject = "Entry " + std::to_string((i * 7919) % 5000);
      s.author = "Author " + std::to_string(i % 61);
      s.date = DosDate(1990 + i % 8, 1 + i % 12, 1 + i % 28);
      s.text = "program P" + std::to_string(i) + ";\r\nbegin\r\nend.\r\n\x1a";
      big.push_back(std::move(s));
    }
    std::ofstream(d / "BIG" / "B5000.KLP", std::ios::binary) << ArchiveBytes(big, "FIVE THOUSAND");
    return d;
  }();
  return dir;
}

// Drive K: is the bench directory.
void MapCollection() {
  static bool mapped = [] {
    dos::MapDrive('K', Collection().string());
    return true;
  }();
  (void)mapped;
}

void TopicListOnScreen(benchmark::State& state) {
  MapCollection();
  HeadlessKit kit(25);
  SetScreenKit(&kit);
  ReaderOptions options;
  options.directory = "K:\\KELP";
  std::size_t topics = 0;
  for (auto _ : state) {
    StartReader("K:\\BENCH");  // no READ in the path: READER.INI is not touched
    kit.PushKey(0x011B);
    RunReader(options);
    RunExitRoutines();
  }
  // What the list shows is there.
  topics = ScanTopics(PathText("K:\\KELP"), std::nullopt).size();
  state.counters["topics"] = static_cast<double>(topics);
  SetScreenKit(nullptr);
}
BENCHMARK(TopicListOnScreen)->Unit(benchmark::kMillisecond);

void OpenTopic(benchmark::State& state) {
  MapCollection();
  HeadlessKit kit(25);
  SetScreenKit(&kit);
  const SortMode mode = static_cast<SortMode>(state.range(0));
  const NewMark mark{0};
  std::size_t entries = 0;
  for (auto _ : state) {
    TopicEntries t = LoadTopicEntries(PathText("K:\\BIG\\B5000.KLP"));
    SortTopicEntries(t, mode);
    ListView list(3, 21, [&](std::size_t i, int row, bool selected) {
      WriteCells(row, 2, 78, selected ? 0x70 : 0x07,
                 EntryLine(t.entries[t.order[i]].header, mark, 78));
    });
    list.SetCount(t.order.size());
    list.Draw();
    entries = t.entries.size();
    benchmark::DoNotOptimize(kit.CharOf(3, 3));
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetLabel(SortModeName(mode));
  SetScreenKit(nullptr);
}
BENCHMARK(OpenTopic)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

const char* Term() {
  const char* t = std::getenv("KELP_SEARCH_TERM");
  return t != nullptr && *t != '\0' ? t : "writeln";
}

unsigned Threads() {
  return std::max(1u, std::thread::hardware_concurrency());
}

void SearchText(benchmark::State& state) {
  MapCollection();
  const std::vector<TopicInfo> topics = ScanTopics(PathText("K:\\KELP"), std::nullopt);
  WorkerPool pool(Threads());
  std::size_t hits = 0;
  for (auto _ : state) hits = SearchCollection(pool, topics, {Term()}, nullptr).size();
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(SearchText)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library path of kelp-archive search DIR TERM --in text (and all).
void CatalogueSearch(benchmark::State& state) {
  MapCollection();
  const std::vector<TopicInfo> topics = ScanTopics(PathText("K:\\KELP"), std::nullopt);
  WorkerPool pool(Threads());
  const SearchTerms terms({Term()}, state.range(0) ? kEverySearchPlace : kSearchText);
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const TopicInfo& t : topics) {
      if (OpenTopicArchive(t.path) != TopicOpen::kOpened) continue;
      const ArchiveSurvey s = SurveyOpenArchive(0);
      SearchCallbacks report;
      report.hit = [&](std::size_t, const ArchiveEntry&, const std::vector<LineHit>&) { ++hits; };
      report.damaged = [](std::size_t, const ArchiveEntry&, StatusCode) {};
      SearchOpenArchive(pool, terms, s.entries, report);
      ResetArchiveUnit();
    }
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.SetLabel(state.range(0) ? "--in all" : "--in text");
}
BENCHMARK(CatalogueSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelp
