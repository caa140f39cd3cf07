#include "catalogue/search_terms.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/strings.h"

namespace kelp {

namespace {

struct PlaceName {
  unsigned place;
  const char* name;
};
constexpr PlaceName kPlaceNames[] = {
    {kSearchSubject, "subject"}, {kSearchAuthor, "author"}, {kSearchKeywords, "keywords"},
    {kSearchName, "name"},       {kSearchTopic, "topic"},   {kSearchText, "text"},
};

struct Fold {
  std::array<char, 256> table{};
  // The fold of every ASCII character is its upper case: eight of them can
  // be folded at once.
  bool ascii_is_upper_case = true;
};

const Fold& TheFold() {
  static const Fold fold = [] {
    Fold f;
    for (int c = 0; c < 256; ++c) f.table[c] = UpCaseChar(LowCaseChar(static_cast<char>(c)));
    for (int c = 0; c < 0x80; ++c) {
      const int upper = c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
      if (f.table[c] != static_cast<char>(upper)) f.ascii_is_upper_case = false;
    }
    return f;
  }();
  return fold;
}

// Folds n characters of from into to: eight at a time while all eight are
// ASCII (the letters among them lose 0x20), else one by one through the table.
void FoldInto(const Fold& fold, const char* from, std::size_t n, char* to) {
  std::size_t i = 0;
  if (fold.ascii_is_upper_case) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = kOnes * 0x80;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, from + i, 8);
      if (w & kHigh) {
        for (std::size_t k = i; k < i + 8; ++k)
          to[k] = fold.table[static_cast<unsigned char>(from[k])];
        continue;
      }
      // Below 0x80 no byte carries into the next: the high bit of a byte
      // tells whether it is at least 'a', and whether it is beyond 'z'.
      const std::uint64_t from_a = w + kOnes * (0x80 - 'a');
      const std::uint64_t beyond_z = w + kOnes * (0x80 - 'z' - 1);
      w -= ((from_a & ~beyond_z) & kHigh) >> 2;
      std::memcpy(to + i, &w, 8);
    }
  }
  for (; i < n; ++i) to[i] = fold.table[static_cast<unsigned char>(from[i])];
}

std::string Folded(std::string_view s) {
  std::string out(s.size(), '\0');
  FoldInto(TheFold(), s.data(), s.size(), out.data());
  return out;
}

}  // namespace

std::optional<unsigned> ParseSearchPlaces(std::string_view list, std::string* bad) {
  unsigned places = 0;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view word = list.substr(0, comma);
    unsigned place = 0;
    if (word == "all") place = kEverySearchPlace;
    for (const PlaceName& p : kPlaceNames)
      if (word == p.name) place = p.place;
    if (place == 0) {
      *bad = std::string(word);
      return std::nullopt;
    }
    places |= place;
    if (comma == std::string_view::npos) return places;
    list.remove_prefix(comma + 1);
  }
}

const char* SearchPlaceName(unsigned place) {
  for (const PlaceName& p : kPlaceNames)
    if (p.place == place) return p.name;
  return "";
}

char SearchFold(char c) {
  return TheFold().table[static_cast<unsigned char>(c)];
}

SearchTerms::SearchTerms(const std::vector<std::string>& terms, unsigned places) : places_(places) {
  for (const std::string& t : terms) {
    terms_.push_back(Folded(t));
    longest_ = std::max(longest_, t.size());
  }
  all_ = terms_.size() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << terms_.size()) - 1;
}

std::uint64_t SearchTerms::FoundIn(std::string_view folded) const {
  std::uint64_t found = 0;
  for (std::size_t i = 0; i < terms_.size(); ++i) {
    if (folded.find(terms_[i]) != std::string_view::npos) found |= std::uint64_t{1} << i;
  }
  return found;
}

std::uint64_t SearchTerms::FoundInHeader(const EntryHeader& h) const {
  // The fields are read in the record itself and folded, on the stack, into
  // one text with a NUL between them, which no term holds: each term is
  // looked for once an entry, and never matches across two fields.
  struct Field {
    unsigned place;
    int offset;
    int capacity;
  };
  static constexpr Field kFields[] = {
      {kSearchSubject, entry_field::kSubject, kSubjectCapacity},
      {kSearchAuthor, entry_field::kAuthor, kAuthorCapacity},
      {kSearchKeywords, entry_field::kKeywords, kKeywordsCapacity},
      {kSearchName, entry_field::kNameLength, kEntryNameCapacity},
      {kSearchTopic, entry_field::kTopicFile, kTopicFileCapacity},
  };
  char folded[std::size(kFields) * 256];
  std::size_t n = 0;
  const Fold& fold = TheFold();
  for (const Field& f : kFields) {
    if (!(places_ & f.place)) continue;
    const std::string_view field = h.StringView(f.offset, f.capacity);
    FoldInto(fold, field.data(), field.size(), folded + n);
    n += field.size();
    folded[n++] = '\0';
  }
  return FoundIn(std::string_view(folded, n));
}

std::uint64_t SearchTerms::FoundInText(std::span<const std::uint8_t> text) const {
  if (!(places_ & kSearchText)) return 0;
  // One buffer a thread: texts are folded over and over.
  thread_local std::string folded;
  folded.resize(text.size());
  FoldInto(TheFold(), reinterpret_cast<const char*>(text.data()), text.size(), folded.data());
  return FoundIn(folded);
}

}  // namespace kelp
