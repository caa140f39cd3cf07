/*
 * Searches topic archives for terms and lists the state of a directory's archives. A search splits
 * its arguments into places and terms, turns the places into a list of archives and takes one of
 * two routes, depending on whether entry text must be decoded. Both routes use a worker pool yet
 * feed the same reporting lambdas in archive order, holding back what opening an archive printed
 * until its turn. The hit count and a trouble flag, shared by those lambdas, decide the exit code.
 * JSON output goes through a single writer, emptied to stdout piece by piece.
 */
#include "collection_commands.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "catalogue/archive_survey.h"
#include "catalogue/collection_search.h"
#include "catalogue/entry_text.h"
#include "catalogue/json_writer.h"
#include "catalogue/search_terms.h"
#include "catalogue/topic_archives.h"
#include "collection/status_text.h"
#include "common/strings.h"
#include "common/worker_pool.h"
#include "platform/cp437.h"
#include "platform/host_paths.h"
#include "tool_support.h"

namespace kelp::tool {

namespace {

// The archives a list of places names: each directory's topic archives, each
// file itself. False (reported) when a directory holds none.
bool ArchivesOf(const std::vector<std::string>& places, std::vector<std::string>* archives) {
  std::vector<std::string> empty;
  *archives = ArchivesOfPlaces(places, &empty);
  for (const std::string& dir : empty) Fail(dir, "no topic archives (*.KLP) in this directory");
  return empty.empty();
}

// Writes members only; the caller must have begun the object and has to end it.
void FieldsJson(JsonWriter& j, const ArchiveEntry& e) {
  const EntryHeader& h = e.header;
  char key[16];
  std::snprintf(key, sizeof key, "%08X", h.EntryKey());
  j.Key("name").Cp437Text(h.Name()).Key("subject").Cp437Text(h.Subject());
  j.Key("author").Cp437Text(h.Author()).Key("keywords").Cp437Text(h.Keywords());
  j.Key("topic_file").Cp437Text(h.TopicFile()).Key("entry_key_hex").HostText(key);
  j.Key("unpacked_size").Number(h.UnpackedSize());
}

// A hit as the search writes it: a line of archive, name, subject and author,
// or the JSON object of its fields; with the lines of its text that hold a
// term, one "ARCHIVE: NAME:LINE: text" each (in JSON, "lines").
std::string HitText(const std::string& archive, const ArchiveEntry& e,
                    const std::vector<LineHit>& lines, JsonWriter* json) {
  const EntryHeader& h = e.header;
  if (json != nullptr) {
    JsonWriter& j = *json;
    // The writer is shared by all hits and keeps its place inside the open array; Take hands over
    // just the text added since the last one, so each hit can be printed at once.
    j.Break().BeginObject().Key("archive").HostText(archive);
    FieldsJson(j, e);
    if (!lines.empty()) {
      j.Key("lines").BeginArray();
      for (const LineHit& l : lines)
        j.BeginObject().Key("line").Number(l.number).Key("text").Cp437Text(l.text).EndObject();
      j.EndArray();
    }
    j.EndObject();
    return j.Take();
  }
  const std::string where = Shown(archive) + ": " + Utf8(h.Name());
  // No lines gives the subject form, 'DOS.KLP: MOUSE: subject (author)', with the brackets left
  // out for a blank author; otherwise each line reads 'DOS.KLP: MOUSE:12: text'.
  if (lines.empty()) {
    std::string line = where + ": " + Utf8(TrimTrailing(h.Subject()));
    if (!IsBlank(h.Author())) line += " (" + Utf8(TrimTrailing(h.Author())) + ")";
    return line + "\n";
  }
  std::string out;
  for (const LineHit& l : lines) {
    // Shown as a terminal line: controls as glyphs, TAB kept.
    const std::vector<std::uint8_t> utf8 = TerminalText(
        {reinterpret_cast<const std::uint8_t*>(l.text.data()), l.text.size()});
    out += where + ":" + std::to_string(l.number) + ": " + std::string(utf8.begin(), utf8.end());
    if (out.back() != '\n') out += '\n';
  }
  return out;
}

}  // namespace

int RunSearch(const Parsed& p) {
  // The leading arguments that name places say where to search, the rest
  // are the terms; the last argument is always a term.
  std::size_t split = 0;
  while (split + 1 < p.operands.size() && IsSearchPlace(p.operands[split])) ++split;
  // For 'lib dos.klp mouse', with both places present, split is 2 and the term is mouse. It is 0
  // when the first argument is no place, and also when it is the sole argument, since the last is
  // kept as a term.
  if (split == 0) {
    return UsageFail("search", p.operands[0],
                     "no directory or archive (*.KLP, *.LZH) of that name to search");
  }
  const std::vector<std::string> places(p.operands.begin(), p.operands.begin() + split);
  std::vector<std::string> terms;
  for (std::size_t i = split; i < p.operands.size(); ++i) {
    std::optional<std::string> term = Utf8ToCp437(p.operands[i]);
    if (!term)
      return UsageFail("search", p.operands[i], "the term cannot be written in code page 437");
    if (IsBlank(*term))
      return UsageFail("search", "search", "a term is empty or holds only spaces");
    terms.push_back(*term);
  }
  if (terms.size() > kMaxSearchTerms)
    return UsageFail("search", "search", "at most " + std::to_string(kMaxSearchTerms) + " terms");
  unsigned where = kCatalogueSearch;
  if (auto it = p.options.find("--in"); it != p.options.end()) {
    std::string bad;
    std::optional<unsigned> parsed = ParseSearchPlaces(it->second, &bad);
    if (!parsed) {
      return UsageFail(
          "search", "--in",
          "unknown place '" + bad + "' (subject, author, keywords, name, topic, text or all)");
    }
    where = *parsed;
  }
  unsigned jobs = 0;
  if (!JobsOption("search", p, &jobs)) return cli::kUsageExit;
  const bool json = p.Has("--json");
  const bool count_only = p.Has("--count");
  const bool files_only = p.Has("--files-with-matches");
  if (count_only && files_only)
    return UsageFail("search", "--count", "cannot be given with --files-with-matches");

  std::vector<std::string> archives;
  // Starts true when a directory held no archives: the others are still searched, but the exit
  // code will be 1.
  bool trouble = !ArchivesOf(places, &archives);
  const SearchTerms search(terms, where);
  // Without text search the thread count is capped at kCatalogueSearchThreads, however many jobs
  // were asked for. A result of one gives the pool 0 workers.
  const unsigned threads = search.needs_text() ? jobs : std::min(jobs, kCatalogueSearchThreads);
  WorkerPool pool(threads > 1 ? threads : 0);
  std::size_t hits = 0;
  JsonWriter j;
  // The opening goes out before the search and leaves the array open; the end of the function
  // closes it.
  if (json) {
    j.BeginObject().Key("terms").BeginArray();
    for (const std::string& t : terms) j.Cp437Text(t);
    j.EndArray().Key("in").BeginArray();
    // Lists the places in bit order, not in the order typed, and relies on kSearchText being the
    // highest bit.
    for (unsigned bit = 1; bit <= kSearchText; bit <<= 1)
      if (where & bit) j.HostText(SearchPlaceName(bit));
    j.EndArray().Key(count_only ? "counts" : files_only ? "archives" : "hits").BeginArray();
    std::fputs(j.Take().c_str(), stdout);
  }
  // What one archive gave: its hits are counted, and with --count or
  // --files-with-matches written when the archive is done.
  std::size_t archive_hits = 0;
  const auto print_hit = [&](const std::string& archive, const ArchiveEntry& e,
                             const std::vector<LineHit>& lines) {
    // Two counts: hits runs over the whole search and decides the exit code, archive_hits covers
    // one archive until archive_done clears it.
    ++hits;
    ++archive_hits;
    if (!count_only && !files_only)
      std::fputs(HitText(archive, e, lines, json ? &j : nullptr).c_str(), stdout);
  };
  const auto archive_done = [&](const std::string& archive) {
    // With 3 hits in A.KLP and none in B.KLP, --count writes A.KLP:3 and B.KLP:0, while
    // --files-with-matches writes A.KLP alone.
    if (count_only || (files_only && archive_hits > 0)) {
      if (json) {
        j.Break();
        if (count_only) {
          j.BeginObject().Key("archive").HostText(archive).Key("count").Number(archive_hits).EndObject();
        } else {
          j.HostText(archive);
        }
        std::fputs(j.Take().c_str(), stdout);
      } else if (count_only) {
        std::printf("%s:%zu\n", Shown(archive).c_str(), archive_hits);
      } else {
        std::printf("%s\n", Shown(archive).c_str());
      }
    }
    // Cleared in every mode; otherwise 3 hits followed by 2 in the next archive would be counted
    // as 5.
    archive_hits = 0;
  };
  // Damage the headers show: which entries were searched all the same.
  const auto survey_fault = [&](const std::string& archive, const ArchiveSurvey& s) {
    if (s.sound()) return;
    const std::string searched = s.complete() ? "; every entry of a sound header was searched"
                                              : "; the entries before it were searched";
    Fail(archive, Utf8(SurveyFault(s)) + searched);
    trouble = true;
  };
  if (!search.needs_text()) {
    // Each archive is opened here and searched on a worker; what its opening
    // said waits for its turn, so that messages and hits keep the archives' order.
    std::vector<std::string> shown = archives;
    std::vector<std::string> said(archives.size());
    const auto open = [&](std::size_t i) -> std::optional<HandedArchive> {
      ArchiveSession session;
      HeldMessages held;
      std::optional<HandedArchive> handed;
      // The path goes in by pointer, hence the working copy in shown. The handle is released from
      // the open state into a shared pointer before the local session ends, so it can outlive this
      // call.
      if (OpenForReading(&shown[i]))
        handed = HandedArchive{std::make_shared<ArchiveHandle>(ReleaseArchive()), ArchiveStart()};
      said[i] = held.Take();
      return handed;
    };
    const auto take = [&](std::size_t i, const CatalogueFindings* f) {
      std::fputs(said[i].c_str(), stderr);
      // Null stands for an archive that did not open. It gets no archive_done, so --count prints
      // no line for it instead of a 0.
      if (f == nullptr) {
        trouble = true;
        return;
      }
      for (const ArchiveEntry& e : f->hits) print_hit(shown[i], e, {});
      archive_done(shown[i]);
      survey_fault(shown[i], f->survey);
    };
    SearchCataloguesInOrder(pool, search, archives.size(), open, take);
  } else {
    // Each archive is opened here in turn while the workers decode the
    // entries of the ones before; what its opening said waits for its turn.
    std::vector<std::string> shown = archives;
    std::vector<std::string> said(archives.size());
    std::vector<ArchiveSurvey> surveys(archives.size());
    SearchCallbacks report;
    report.lines = !count_only && !files_only;
    // Set as each archive's turn starts and read by the hit and damage callbacks, whose own
    // arguments do not name the archive.
    std::size_t current = 0;
    report.hit = [&](std::size_t, const ArchiveEntry& e, const std::vector<LineHit>& lines) {
      print_hit(shown[current], e, lines);
    };
    report.damaged = [&](std::size_t i, const ArchiveEntry& e, StatusCode status) {
      // A bad header status gives way to the more exact shape fault when one is found. Here i is
      // the entry's index within the archive, so 0 is reported as entry 1.
      std::string words = StatusWords(status);
      if (std::string shape = HeaderShapeFault(e.header);
          status == kBadArchiveHeader && !shape.empty())
        words = "damaged: " + Utf8(shape);
      Fail(shown[current] + ": entry " + std::to_string(i + 1) + " (" + Utf8(e.header.Name()) +
               ")",
           words);
      trouble = true;
    };
    SearchTextsInOrder(
        pool, search, archives.size(),
        [&](std::size_t i) -> const std::vector<ArchiveEntry>* {
          HeldMessages held;
          const bool opened = OpenForReading(&shown[i]);
          if (opened) surveys[i] = SurveyOpenArchive(ArchiveStart());
          said[i] = held.Take();
          // The pointer leads into surveys, sized up front so its elements never move; the slot
          // must stay untouched until the closing callback.
          return opened ? &surveys[i].entries : nullptr;
        },
        [&](std::size_t i) {
          current = i;
          std::fputs(said[i].c_str(), stderr);
        },
        report,
        [&](std::size_t i, bool opened) {
          if (!opened) {
            trouble = true;
            return;
          }
          archive_done(shown[i]);
          survey_fault(shown[i], surveys[i]);
          // Drops the entries once the reporting is done with them, so the surveys of finished
          // archives do not pile up in memory.
          surveys[i] = ArchiveSurvey();
        });
  }
  if (json) std::fputs(j.Break().EndArray().EndObject().Take().c_str(), stdout);
  // Finding nothing gives 1 even with no trouble; 0 needs at least one hit and no complaint.
  return trouble || hits == 0 ? 1 : 0;
}

// Examines the archives one at a time and lists them all; one that is not whole turns the result
// to 1 without stopping the listing.
int RunTopics(const Parsed& p) {
  const std::string& dir = p.operands[0];
  const host::Kind kind = host::KindOf(dir);
  if (kind == host::Kind::kMissing) return Fail(dir, "no such directory");
  if (kind != host::Kind::kDirectory) return Fail(dir, "not a directory");
  const bool json = p.Has("--json");
  const std::vector<std::string> archives = TopicArchivesOf(dir);
  if (archives.empty()) return Fail(dir, "no topic archives (*.KLP) in this directory");
  int result = 0;
  JsonWriter j;
  if (json) {
    j.BeginObject().Key("directory").HostText(dir).Key("archives").BeginArray();
  } else {
    std::printf("%-12s %-8s %7s %7s %10s %10s  %s\n", "Archive", "State", "Stored", "Found",
                "Packed", "Unpacked", "Title");
  }
  for (std::size_t n = 0; n < archives.size(); ++n) {
    const std::string name = host::FileNameOf(archives[n]);
    const TopicArchive t = ExamineTopicArchive(archives[n]);
    const ArchiveSurvey& s = t.survey;
    const std::string state = TopicStateName(t.state);
    const std::string& reason = t.reason;
    if (t.state != TopicState::kWhole) result = 1;
    const bool counted = t.counted();
    const bool titled = t.titled();
    if (json) {
      j.Break().BeginObject().Key("archive").HostText(name).Key("state").HostText(state);
      j.Key("reason");
      // Missing values are written as null, so every object has the same keys.
      reason.empty() ? j.Null() : j.HostText(reason);
      j.Key("title");
      titled ? j.Cp437Text(s.header.Title()) : j.Null();
      j.Key("stored_count");
      titled ? j.Number(s.header.EntryCount()) : j.Null();
      j.Key("entries_found");
      counted ? j.Number(s.entries_walked) : j.Null();
      j.Key("packed_bytes");
      counted ? j.Number(s.packed_bytes) : j.Null();
      j.Key("unpacked_bytes");
      counted ? j.Number(s.unpacked_bytes) : j.Null();
      j.EndObject();
      std::fputs(j.Take().c_str(), stdout);
    } else {
      // The temporary strings behind c_str live until the end of this whole call, so the pointers
      // are good for printf. The widths repeat those of the heading.
      std::printf("%-12s %-8s %7s %7s %10s %10s  %s\n", Shown(name).c_str(), state.c_str(),
                  titled ? std::to_string(s.header.EntryCount()).c_str() : "-",
                  counted ? std::to_string(s.entries_walked).c_str() : "-",
                  counted ? std::to_string(s.packed_bytes).c_str() : "-",
                  counted ? std::to_string(s.unpacked_bytes).c_str() : "-",
                  titled ? Utf8(TrimTrailing(s.header.Title())).c_str() : "");
      // Twelve blanks and a space set the reason under the State column.
      if (!reason.empty()) std::printf("%12s %s\n", "", Shown(reason).c_str());
    }
  }
  if (json) std::fputs(j.Break().EndArray().EndObject().Take().c_str(), stdout);
  return result;
}

}  // namespace kelp::tool
