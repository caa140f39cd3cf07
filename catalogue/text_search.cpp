#include "catalogue/text_search.h"

#include <algorithm>

namespace kelp {

void TermFinder::Feed(std::span<const std::uint8_t> block) {
  if (block.empty()) return;
  const std::size_t keep = terms_.longest() > 0 ? terms_.longest() - 1 : 0;
  if (carry_.empty()) {
    found_ |= terms_.FoundInText(block);
  } else {
    // The bytes kept joined to the start of the block: a term across the seam.
    std::string seam = carry_;
    seam.append(reinterpret_cast<const char*>(block.data()), std::min(block.size(), keep));
    found_ |= terms_.FoundInText(
        {reinterpret_cast<const std::uint8_t*>(seam.data()), seam.size()});
    found_ |= terms_.FoundInText(block);
  }
  if (keep == 0) return;
  if (block.size() >= keep) {
    carry_.assign(reinterpret_cast<const char*>(block.data()) + block.size() - keep, keep);
  } else {
    carry_.append(reinterpret_cast<const char*>(block.data()), block.size());
    if (carry_.size() > keep) carry_.erase(0, carry_.size() - keep);
  }
}

void LineFinder::Feed(std::span<const std::uint8_t> block) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::uint8_t c = block[i];
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') {  // the LF of a CR LF: the CR ended the line
        start = i + 1;
        continue;
      }
    }
    if (c != '\r' && c != '\n') continue;
    Append(block.subspan(start, i - start));
    EndLine();
    after_cr_ = c == '\r';
    start = i + 1;
  }
  // The unfinished line goes on in the next block.
  Append(block.subspan(start));
}

void LineFinder::Append(std::span<const std::uint8_t> piece) {
  if (long_line_) {
    beyond_.Feed(piece);
    return;
  }
  const std::size_t room = kLongestLineKept - line_.size();
  line_.append(reinterpret_cast<const char*>(piece.data()), std::min(room, piece.size()));
  if (piece.size() <= room) return;
  // Past the part kept, the line is only looked through; its seam with the
  // kept part goes in first, so that a term across the cut is found.
  long_line_ = true;
  const std::size_t seam = std::min(line_.size(), terms_.longest());
  beyond_.Feed({reinterpret_cast<const std::uint8_t*>(line_.data()) + line_.size() - seam, seam});
  beyond_.Feed(piece.subspan(room));
}

void LineFinder::EndLine() {
  std::uint64_t found = terms_.FoundInText(
      {reinterpret_cast<const std::uint8_t*>(line_.data()), line_.size()});
  if (long_line_) {
    // A term across the cut: the kept part's end joined to what followed it.
    found |= beyond_.found();
  }
  if (found != 0) {
    LineHit hit{number_, std::move(line_)};
    found_(hit);
  }
  line_.clear();
  long_line_ = false;
  beyond_.Reset();
  ++number_;
}

void LineFinder::End() {
  after_cr_ = false;
  // The end mark of the text is no part of its last line.
  if (!line_.empty() && line_.back() == '\x1a' && !long_line_) line_.pop_back();
  if (!line_.empty() || long_line_) EndLine();
}

}  // namespace kelp
