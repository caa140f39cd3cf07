// The terms of a collection search and where they may match: the catalogue
// fields of an entry, its name, and its text.
//
// Terms and the texts they are looked for in are folded alike (the upper
// case of the code page, over the small letter of an accented capital), so
// "é" matches "É", "E" and "e". Every term must be found in one of the
// places searched, not necessarily the same one. Nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_format.h"

namespace kelp {

// Where terms may match: a set of these bits.
enum SearchPlace : unsigned {
  kSearchSubject = 1u << 0,
  kSearchAuthor = 1u << 1,
  kSearchKeywords = 1u << 2,
  kSearchName = 1u << 3,
  kSearchTopic = 1u << 4,
  kSearchText = 1u << 5,
};
// The catalogue fields and the name: what a search looks at unless told otherwise.
inline constexpr unsigned kCatalogueSearch =
    kSearchSubject | kSearchAuthor | kSearchKeywords | kSearchName | kSearchTopic;
inline constexpr unsigned kEverySearchPlace = kCatalogueSearch | kSearchText;
// The most terms one search takes.
inline constexpr std::size_t kMaxSearchTerms = 64;

// The places a comma-separated list names ("subject,text", "all"); empty
// with *bad set to the first unknown word.
std::optional<unsigned> ParseSearchPlaces(std::string_view list, std::string* bad);
// The name of one place bit ("subject").
const char* SearchPlaceName(unsigned place);

// The fold a term and a text are compared under, for one code page 437 character.
char SearchFold(char c);

class SearchTerms {
 public:
  // Terms in code page 437, none holding a NUL (no command line can give
  // one); each is folded. Blank terms are the caller's to refuse.
  SearchTerms(const std::vector<std::string>& terms, unsigned places);

  bool needs_text() const { return (places_ & kSearchText) != 0; }
  // The length of the longest term.
  std::size_t longest() const { return longest_; }
  // The set of terms (bit i for term i) found in the entry's catalogue fields and name.
  std::uint64_t FoundInHeader(const EntryHeader& header) const;
  // The set of terms found in an entry's text.
  std::uint64_t FoundInText(std::span<const std::uint8_t> text) const;
  // True when found holds every term.
  bool All(std::uint64_t found) const { return found == all_; }

 private:
  std::uint64_t FoundIn(std::string_view folded) const;
  std::vector<std::string> terms_;  // folded
  unsigned places_;
  std::uint64_t all_;
  std::size_t longest_ = 0;
};

}  // namespace kelp
