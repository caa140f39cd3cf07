// The tuned encoder against the plain one written step by step: equal packed
// bytes for corpus files and for inputs chosen to stress the match finder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archive/encoder.h"
#include "codec_fixture.h"
#include "reference_encoder.h"

namespace kelp {
namespace {

using codec_testing::Bytes;

Bytes Packed(const Bytes& data) {
  Bytes packed;
  EncodeResult result = EncodeBuffer(data, &packed);
  EXPECT_EQ(result.status, kOk);
  return packed;
}

// Inputs that drive the tree into its corners: equal runs (full-length
// matches that replace nodes), periodic patterns (long equal prefixes),
// random bytes (shallow trees), sizes around the look-ahead and ring lengths.
std::vector<std::pair<std::string, Bytes>> StressInputs() {
  std::vector<std::pair<std::string, Bytes>> inputs;
  std::mt19937 rng(1997);
  for (std::size_t size : {1u, 2u, 3u, 59u, 60u, 61u, 119u, 4095u, 4096u, 4097u, 8192u}) {
    Bytes b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    inputs.emplace_back("random " + std::to_string(size), b);
  }
  inputs.emplace_back("zeros", Bytes(20000, 0));
  inputs.emplace_back("spaces", Bytes(9000, ' '));
  for (std::size_t period : {2u, 3u, 7u, 59u, 60u, 61u, 200u, 4095u, 4097u}) {
    Bytes b(30000);
    Bytes unit(period);
    for (auto& x : unit) x = static_cast<std::uint8_t>('a' + rng() % 4);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = unit[i % period];
    inputs.emplace_back("period " + std::to_string(period), b);
  }
  Bytes words;
  const char* vocabulary[] = {"begin",   "end;", "    ",     "\r\n",  "if ", "then ",
                              "writeln", "(i);", "        ", "x := ", "0",   "1"};
  while (words.size() < 60000) {
    const char* w = vocabulary[rng() % 12];
    words.insert(words.end(), w, w + std::char_traits<char>::length(w));
  }
  inputs.emplace_back("words", words);
  Bytes skewed(50000);
  for (auto& x : skewed) x = (rng() % 64) == 0 ? static_cast<std::uint8_t>(rng()) : 'e';
  inputs.emplace_back("skewed", skewed);
  return inputs;
}

TEST(EncoderAgainstReference, StressInputsGiveTheSameBytes) {
  codec_testing::ReferenceEncoder reference;
  for (const auto& [name, data] : StressInputs()) {
    EXPECT_EQ(Packed(data), reference.Encode(data)) << name;
  }
}

TEST(EncoderAgainstReference, CorpusFilesGiveTheSameBytes) {
  std::vector<Bytes> corpus = codec_testing::SnippetCorpus(1000);
  if (corpus.empty()) GTEST_SKIP() << "the Free Pascal sources are not installed";
  codec_testing::ReferenceEncoder reference;
  // Every fifth file, so that every part of the source tree is represented.
  for (std::size_t i = 0; i < corpus.size(); i += 5) {
    EXPECT_EQ(Packed(corpus[i]), reference.Encode(corpus[i])) << "corpus file " << i;
  }
}

}  // namespace
}  // namespace kelp
