// Search terms: the fold they match under, the places they may match in,
// and every term having to be found.
#include "catalogue/search_terms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelp {
namespace {

EntryHeader Header(const std::string& subject, const std::string& author,
                   const std::string& keywords, const std::string& name) {
  EntryHeader h;
  h.SetSubject(subject);
  h.SetAuthor(author);
  h.SetKeywords(keywords);
  h.SetTopicFile("STRINGS.KLP");
  h.SetName(name);
  return h;
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(SearchTerms, TermsMatchCaseAndAccentsAlikeAndMustAllBeFound) {
  // Code page 437: \x82 e acute, \x90 E acute, \x81 u diaeresis, \x9A U diaeresis.
  const EntryHeader h = Header("Caf\x82 strings", "J\x81rgen M\x9Aller", "PARSE,TOKEN", "0007.PAS");
  struct Case {
    std::vector<std::string> terms;
    unsigned places;
    bool hit;
  };
  const Case cases[] = {
      {{"caf\x82"}, kCatalogueSearch, true},
      {{"CAF\x90"}, kCatalogueSearch, true},  // E acute matches e acute
      {{"cafe"}, kCatalogueSearch, true},     // as the code page's upper case has it
      {{"j\x9Argen", "m\x81ller"}, kCatalogueSearch, true},
      {{"token", "strings"}, kCatalogueSearch, true},  // in different fields
      {{"token", "absent"}, kCatalogueSearch, false},  // one term missing
      {{"0007"}, kCatalogueSearch, true},
      {{"0007"}, kSearchSubject, false},
      {{"strings.klp"}, kSearchTopic, true},
      {{"token"}, kSearchSubject | kSearchAuthor, false},
      {{"parse"}, kSearchKeywords, true},
      {{"parse"}, kSearchText, false},
  };
  for (const Case& c : cases) {
    SearchTerms terms(c.terms, c.places);
    EXPECT_EQ(terms.All(terms.FoundInHeader(h) | terms.FoundInText({})), c.hit)
        << c.terms[0] << " in " << c.places;
  }
}

TEST(SearchTerms, TextIsSearchedOnlyWhenAsked) {
  const EntryHeader h = Header("Sorting", "", "", "0001.PAS");
  const std::string text = "program Quick;\r\nbegin\r\n  writeln('d\x82j\x85 vu');\r\nend.\r\n\x1a";
  struct Case {
    std::vector<std::string> terms;
    unsigned places;
    bool hit;
  };
  const Case cases[] = {
      {{"writeln"}, kSearchText, true},
      {{"writeln"}, kCatalogueSearch, false},
      {{"D\x90J"}, kSearchText, true},
      {{"sorting", "quick"}, kEverySearchPlace, true},
      {{"sorting", "quick"}, kSearchText, false},
      {{"end.\r\n"}, kSearchText, true},
  };
  for (const Case& c : cases) {
    SearchTerms terms(c.terms, c.places);
    EXPECT_EQ(terms.All(terms.FoundInHeader(h) | terms.FoundInText(Bytes(text))), c.hit)
        << c.terms[0] << " in " << c.places;
  }
}

TEST(SearchTerms, EveryCharacterIsFoldedAsTheCodePageFoldsItWhereverItStands) {
  // Texts are folded several characters at a time where they can be: each
  // character, at each place of such a run, must fold as SearchFold has it.
  for (int d = 1; d < 256; ++d) {
    if (d == '#') continue;
    const SearchTerms terms({std::string(1, static_cast<char>(d))}, kSearchText);
    for (int c = 1; c < 256; ++c) {
      const bool expected = SearchFold(static_cast<char>(d)) == SearchFold(static_cast<char>(c));
      for (std::size_t at : {0u, 3u, 7u, 8u, 12u, 15u, 16u}) {
        std::string text(17, '#');
        text[at] = static_cast<char>(c);
        ASSERT_EQ(terms.All(terms.FoundInText(Bytes(text))), expected)
            << "character " << c << " at " << at << ", term " << d;
      }
    }
  }
  // And in a header's fields, whose lengths leave runs of every size.
  const std::string subject = "a sorting [routine] of `quick` {z} @home";
  const SearchTerms upper({"A SORTING [ROUTINE] OF `QUICK` {Z} @HOME"}, kSearchSubject);
  EXPECT_TRUE(upper.All(upper.FoundInHeader(Header(subject, "", "", "0001.PAS"))));
  const SearchTerms shifted({"@"}, kSearchSubject);  // '`' is not '@'
  EXPECT_FALSE(shifted.All(shifted.FoundInHeader(Header("`quick`", "", "", "0001.PAS"))));
}

TEST(SearchTerms, ATermNeverMatchesAcrossTwoFields) {
  const EntryHeader h = Header("Quick", "Sort", "HEAP,TREE", "0001.PAS");
  struct Case {
    const char* term;
    bool hit;
  };
  const Case cases[] = {
      {"quick", true},      {"quicksort", false}, {"ksort", false}, {"sorthe", false},
      {"heap,tree", true},  {"tree0001", false},  {"pas", true},    {"pasSTRINGS", false},
  };
  for (const Case& c : cases) {
    const SearchTerms terms({c.term}, kCatalogueSearch);
    EXPECT_EQ(terms.All(terms.FoundInHeader(h)), c.hit) << c.term;
  }
}

TEST(SearchTerms, PlacesAreReadFromACommaSeparatedList) {
  std::string bad;
  EXPECT_EQ(ParseSearchPlaces("subject", &bad), std::optional<unsigned>(kSearchSubject));
  EXPECT_EQ(ParseSearchPlaces("text,name", &bad),
            std::optional<unsigned>(kSearchText | kSearchName));
  EXPECT_EQ(ParseSearchPlaces("all", &bad), std::optional<unsigned>(kEverySearchPlace));
  EXPECT_FALSE(ParseSearchPlaces("subject,body", &bad));
  EXPECT_EQ(bad, "body");
  EXPECT_FALSE(ParseSearchPlaces("", &bad));
  EXPECT_FALSE(ParseSearchPlaces("name,", &bad));
}

}  // namespace
}  // namespace kelp
