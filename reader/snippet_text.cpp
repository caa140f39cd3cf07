/*
 * Splits an unpacked entry into lines held as pairs of offsets into the stored bytes, so no line
 * is copied. ReadSnippet opens the archive, decodes one entry and closes again on each path; the
 * text stays empty when the status is not 0.
 */
#include "reader/snippet_text.h"

#include "archive/archive_access.h"
#include "collection/status_text.h"
#include "common/strings.h"
#include "reader/topic_catalogue.h"

namespace kelp {

// The text "a", CR, LF, "b" gives starts 0 and 3 and ends 1 and 4. A closing line end adds no
// empty last line, and the Ctrl-Z stays in bytes_.
SnippetText::SnippetText(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
  std::size_t end = bytes_.size();
  if (end > 0 && bytes_[end - 1] == 0x1A) --end;
  std::size_t start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const std::uint8_t b = bytes_[i];
    if (b != '\r' && b != '\n') continue;
    starts_.push_back(static_cast<std::uint32_t>(start));
    ends_.push_back(static_cast<std::uint32_t>(i));
    if (b == '\r' && i + 1 < end && bytes_[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < end) {
    starts_.push_back(static_cast<std::uint32_t>(start));
    ends_.push_back(static_cast<std::uint32_t>(end));
  }
}

std::string_view SnippetText::Line(std::size_t i) const {
  if (i >= starts_.size()) return {};
  return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + starts_[i],
                          ends_[i] - starts_[i]);
}

SnippetRead ReadSnippet(const PathText& path, const ArchiveEntry& entry) {
  SnippetRead r;
  const TopicOpen opened = OpenTopicArchive(path);
  if (opened == TopicOpen::kOpened) {
    DecodedEntry d = entry_decoding::ExtractOnCaller(entry);
    r.status = d.status;
    if (d.status == kOk) r.text = SnippetText(std::move(d.bytes));
  } else {
    // The status is fetched here, before the archive is closed and the unit reset below.
    r.status = opened == TopicOpen::kFailed ? ArchiveStatus() : kNotAnArchive;
  }
  CloseArchive();
  ResetArchiveUnit();
  if (r.status != kOk) r.fault = "damaged: " + TrimTrailing(StatusText(r.status));
  return r;
}

std::string ExpandTabs(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\t') {
      // After "ab" a tab adds 6 blanks; at column 8 it adds a full 8.
      out.append(8 - out.size() % 8, ' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace kelp
