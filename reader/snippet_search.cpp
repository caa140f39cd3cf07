/*
 * Searches the topic archives one after the other and gathers the hits in the order of the topics.
 * SearchWords makes the terms from a typed line; SearchCollection opens each archive, surveys its
 * entries and has SearchOpenArchive report matches and damaged entries through two callbacks. The
 * archive unit holds one open archive at a time, so each round ends by resetting it.
 */
#include "reader/snippet_search.h"

#include "archive/archive_access.h"
#include "catalogue/archive_survey.h"
#include "catalogue/collection_search.h"
#include "catalogue/search_terms.h"
#include "reader/snippet_text.h"

namespace kelp {
namespace {

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = SearchFold(c);
  return out;
}

}  // namespace

std::vector<std::string> SearchWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    // Only blanks part words, and runs of them give no empty word. Words beyond kMaxSearchTerms
    // are dropped without notice.
    if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  if (words.size() > kMaxSearchTerms) words.resize(kMaxSearchTerms);
  return words;
}

std::vector<SearchHit> SearchCollection(WorkerPool& pool, const std::vector<TopicInfo>& topics,
                                        const std::vector<std::string>& terms,
                                        const std::function<bool(std::size_t)>& progress) {
  std::vector<SearchHit> hits;
  const SearchTerms search(terms, kEverySearchPlace);
  // Runs parallel to terms: folded[t] serves to compare, terms[t] is what a hit reports.
  std::vector<std::string> folded;
  for (const std::string& t : terms) folded.push_back(Folded(t));
  for (std::size_t i = 0; i < topics.size(); ++i) {
    // Called with the index before each topic, even one that cannot be opened. False ends the
    // search, and the hits found so far are still returned.
    if (progress && !progress(i)) break;
    if (!topics[i].Openable()) continue;
    if (OpenTopicArchive(topics[i].path) != TopicOpen::kOpened) {
      ResetArchiveUnit();
      continue;
    }
    const ArchiveSurvey s = SurveyOpenArchive(0);
    SearchCallbacks report;
    // The callbacks append to hits without a lock, so they must be called one at a time. A hit's
    // topic is an index into topics, valid only while the caller keeps that order.
    report.hit = [&](std::size_t, const ArchiveEntry& e, const std::vector<LineHit>& lines) {
      SearchHit h;
      h.topic = i;
      h.entry = e;
      // Without lines the match lies outside the text, and in_text stays false.
      if (!lines.empty()) {
        h.in_text = true;
        // Line numbers arrive counted from 1 and are kept from 0.
        h.line = lines.front().number - 1;
        h.line_text = ExpandTabs(lines.front().text);
        // The term the line holds, to mark where the text opens.
        const std::string line = Folded(lines.front().text);
        // The first term in the order given wins, even if a later one stands further left in the
        // line.
        for (std::size_t t = 0; t < folded.size() && h.term.empty(); ++t)
          if (line.find(folded[t]) != std::string::npos) h.term = terms[t];
      }
      hits.push_back(std::move(h));
    };
    report.damaged = [&](std::size_t, const ArchiveEntry& e, StatusCode status) {
      SearchHit h;
      h.topic = i;
      h.entry = e;
      // A damaged entry reported with kOk gets kBadDataCrc, so that its hit still shows as
      // damaged.
      h.damaged = status == kOk ? kBadDataCrc : status;
      hits.push_back(std::move(h));
    };
    SearchOpenArchive(pool, search, s.entries, report);
    CloseArchive();
    ResetArchiveUnit();
  }
  return hits;
}

}  // namespace kelp
