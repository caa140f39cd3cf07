// Looking for the terms of a search in an entry's text as it streams by,
// block by block: which terms it holds, and the lines that hold one.
//
// A term may straddle two blocks; the finders keep the bytes they need from
// one block to the next, never the whole text. Nothing here fails.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "catalogue/search_terms.h"

namespace kelp {

// The set of terms a text holds, fed in blocks.
class TermFinder {
 public:
  explicit TermFinder(const SearchTerms& terms) : terms_(terms) {}
  void Feed(std::span<const std::uint8_t> block);
  std::uint64_t found() const { return found_; }
  // As new: nothing fed.
  void Reset() {
    carry_.clear();
    found_ = 0;
  }

 private:
  const SearchTerms& terms_;
  std::string carry_;  // the last bytes of the text so far, a term's length less one
  std::uint64_t found_ = 0;
};

// A line of a text that holds a term: its number (from 1) and its text in
// code page 437, without its line end (CR LF, LF or a lone CR) and without
// the final Ctrl-Z of the text; a line longer than kLongestLineKept is cut there.
struct LineHit {
  std::uint32_t number = 0;
  std::string text;
};
inline constexpr std::size_t kLongestLineKept = 64 * 1024;

// Hands each line of a text fed in blocks that holds any term to found, in order.
class LineFinder {
 public:
  LineFinder(const SearchTerms& terms, std::function<void(LineHit&)> found)
      : terms_(terms), found_(std::move(found)) {}
  void Feed(std::span<const std::uint8_t> block);
  // The text has ended: its last line, if it has no line end.
  void End();

 private:
  void EndLine();
  void Append(std::span<const std::uint8_t> piece);
  const SearchTerms& terms_;
  std::function<void(LineHit&)> found_;
  std::string line_;         // the line so far, up to kLongestLineKept
  TermFinder beyond_{terms_};  // the part of a long line past what is kept
  bool long_line_ = false;
  bool after_cr_ = false;
  std::uint32_t number_ = 1;
};

}  // namespace kelp
