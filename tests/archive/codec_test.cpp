// The LZHUF encoder and decoder on memory buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/crc16.h"
#include "archive/decoder.h"
#include "archive/encoder.h"
#include "archive/huffman_model.h"
#include "codec_fixture.h"

namespace kelp {
namespace {

using codec_testing::Bytes;
using codec_testing::RandomBytes;
using codec_testing::ToBytes;

// Writes a packed stream symbol by symbol, running its own copy of the model.
class StreamWriter {
 public:
  StreamWriter() { StartModel(model_); }
  // The path is read from the leaf up to the root, but the decoder walks from the root down, so
  // the bits are collected first and then written in reverse. A node's lowest bit tells which of
  // two siblings it is. The model is updated only after the bits are out, because the decoder can
  // adapt its own tree only once it knows the symbol.
  void Symbol(int s) {
    std::vector<int> path;
    for (unsigned k = model_.prnt[lzhuf::kNodes + s]; k != lzhuf::kRoot; k = model_.prnt[k]) {
      path.push_back(k & 1);
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) Bit(*it);
    UpdateModel(model_, s);
  }
  // The upper six bits of p select a variable-length prefix, and the lower six follow as they are.
  // Position 4000 gives u = 62 with 32 left over (62 * 64 = 3968). The prefixes sit at the top of
  // their table bytes, hence the shift from bit 7 down. A position is one less than the distance
  // it stands for.
  void Position(int p) {
    int u = p / 64;
    int length = kPositionCodeLength[u];
    for (int i = 0; i < length; ++i) Bit((kPositionCode[u] >> (7 - i)) & 1);
    for (int i = 5; i >= 0; --i) Bit((p >> i) & 1);
  }
  // Pads the last byte with zero bits. A stream that already ends on a byte boundary gets nothing
  // added.
  Bytes Finish() {
    while (count_ != 0) Bit(0);
    return bytes_;
  }

 private:
  // Bits fill each byte from the top. With three bits in place count_ is 3, and the next one goes
  // to 0x80 >> 3 = 0x10. A count_ of 0 means that no byte is open, so a new one is started first.
  void Bit(int b) {
    if (count_ == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> count_);
    count_ = (count_ + 1) % 8;
  }
  // Has to change in step with the decoder's tree: one symbol written without its update, and
  // every later code would be read wrongly.
  HuffmanModel model_;
  Bytes bytes_;
  int count_ = 0;
};

// Packs data and checks the result's own figures on the way: the size reported is that of the
// packed bytes, while the CRC is taken over the unpacked ones.
Bytes Pack(const Bytes& data) {
  Bytes packed;
  EncodeResult r = EncodeBuffer(data, &packed);
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.codesize, packed.size());
  EXPECT_EQ(r.crc, Crc16Update(0, data.data(), data.size()));
  return packed;
}

// The packed stream does not carry its decoded length, so the caller has to give it. Output made
// before a failure is still returned.
Bytes Unpack(const Bytes& packed, std::uint32_t size, StatusCode expected = kOk) {
  Bytes out;
  EXPECT_EQ(DecodeBuffer(packed, size, &out), expected);
  return out;
}

// One literal, sixteen matches of 60 and one of 39 cover the input: 1 + 960 + 39 = 1000. That is
// 18 symbols and 17 positions in at most 272 bits, which works only because the adaptive codes get
// shorter as the same symbol comes back.
TEST(Encoder, ThousandEqualBytesPackToThirtyFourBytes) {
  Bytes data(1000, 'A');
  Bytes packed = Pack(data);
  EXPECT_EQ(packed.size(), 34u);
  EXPECT_EQ(Unpack(packed, 1000), data);
}

// The alphabet has 314 symbols: 256 literals and the match lengths 3 to 60, coded as length + 253.
// A fresh tree over 314 leaves has 116 of them at depth 9 and 198 at depth 8, and the first 116
// symbols hold the longer codes. Nine bits need a second byte, eight do not.
TEST(Encoder, OneByteFilesTakeEightOrNineBits) {
  for (int value = 0; value < 256; ++value) {
    Bytes data{static_cast<std::uint8_t>(value)};
    Bytes packed = Pack(data);
    EXPECT_EQ(packed.size(), value < 116 ? 2u : 1u) << "value " << value;
    EXPECT_EQ(Unpack(packed, 1), data) << "value " << value;
  }
}

TEST(Encoder, LeadingSpacesMatchIntoTheSpaceFilledRing) {
  // One match of 60 bytes at distance 1: an 8-bit symbol and a 9-bit position.
  EXPECT_EQ(Pack(Bytes(60, ' ')).size(), 3u);
  Bytes text = ToBytes("      program x; begin end.\r\n\x1a");
  EXPECT_EQ(Unpack(Pack(text), text.size()), text);
}

TEST(Encoder, EmptyInputGivesNoPackedBytes) {
  // Starts with bytes in it, so that the last check shows the output being cleared and not merely
  // left alone.
  Bytes packed{1, 2, 3};
  EncodeResult r = EncodeBuffer({}, &packed);
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.codesize, 0u);
  EXPECT_EQ(r.crc, 0);
  EXPECT_TRUE(packed.empty());
}

// LZHUF rebuilds its tree when the root's frequency reaches 0x8000. It starts at 314, one for each
// symbol, so some 32454 symbols bring it there. 40000 bytes that are nearly all literals go past
// that point, and encoder and decoder must rebuild at the same symbol.
TEST(Encoder, DataWithoutRepetitionsCrossesAReconstructionAndDecodesBack) {
  Bytes data = RandomBytes(40000, 99);
  Bytes packed = Pack(data);
  EXPECT_GT(packed.size(), data.size());  // nearly all literals of about 8 bits and more
  EXPECT_EQ(Unpack(packed, data.size()), data);
}

TEST(Encoder, RoundTripsDataOfManyShapes) {
  struct Case {
    const char* what;
    Bytes data;
  };
  // This input and the zeros below are longer than 65535 bytes, so a size kept in 16 bits anywhere
  // on the way would show up here.
  Bytes ramp(70000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i % 251);
  Bytes mixed = RandomBytes(5000, 7);
  for (int i = 0; i < 20; ++i)
    mixed.insert(mixed.end(), mixed.begin() + i * 97, mixed.begin() + i * 97 + 300);
  Bytes zeros(100000, 0);
  Bytes alternating(9000);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 0xFF : 0x00;
  // The lengths 59 and 61 lie on either side of the longest match of 60.
  const Case cases[] = {{"two bytes", {'a', 'b'}},
                        {"59 spaces", Bytes(59, ' ')},
                        {"61 bytes x", Bytes(61, 'x')},
                        {"ramp", ramp},
                        {"repeats", mixed},
                        {"zeros", zeros},
                        {"alternating", alternating}};
  for (const Case& c : cases) {
    Bytes packed = Pack(c.data);
    EXPECT_EQ(Unpack(packed, c.data.size()), c.data) << c.what;
  }
}

// The packed bytes may depend on the file alone. If a run read anything left in the buffers by the
// run before it, the second packing of the small file would differ from the first.
TEST(Encoder, ReusedBuffersGiveTheSameBytesForTheSameFile) {
  EncoderBuffers buffers;
  ASSERT_TRUE(buffers.Allocate());
  auto encode = [&](const Bytes& data) {
    Bytes out;
    MemoryByteReader reader(data);
    VectorByteWriter writer(out);
    EXPECT_EQ(EncodeData(reader, writer, buffers).status, kOk);
    return out;
  };
  Bytes small = ToBytes("ab");
  Bytes first = encode(small);
  encode(RandomBytes(20000, 3));  // leaves other bytes everywhere in the ring
  EXPECT_EQ(encode(small), first);
}

TEST(Encoder, ReadAndWriteFailuresEndTheRun) {
  struct FailingReader : ByteReader {
    StatusCode Read(std::uint8_t*, std::uint32_t, std::uint32_t* got) override {
      *got = 0;
      return kReadFault;
    }
  };
  struct FullWriter : ByteWriter {
    StatusCode Write(const std::uint8_t*, std::uint32_t) override { return kDiskWriteError; }
  };
  EncoderBuffers buffers;
  ASSERT_TRUE(buffers.Allocate());
  FailingReader failing;
  Bytes out;
  VectorByteWriter sink(out);
  EXPECT_EQ(EncodeData(failing, sink, buffers).status, kReadFault);
  Bytes data = RandomBytes(10000, 5);
  MemoryByteReader reader(data);
  FullWriter full;
  EXPECT_EQ(EncodeData(reader, full, buffers).status, kDiskWriteError);
  // Allocate is not called on these, and the run has to report that as a lack of memory.
  EncoderBuffers none;
  EXPECT_EQ(EncodeData(reader, sink, none).status, kNotEnoughMemory);
}

// The match is longer than its distance, so it has to be copied byte by byte: each copied 'q' is
// the source of the next. The literal and the 60 copies make the 61 bytes.
TEST(Decoder, MatchAtDistanceOneRepeatsThePreviousByte) {
  StreamWriter w;
  w.Symbol('q');
  w.Symbol(60 + 253);  // length 60
  w.Position(0);       // distance 1
  Bytes packed = w.Finish();
  EXPECT_EQ(Unpack(packed, 61), Bytes(61, 'q'));
}

TEST(Decoder, MatchesReachIntoTheSpaceFilledRing) {
  StreamWriter w;
  w.Symbol(10 + 253);
  w.Position(4000);  // far back: nothing written there yet, spaces
  w.Symbol('!');
  EXPECT_EQ(Unpack(w.Finish(), 11), ToBytes("          !"));
}

// The decoder hands over a block once a symbol has brought it to 4096 bytes or more. At worst 4095
// bytes are waiting when a match of 60 arrives, which gives 4155.
TEST(Decoder, DeliversBlocksOf4096To4155BytesAndTheRest) {
  Bytes data = RandomBytes(3000, 1);
  for (int i = 0; i < 40; ++i)
    data.insert(data.end(), data.begin() + i * 50, data.begin() + i * 50 + 700);
  Bytes packed = Pack(data);
  std::vector<int> blocks;
  Bytes out;
  BlockSink sink = [&](const std::uint8_t* b, std::uint16_t n) {
    blocks.push_back(n);
    out.insert(out.end(), b, b + n);
  };
  Bytes in_buffer(kInputBufferSize), out_buffer(kOutputBufferSize);
  // The CRC field starts with a value other than zero, and the check below expects a CRC counted
  // from zero, so DecodeData has to reset it.
  OutputChannel channel{out_buffer.data(), 0x5555, &sink};
  MemoryByteReader reader(packed);
  ASSERT_EQ(DecodeData(data.size(), reader, in_buffer.data(), channel), kOk);
  EXPECT_EQ(out, data);
  EXPECT_EQ(channel.crc, Crc16Update(0, data.data(), data.size()));
  ASSERT_GT(blocks.size(), 2u);
  // The last block is left out of the range check, since it holds whatever remains and may be
  // shorter than 4096.
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    EXPECT_GE(blocks[i], 4096);
    EXPECT_LE(blocks[i], 4155);
  }
  EXPECT_GT(blocks.back(), 0);
}

TEST(Decoder, ClaimedSizeZeroDecodesNothing) {
  EXPECT_TRUE(Unpack(Pack(ToBytes("hello")), 0).empty());
}

// Random bytes stand in for damaged streams. A match may reach past the claimed size and has to be
// cut there. The claim of 4156 is one byte more than the largest block.
TEST(Decoder, LyingPackedDataNeverDeliversMoreThanTheClaimedSize) {
  struct Case {
    std::uint32_t seed;
    std::size_t packed_size;
    std::uint32_t claimed;
  };
  const Case cases[] = {{1, 10, 1},  {2, 500, 3000},    {3, 4000, 5000},
                        {4, 3, 100}, {5, 20000, 70000}, {6, 1, 4156}};
  for (const Case& c : cases) {
    Bytes packed = RandomBytes(c.packed_size, c.seed);
    Bytes out;
    StatusCode rc = DecodeBuffer(packed, c.claimed, &out);
    // Two outcomes are allowed: the claimed size is reached exactly, or the input runs out first.
    EXPECT_TRUE(rc == kOk || rc == kReadBeyondEnd) << rc;
    EXPECT_LE(out.size(), c.claimed);
    if (rc == kOk) {
      EXPECT_EQ(out.size(), c.claimed);
    }
  }
}

TEST(Decoder, PackedDataThatRunOutEndWithAReadFailure) {
  Bytes data = RandomBytes(30000, 8);
  Bytes packed = Pack(data);
  // The stream stops well before the claimed size: no endless decoding of zeros.
  Bytes out;
  // A claim of one gigabyte with no input at all has to fail at once, with nothing delivered.
  EXPECT_EQ(DecodeBuffer(Bytes(), 1u << 30, &out), kReadBeyondEnd);
  EXPECT_TRUE(out.empty());
  Bytes half(packed.begin(), packed.begin() + packed.size() / 2);
  EXPECT_EQ(DecodeBuffer(half, data.size(), &out), kReadBeyondEnd);
  EXPECT_LT(out.size(), data.size());
  // A stream that ends exactly at the last needed byte decodes in full.
  EXPECT_EQ(Unpack(packed, data.size()), data);
}

TEST(Decoder, CheckedDataDecodesByMethodAndChecksTheCrc) {
  const Bytes data = RandomBytes(9000, 21);
  const std::uint16_t crc = Crc16Update(0, data.data(), data.size());
  const Bytes packed = Pack(data);
  // The decoder reads a few bytes ahead of what it decodes: a stream with
  // room behind it never asks past its end.
  Bytes padded = packed;
  padded.resize(packed.size() + 64);
  const Bytes half(packed.begin(), packed.begin() + packed.size() / 2);
  Bytes stored_longer = data;
  stored_longer.push_back('x');
  const Bytes stored_short(data.begin(), data.end() - 1);
  struct Case {
    const char* what;
    char method;
    const Bytes* from;
    std::uint16_t crc;
    StatusCode expected;
    bool overran;
    bool whole;  // the result is data itself
  };
  // A wrong CRC still delivers the whole data, so a caller must go by the status and not by the
  // output's size. Bytes beyond a stored entry's size are ignored and stay out of the CRC.
  const Case cases[] = {
      {"stored", '0', &data, crc, kOk, false, true},
      {"stored, bytes beyond its size", '0', &stored_longer, crc, kOk, false, true},
      {"stored, a wrong CRC", '0', &data, static_cast<std::uint16_t>(crc ^ 1), kBadDataCrc, false,
       true},
      {"stored, short", '0', &stored_short, crc, kReadBeyondEnd, true, false},
      {"packed", '1', &padded, crc, kOk, false, true},
      {"packed, a wrong CRC", '1', &padded, static_cast<std::uint16_t>(crc ^ 0x8000), kBadDataCrc,
       false, true},
      {"packed, cut in half", '1', &half, crc, kReadBeyondEnd, true, false},
      {"an unknown method", '5', &packed, crc, kUnknownMethod, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out = {'o', 'l', 'd'};
    // Starts as the opposite of what is expected, so a call that leaves the flag unset fails the
    // check.
    bool overran = !c.overran;
    EXPECT_EQ(DecodeCheckedData(c.method, *c.from, static_cast<std::uint32_t>(data.size()), c.crc,
                                &out, &overran),
              c.expected);
    EXPECT_EQ(overran, c.overran);
    if (c.whole) {
      EXPECT_EQ(out, data);
    } else {
      EXPECT_LT(out.size(), data.size());
    }
  }
}

TEST(Decoder, AReadErrorStopsDecodingWithItsCode) {
  // Serves one read as asked and fails each later one without delivering a byte. It keeps a
  // reference to the packed bytes, which therefore have to outlive it.
  struct FailAfterFirstBlock : ByteReader {
    explicit FailAfterFirstBlock(const Bytes& b) : bytes(b) {}
    StatusCode Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) override {
      *got = 0;
      if (calls++ > 0) return kReadFault;
      *got = std::min<std::uint32_t>(count, bytes.size());
      std::copy_n(bytes.begin(), *got, buffer);
      return kOk;
    }
    const Bytes& bytes;
    int calls = 0;
  };
  Bytes data = RandomBytes(30000, 9);
  Bytes packed = Pack(data);
  FailAfterFirstBlock reader(packed);
  Bytes in_buffer(kInputBufferSize), out_buffer(kOutputBufferSize);
  // No sink is given, as only the returned status matters here.
  OutputChannel channel{out_buffer.data(), 0, nullptr};
  EXPECT_EQ(DecodeData(data.size(), reader, in_buffer.data(), channel), kReadFault);
}

}  // namespace
}  // namespace kelp
