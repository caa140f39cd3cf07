// One snippet's text for the text window: the entry decoded whole from its
// archive (however large, not cut to a buffer), checked against its CRC,
// and split into lines. A text that fails its check is not shown as sound:
// its fault is said instead.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "catalogue/entry_decoding.h"
#include "common/status.h"
#include "common/text.h"

namespace kelp {

class SnippetText {
 public:
  SnippetText() = default;
  // The text from stored bytes (the final Ctrl-Z, the DOS end mark, is not shown).
  explicit SnippetText(std::vector<std::uint8_t> bytes);

  // The stored bytes, as the entry unpacks.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t LineCount() const { return starts_.size(); }
  // Line i without its line end (CR LF, LF or a lone CR).
  std::string_view Line(std::size_t i) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> ends_;
};

struct SnippetRead {
  StatusCode status = kOk;  // 0, or why the text cannot be shown
  Text fault;               // "damaged: ..." when status is not 0
  SnippetText text;         // empty unless status is 0
};

// Decodes entry of the archive at path (opened and closed here; the
// archive unit is left reset).
SnippetRead ReadSnippet(const PathText& path, const ArchiveEntry& entry);

// Tabs expanded to the next multiple of 8 columns.
std::string ExpandTabs(std::string_view line);

}  // namespace kelp
