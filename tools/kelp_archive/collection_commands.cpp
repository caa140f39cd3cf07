/*
 * Searches topic archives for terms and lists the archives of a directory, each as plain lines or
 * as one JSON document. Both commands take a directory's archives from the same sorted listing, so
 * their output order does not depend on the file system. A search splits its arguments into places
 * and terms, then takes one of two paths: header searches hand opened archives to a worker pool,
 * while searches of entry text open one archive at a time. The listing surveys each archive in
 * turn and sorts it into whole, damaged or foreign. Faults are reported as they are met and
 * remembered for the exit code, and the remaining archives are still handled.
 */
#include "collection_commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "catalogue/archive_survey.h"
#include "catalogue/collection_search.h"
#include "catalogue/search_terms.h"
#include "collection/status_text.h"
#include "common/strings.h"
#include "common/worker_pool.h"
#include "platform/cp437.h"
#include "tool_support.h"

namespace kelp::tool {

namespace {

namespace fs = std::filesystem;

// The topic archives of a directory (its *.KLP files, in any case), by name.
std::vector<std::string> TopicArchives(const std::string& dir) {
  // A directory that cannot be opened gives an empty range through ec, so the caller sees an empty
  // list and reports it as holding no archives.
  std::vector<fs::path> found;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    std::string ext = e.path().extension().string();
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char gives for bytes above 127 where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::error_code type_ec;
    if (ext == ".KLP" && e.is_regular_file(type_ec)) found.push_back(e.path());
  }
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::vector<std::string> archives;
  for (const fs::path& p : found) archives.push_back(p.string());
  return archives;
}

// The archives a list of places names: each directory's topic archives, each
// file itself. False (reported) when a directory holds none.
bool ArchivesOf(const std::vector<std::string>& places, std::vector<std::string>* archives) {
  // An empty directory makes the result false but does not end the loop, so the places after it
  // are still collected and searched.
  bool ok = true;
  for (const std::string& place : places) {
    std::error_code ec;
    // A path that cannot be examined also counts as no directory here and is passed on as a file,
    // leaving its fault to the opening.
    if (!fs::is_directory(place, ec)) {
      archives->push_back(place);
      continue;
    }
    std::vector<std::string> in_dir = TopicArchives(place);
    if (in_dir.empty()) ok = Fail(place, "no topic archives (*.KLP) in this directory") == 0;
    archives->insert(archives->end(), in_dir.begin(), in_dir.end());
  }
  return ok;
}

// Gives the members without the enclosing braces, so that the caller can put the archive's name
// before them. The key is padded to eight hex digits: 0x1A2B becomes 00001A2B.
std::string FieldsJson(const ArchiveEntry& e) {
  const EntryHeader& h = e.header;
  char key[16];
  std::snprintf(key, sizeof key, "%08X", h.EntryKey());
  return "\"name\":" + Json(h.Name()) + ",\"subject\":" + Json(h.Subject()) +
         ",\"author\":" + Json(h.Author()) + ",\"keywords\":" + Json(h.Keywords()) +
         ",\"topic_file\":" + Json(h.TopicFile()) + ",\"entry_key_hex\":\"" + key +
         "\",\"unpacked_size\":" + std::to_string(h.UnpackedSize());
}

// A hit as the search writes it: a line of archive, name, subject and author,
// or the JSON object of its fields.
std::string HitText(const std::string& archive, const ArchiveEntry& e, bool json) {
  const EntryHeader& h = e.header;
  if (json) return "{\"archive\":" + Json(Cp437Of(archive)) + "," + FieldsJson(e) + "}";
  std::string line = archive + ": " + Utf8(h.Name()) + ": " + Utf8(TrimTrailing(h.Subject()));
  if (!IsBlank(h.Author())) line += " (" + Utf8(TrimTrailing(h.Author())) + ")";
  return line;
}

}  // namespace

int RunSearch(const Parsed& p) {
  // The leading arguments that name files or directories say where to
  // search, the rest are the terms; the last argument is always a term.
  std::size_t split = 0;
  // With the operands A.KLP, lake, storm, where only A.KLP exists, split stops at 1 and leaves two
  // terms. A term that is also the name of an existing path is taken as a place unless a term
  // stands before it or it comes last. A single operand never enters the loop, so split stays 0
  // and is refused below.
  while (split + 1 < p.operands.size()) {
    std::error_code ec;
    if (!fs::exists(p.operands[split], ec)) break;
    ++split;
  }
  if (split == 0) return UsageFail("search", p.operands[0], "no such file or directory to search");
  const std::vector<std::string> places(p.operands.begin(), p.operands.begin() + split);
  std::vector<std::string> terms;
  for (std::size_t i = split; i < p.operands.size(); ++i) {
    // Terms are converted once here, so the search and the JSON output below both work on code
    // page 437 text.
    std::optional<std::string> term = Utf8ToCp437(p.operands[i]);
    if (!term)
      return UsageFail("search", p.operands[i], "the term cannot be written in code page 437");
    if (IsBlank(*term))
      return UsageFail("search", "search", "a term is empty or holds only spaces");
    terms.push_back(*term);
  }
  if (terms.size() > kMaxSearchTerms) return UsageFail("search", "search", "at most 64 terms");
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

  std::vector<std::string> archives;
  bool trouble = !ArchivesOf(places, &archives);
  const SearchTerms search(terms, where);
  // Only a search of entry text may use all the requested jobs; a header search is capped. One
  // thread asks for a pool of 0 instead of a single worker.
  const unsigned threads = search.needs_text() ? jobs : std::min(jobs, kCatalogueSearchThreads);
  WorkerPool pool(threads > 1 ? threads : 0);
  std::size_t hits = 0;
  // From here on the JSON document is open, so no path may return before the closing brackets are
  // printed at the end.
  if (json) {
    std::printf("{\"terms\":[");
    for (std::size_t i = 0; i < terms.size(); ++i)
      std::printf("%s%s", i ? "," : "", Json(terms[i]).c_str());
    std::printf("],\"in\":[");
    bool first = true;
    // Walks the place bits upwards and stops after kSearchText, so a place with a higher bit would
    // be missing from this list.
    for (unsigned bit = 1; bit <= kSearchText; bit <<= 1) {
      if (!(where & bit)) continue;
      std::printf("%s\"%s\"", first ? "" : ",", SearchPlaceName(bit));
      first = false;
    }
    std::printf("],\"hits\":[");
  }
  // Both search paths print through here, because hits also decides the comma: none before the
  // first hit, one before each later hit.
  const auto print_hit = [&](const std::string& hit) {
    if (json) {
      std::printf("%s\n%s", hits ? "," : "", hit.c_str());
    } else {
      std::printf("%s\n", hit.c_str());
    }
    ++hits;
  };
  if (!search.needs_text()) {
    // Each archive is opened here and searched on a worker; what its opening
    // said waits for its turn, so that messages and hits keep the archives' order.
    std::vector<std::string> shown = archives;
    std::vector<std::string> said(archives.size());
    // OpenForReading may change the name it is given, so it works on this archive's own slot in
    // shown, which the hits then print. The context is released from the session into shared
    // ownership because the session ends with this call, while the search still needs the archive.
    const auto open = [&](std::size_t i) -> std::optional<HandedArchive> {
      ArchiveSession session;
      HeldMessages held;
      std::optional<HandedArchive> handed;
      if (OpenForReading(&shown[i]))
        handed = HandedArchive{std::make_shared<ArchiveContext>(ReleaseArchive()), ArchiveStart()};
      said[i] = held.Take();
      return handed;
    };
    // Messages held during opening are printed first, even for an archive that opened. A null f
    // adds no message of its own and only marks trouble.
    const auto take = [&](std::size_t i, const CatalogueFindings* f) {
      std::fputs(said[i].c_str(), stderr);
      if (f == nullptr) {
        trouble = true;
        return;
      }
      for (const ArchiveEntry& e : f->hits) print_hit(HitText(shown[i], e, json));
      if (!f->survey.sound()) {
        Fail(shown[i], Utf8(SurveyFault(f->survey)) + "; the entries before it were searched");
        trouble = true;
      }
    };
    SearchCataloguesInOrder(pool, search, archives.size(), open, take);
  } else {
    // The name is copied because OpenForReading gets its address. Here the pool works within one
    // archive, whose entries are surveyed first and then searched.
    for (std::string archive : archives) {
      ArchiveSession session;
      if (!OpenForReading(&archive)) {
        trouble = true;
        continue;
      }
      const ArchiveSurvey s = SurveyOpenArchive(ArchiveStart());
      SearchCallbacks report;
      report.hit = [&](std::size_t, const ArchiveEntry& e) {
        print_hit(HitText(archive, e, json));
      };
      report.damaged = [&](std::size_t i, const ArchiveEntry& e, StatusCode status) {
        // The index counts from 0 and the message from 1, so i = 0 is shown as entry 1.
        FailStatus(
            archive + ": entry " + std::to_string(i + 1) + " (" + Utf8(e.header.Name()) + ")",
            status);
        trouble = true;
      };
      SearchOpenArchive(pool, search, s.entries, report);
      if (!s.sound()) {
        Fail(archive, Utf8(SurveyFault(s)) + "; the entries before it were searched");
        trouble = true;
      }
    }
  }
  if (json) std::printf("\n]}\n");
  // Hits do not outweigh trouble: three hits and one unreadable archive still give 1.
  return trouble || hits == 0 ? 1 : 0;
}

int RunTopics(const Parsed& p) {
  const std::string& dir = p.operands[0];
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Fail(dir, "no such directory");
  const bool json = p.Has("--json");
  const std::vector<std::string> archives = TopicArchives(dir);
  if (archives.empty()) return Fail(dir, "no topic archives (*.KLP) in this directory");
  int result = 0;
  if (json) {
    std::printf("{\"directory\":%s,\"archives\":[", Json(Cp437Of(dir)).c_str());
  } else {
    std::printf("%-12s %-8s %7s %7s %10s %10s  %s\n", "Archive", "State", "Stored", "Found",
                "Packed", "Unpacked", "Title");
  }
  for (std::size_t n = 0; n < archives.size(); ++n) {
    const std::string name = fs::path(archives[n]).filename().string();
    ArchiveSession session;
    std::string host = archives[n];
    std::optional<PathText> path = DosFilePath(host);
    ArchiveSurvey s;
    std::string state = "whole";
    std::string reason;
    if (!path) {
      state = "damaged";
      reason = "the name cannot be read here";
    } else {
      OpenArchive(*path, dos::OpenMode::kRead);
      // An archive without entries opens with a status other than kOk but is not at fault, so it
      // goes on to the survey like a sound one.
      if (ArchiveStatus() != kOk && !OpenedEmptyArchive()) {
        if (ArchiveStatus() == kNotAnArchive) {
          state = "foreign";
        } else {
          state = "damaged";
          reason = Utf8(TrimTrailing(StatusText(ArchiveStatus())));
        }
      } else {
        // The callback does nothing, since this command uses only the survey's totals, header and
        // faults.
        s = SurveyOpenArchive(0, {}, [](const ArchiveEntry&) {});
        if (!s.sound()) {
          state = "damaged";
          reason = Utf8(SurveyFault(s));
        }
      }
    }
    // A foreign file also makes the exit code 1, though no reason is printed for it.
    if (state != "whole") result = 1;
    // A damaged archive keeps its count columns, which show how far the survey came before the
    // fault.
    const bool counted = state != "foreign";
    // The last 129 bytes of a file whose trailer is damaged are no archive header.
    const bool titled = counted && s.has_header && s.trailer_fault.empty();
    if (json) {
      // The temporary strings behind these c_str() calls live until the whole printf call ends;
      // moving one into an earlier pointer would leave it dangling. Absent values are printed as a
      // bare null, without quotes.
      std::printf(
          "%s\n{\"archive\":%s,\"state\":\"%s\",\"reason\":%s,\"title\":%s,"
          "\"stored_count\":%s,\"entries_found\":%s,\"packed_bytes\":%s,"
          "\"unpacked_bytes\":%s}",
          n ? "," : "", Json(Cp437Of(name)).c_str(), state.c_str(),
          reason.empty() ? "null" : Json(Cp437Of(reason)).c_str(),
          titled ? Json(s.header.Title()).c_str() : "null",
          titled ? std::to_string(s.header.EntryCount()).c_str() : "null",
          counted ? std::to_string(s.entries_walked).c_str() : "null",
          counted ? std::to_string(s.packed_bytes).c_str() : "null",
          counted ? std::to_string(s.unpacked_bytes).c_str() : "null");
    } else {
      std::printf("%-12s %-8s %7s %7s %10s %10s  %s\n", name.c_str(), state.c_str(),
                  titled ? std::to_string(s.header.EntryCount()).c_str() : "-",
                  counted ? std::to_string(s.entries_walked).c_str() : "-",
                  counted ? std::to_string(s.packed_bytes).c_str() : "-",
                  counted ? std::to_string(s.unpacked_bytes).c_str() : "-",
                  titled ? Utf8(TrimTrailing(s.header.Title())).c_str() : "");
      if (!reason.empty()) std::printf("%12s %s\n", "", reason.c_str());
    }
  }
  if (json) std::printf("\n]}\n");
  return result;
}

}  // namespace kelp::tool
