#include "reader/snippet_search.h"

#include "archive/archive_access.h"
#include "catalogue/archive_survey.h"
#include "catalogue/search_terms.h"
#include "reader/snippet_text.h"

namespace kelp {
namespace {

struct Found {
  StatusCode status = kOk;
  bool hit = false;
  bool in_text = false;
  std::size_t line = 0;
  std::string line_text;
  std::size_t term = 0;
};

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = SearchFold(c);
  return out;
}

// The first line of text holding one of the folded terms.
void FirstMatchingLine(const std::vector<std::uint8_t>& bytes,
                       const std::vector<std::string>& folded, Found* f) {
  const char* p = reinterpret_cast<const char*>(bytes.data());
  std::size_t start = 0, line = 0;
  std::string buffer;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    const bool end = i == bytes.size() || p[i] == '\n' || p[i] == '\r';
    if (!end) continue;
    const std::string_view raw(p + start, i - start);
    buffer = Folded(raw);
    for (std::size_t t = 0; t < folded.size(); ++t) {
      if (buffer.find(folded[t]) == std::string::npos) continue;
      f->in_text = true;
      f->line = line;
      f->line_text = ExpandTabs(raw);
      f->term = t;
      return;
    }
    if (i < bytes.size() && p[i] == '\r' && i + 1 < bytes.size() && p[i + 1] == '\n') ++i;
    start = i + 1;
    ++line;
  }
}

}  // namespace

std::vector<std::string> SearchWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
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
  std::vector<std::string> folded;
  for (const std::string& t : terms) folded.push_back(Folded(t));
  for (std::size_t i = 0; i < topics.size(); ++i) {
    if (progress && !progress(i)) break;
    if (!topics[i].Openable()) continue;
    if (OpenTopicArchive(topics[i].path) != TopicOpen::kOpened) {
      ResetArchiveUnit();
      continue;
    }
    const ArchiveSurvey s = SurveyOpenArchive(0);
    DecodeEntriesInOrder<Found>(
        pool, s.entries,
        [&](const ArchiveEntry& e, DecodedEntry& d) {
          Found f;
          f.status = d.status;
          if (f.status != kOk) return f;
          f.hit = search.All(search.FoundInHeader(e.header) | search.FoundInText(d.bytes));
          if (f.hit) FirstMatchingLine(d.bytes, folded, &f);
          return f;
        },
        [&](std::size_t n, Found& f) {
          if (f.status == kOk && !f.hit) return true;
          SearchHit h;
          h.topic = i;
          h.entry = s.entries[n];
          h.damaged = f.status;
          h.in_text = f.in_text;
          h.line = f.line;
          h.line_text = std::move(f.line_text);
          if (f.in_text) h.term = terms[f.term];
          hits.push_back(std::move(h));
          return true;
        });
    CloseArchive();
    ResetArchiveUnit();
  }
  return hits;
}

}  // namespace kelp
