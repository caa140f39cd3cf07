// The tuned model and decoder against the plain ones of reference_decoder.h:
// the same tree after every update, and for sound, cut, damaged and failing
// streams the same blocks, CRC and status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/decoder.h"
#include "archive/encoder.h"
#include "archive/huffman_model.h"
#include "codec_fixture.h"
#include "reference_decoder.h"

namespace kelp {
namespace {

using codec_testing::Bytes;
using codec_testing::DecodeOutcome;
using codec_testing::PackableText;
using codec_testing::RandomBytes;
using codec_testing::ReferenceDecoder;
using codec_testing::ReferenceModel;

// Stretches that repeat with each period from 2 to 9 bytes (matches at short distances).
Bytes ShortPeriods() {
  Bytes b;
  for (int round = 0; round < 20; ++round) {
    for (std::size_t period = 2; period <= 9; ++period) {
      // The period stays below 10, so no two stretches share a seed. Round 3 with period 5 uses
      // seed 35 and writes 103 bytes, which is 20 whole units and 3 bytes more.
      Bytes unit = RandomBytes(period, static_cast<std::uint32_t>(round * 10 + period));
      for (int i = 0; i < 100 + round; ++i) b.push_back(unit[i % period]);
      Bytes gap = PackableText(static_cast<std::uint32_t>(period), 30);
      b.insert(b.end(), gap.begin(), gap.end());
    }
  }
  return b;
}

Bytes Pack(const Bytes& data) {
  Bytes packed;
  EXPECT_EQ(EncodeBuffer(data, &packed).status, kOk);
  return packed;
}

// A reader over memory that fails with kReadFault on the given call (0: never).
class Reader : public ByteReader {
 public:
  Reader(const Bytes& bytes, int fail_on_call) : bytes_(bytes), fail_on_(fail_on_call) {}
  StatusCode Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) override {
    *got = 0;
    // The count goes up before the comparison, so the first call is 1 and a fail_on_ of 0 never
    // matches. A failing call hands over no bytes and leaves the position alone.
    if (++calls_ == fail_on_) return kReadFault;
    // At the end of the data n becomes 0 and the call still returns kOk, so the decoder sees a cut
    // stream as a short read and not as a fault.
    std::size_t n = std::min<std::size_t>(count, bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer);
    position_ += n;
    *got = static_cast<std::uint32_t>(n);
    return kOk;
  }

 private:
  // Held by reference: the packed bytes have to outlive the reader.
  const Bytes& bytes_;
  int fail_on_;
  int calls_ = 0;
  std::size_t position_ = 0;
};

DecodeOutcome Tuned(const Bytes& packed, std::uint32_t size, int fail_on_call) {
  DecodeOutcome o;
  // Each block is copied into a vector of its own, which keeps the block boundaries for the
  // comparison as well as the bytes.
  BlockSink sink = [&o](const std::uint8_t* b, std::uint16_t n) {
    o.blocks.emplace_back(b, b + n);
  };
  Bytes in_buffer(kInputBufferSize), out_buffer(kOutputBufferSize);
  // The channel points at the sink and the output buffer, so both have to live until DecodeData
  // returns; the CRC is read from the channel afterwards.
  OutputChannel channel{out_buffer.data(), 0, &sink};
  Reader reader(packed, fail_on_call);
  o.status = DecodeData(size, reader, in_buffer.data(), channel);
  o.crc = channel.crc;
  return o;
}

DecodeOutcome Plain(const Bytes& packed, std::uint32_t size, int fail_on_call) {
  Reader reader(packed, fail_on_call);
  // A new decoder for each call, so no state carries over from an earlier stream.
  return ReferenceDecoder().Decode(size, reader);
}

std::string Describe(const DecodeOutcome& o) {
  std::size_t total = 0;
  for (const auto& b : o.blocks) total += b.size();
  return "status " + std::to_string(o.status) + ", " + std::to_string(o.blocks.size()) +
         " blocks, " + std::to_string(total) + " bytes";
}

TEST(ReferenceModel, TheTunedModelBuildsTheSameTree) {
  struct Case {
    const char* what;
    std::vector<int> symbols;
  };
  std::vector<Case> cases(4);
  cases[0].what = "one symbol 70000 times (two rebuilds)";
  cases[0].symbols.assign(70000, 65);
  cases[1].what = "every symbol in turn";
  // 40000 updates take the root frequency past its limit: it starts at 314 and reaches 0x8000
  // after 32454, so the tree is rebuilt once on the way.
  for (int i = 0; i < 40000; ++i) cases[1].symbols.push_back(i % lzhuf::kSymbols);
  cases[2].what = "a skewed random mix";
  std::uint32_t seed = 7;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245u + 12345u;
    cases[2].symbols.push_back((seed >> 16) % 8 == 0 ? (seed >> 8) % lzhuf::kSymbols
                                                     : (seed >> 20) % 6 + 250);
  }
  cases[3].what = "runs of symbols that climb and fall back";
  // Groups of 37 updates alternate between symbols 0 to 2 and 309 to 313, the two ends of the
  // symbol range.
  for (int i = 0; i < 60000; ++i) cases[3].symbols.push_back((i / 37) % 2 ? 313 - i % 5 : i % 3);
  for (const Case& c : cases) {
    HuffmanModel tuned;
    StartModel(tuned);
    ReferenceModel plain;
    ASSERT_TRUE(plain.SameAs(tuned)) << c.what << ": initial state";
    for (std::size_t i = 0; i < c.symbols.size(); ++i) {
      UpdateModel(tuned, c.symbols[i]);
      plain.Update(c.symbols[i]);
      // A tree that went wrong stays wrong: checkpoints after the first updates suffice.
      if (i < 3000 || i % 61 == 0 || i + 1 == c.symbols.size()) {
        ASSERT_TRUE(plain.SameAs(tuned)) << c.what << ": after update " << i + 1;
      }
    }
  }
}

TEST(ReferenceDecoder, TheTunedDecoderDeliversTheSameForSoundStreams) {
  struct Case {
    const char* what;
    Bytes data;
  };
  std::vector<Case> cases = {
      {"text", PackableText(1, 30000)},    {"a run of one byte", Bytes(20000, ' ')},
      {"short periods", ShortPeriods()},   {"noise past a model rebuild", RandomBytes(40000, 2)},
      {"short text", PackableText(3, 50)}, {"one byte", Bytes(1, 'x')},
  };
  std::vector<Bytes> sources = codec_testing::SnippetCorpus(40);
  for (Bytes& s : sources) cases.push_back({"a Pascal source", std::move(s)});
  for (const Case& c : cases) {
    Bytes packed = Pack(c.data);
    const auto size = static_cast<std::uint32_t>(c.data.size());
    DecodeOutcome want = Plain(packed, size, 0);
    // Both decoders could agree on a wrong result, so the plain one has to succeed and give back
    // the input first.
    ASSERT_EQ(want.status, kOk) << c.what;
    Bytes joined;
    for (const auto& b : want.blocks) joined.insert(joined.end(), b.begin(), b.end());
    ASSERT_EQ(joined, c.data) << c.what;  // the reference itself decodes right
    DecodeOutcome got = Tuned(packed, size, 0);
    EXPECT_TRUE(got == want) << c.what << ": " << Describe(got) << " against " << Describe(want);
  }
}

TEST(ReferenceDecoder, TheTunedDecoderFailsAndDeliversAsThePlainOneForBadStreams) {
  const Bytes text = PackableText(11, 60000);
  const Bytes packed = Pack(text);
  const auto size = static_cast<std::uint32_t>(text.size());
  struct Case {
    std::string what;
    Bytes packed;
    std::uint32_t size;
    int fail_on_call;
  };
  std::vector<Case> cases;
  // The cuts lie at the start, around 4096, in the middle and just before the end. The packed text
  // must hold at least 4100 bytes, or begin() + cut would run past it.
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{4095}, std::size_t{4096},
        std::size_t{4100}, packed.size() / 2, packed.size() - 9, packed.size() - 1}) {
    cases.push_back(
        {"cut to " + std::to_string(cut), Bytes(packed.begin(), packed.begin() + cut), size, 0});
  }
  for (std::size_t at :
       {std::size_t{0}, std::size_t{3}, std::size_t{700}, std::size_t{5000}, packed.size() - 3}) {
    for (std::uint8_t flip : {0x01, 0x80}) {
      Bytes damaged = packed;
      // The index is unchecked, so the packed text also has to be longer than 5000 bytes.
      damaged[at] ^= flip;
      cases.push_back({"bit flip at " + std::to_string(at), damaged, size, 0});
    }
  }
  // Failures are counted by call, so both decoders have to reach the failing read at the same
  // point of their output.
  for (int call : {1, 2, 3}) {
    cases.push_back({"read failure on call " + std::to_string(call), packed, size, call});
  }
  // The size below the true one stops the decoding early; the larger ones ask for more than was
  // packed.
  for (std::uint32_t claimed : {size - 1000, size + 1, size + 5000, 1u << 24}) {
    cases.push_back({"claimed size " + std::to_string(claimed), packed, claimed, 0});
  }
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    cases.push_back({"noise " + std::to_string(seed), RandomBytes(3000 * seed, seed), 50000, 0});
  }
  cases.push_back({"all zeros", Bytes(500, 0), 100000, 0});
  cases.push_back({"all ones", Bytes(500, 0xFF), 100000, 0});
  for (const Case& c : cases) {
    DecodeOutcome want = Plain(c.packed, c.size, c.fail_on_call);
    // No status is demanded here: damage may show only as different bytes, and what counts is that
    // both decoders end alike.
    DecodeOutcome got = Tuned(c.packed, c.size, c.fail_on_call);
    EXPECT_TRUE(got == want) << c.what << ": " << Describe(got) << " against " << Describe(want);
  }
}

}  // namespace
}  // namespace kelp
