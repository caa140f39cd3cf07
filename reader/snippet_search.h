// The search of the whole collection from the reader: every term must be
// found in an entry's catalogue fields, name or text, by the catalogue's
// search of every place (kelp-archive search --in all); the texts are
// decoded on the worker pool, each checked against its CRC. A hit keeps the first line of its text
// that holds a term, so that the text window can open there. An entry
// whose text fails its check is listed as damaged, never as a hit.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/entry_decoding.h"
#include "common/status.h"
#include "common/text.h"
#include "common/worker_pool.h"
#include "reader/topic_catalogue.h"

namespace kelp {

struct SearchHit {
  std::size_t topic = 0;  // index into the topics searched
  ArchiveEntry entry;
  StatusCode damaged = kOk;  // not 0: the entry's text failed its check (no hit)
  bool in_text = false;      // a term is in the text: line says where
  std::size_t line = 0;      // 0-based line of the first term in the text
  std::string line_text;     // that line (code page 437, tabs expanded)
  std::string term;          // the term found there, as typed
};

// The terms of a search line: its words, split at blanks.
std::vector<std::string> SearchWords(std::string_view line);

// Searches every topic that can be opened, archive after archive; before
// each, progress(i) may return false to stop the search there. Hits come in
// topic and entry order.
std::vector<SearchHit> SearchCollection(WorkerPool& pool, const std::vector<TopicInfo>& topics,
                                        const std::vector<std::string>& terms,
                                        const std::function<bool(std::size_t)>& progress);

}  // namespace kelp
