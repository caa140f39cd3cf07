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

const std::array<char, 256>& FoldTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = UpCaseChar(LowCaseChar(static_cast<char>(c)));
    return t;
  }();
  return table;
}

std::string Folded(std::string_view s) {
  const std::array<char, 256>& fold = FoldTable();
  std::string out(s.size(), '\0');
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = fold[static_cast<unsigned char>(s[i])];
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
  return FoldTable()[static_cast<unsigned char>(c)];
}

SearchTerms::SearchTerms(const std::vector<std::string>& terms, unsigned places)
    : places_(places) {
  for (const std::string& t : terms) terms_.push_back(Folded(t));
  all_ = terms_.size() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << terms_.size()) - 1;
}

std::uint64_t SearchTerms::FoundIn(std::string_view folded) const {
  std::uint64_t found = 0;
  for (std::size_t i = 0; i < terms_.size(); ++i) {
    if (folded.find(terms_[i]) != std::string_view::npos) found |= std::uint64_t{1} << i;
  }
  return found;
}

std::uint64_t SearchTerms::FoundInField(std::string_view field) const {
  // A header's field holds at most 255 characters: folded on the stack, since
  // a catalogue search folds five fields of every entry of the collection.
  char folded[256];
  const std::size_t n = std::min(field.size(), sizeof folded);
  const std::array<char, 256>& fold = FoldTable();
  for (std::size_t i = 0; i < n; ++i) folded[i] = fold[static_cast<unsigned char>(field[i])];
  return FoundIn(std::string_view(folded, n));
}

std::uint64_t SearchTerms::FoundInHeader(const EntryHeader& h) const {
  // The fields are looked at in the record itself, not copied out of it.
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
  std::uint64_t found = 0;
  for (const Field& f : kFields) {
    if (places_ & f.place) found |= FoundInField(h.StringView(f.offset, f.capacity));
  }
  return found;
}

std::uint64_t SearchTerms::FoundInText(std::span<const std::uint8_t> text) const {
  if (!(places_ & kSearchText)) return 0;
  // One buffer a thread: texts are folded over and over.
  thread_local std::string folded;
  folded.resize(text.size());
  const std::array<char, 256>& fold = FoldTable();
  for (std::size_t i = 0; i < text.size(); ++i) folded[i] = fold[text[i]];
  return FoundIn(folded);
}

}  // namespace kelp
