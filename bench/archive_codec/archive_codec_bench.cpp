// Encode and decode throughput of the LZHUF codec over snippet-sized files
// made from the Free Pascal sources, in bytes of uncompressed data; the
// packed/unpacked ratio is reported as a counter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "archive/decoder.h"
#include "archive/encoder.h"
#include "codec_fixture.h"

namespace {

using kelp::codec_testing::Bytes;

// packed[i] is the encoding of files[i]; BM_Decode relies on the shared index to find each
// unpacked size.
struct Corpus {
  std::vector<Bytes> files;
  std::vector<Bytes> packed;
  std::size_t unpacked_bytes = 0;
  std::size_t packed_bytes = 0;
};

// Built on the first call and then shared by both benchmarks. They call it before their timed
// loops, so making and packing the corpus is not measured.
const Corpus& TheCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    c.files = kelp::codec_testing::SnippetCorpus(1000);
    for (const Bytes& f : c.files) {
      Bytes packed;
      kelp::EncodeBuffer(f, &packed);
      c.unpacked_bytes += f.size();
      c.packed_bytes += packed.size();
      c.packed.push_back(std::move(packed));
    }
    return c;
  }();
  return corpus;
}

void SetCounters(benchmark::State& state, const Corpus& c) {
  // Unpacked bytes are counted for encoding and decoding alike, so the two speeds can be compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.unpacked_bytes));
  state.counters["files"] = static_cast<double>(c.files.size());
  // 400 packed bytes from 1,000 unpacked give 0.4; smaller means tighter packing.
  state.counters["ratio"] = static_cast<double>(c.packed_bytes) / c.unpacked_bytes;
}

void BM_Encode(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (c.files.empty()) {
    state.SkipWithError("the Free Pascal sources (/usr/share/fpcsrc) are not installed");
    return;
  }
  // One set of work buffers serves every file, which keeps its allocation out of the timing.
  kelp::EncoderBuffers buffers;
  buffers.Allocate();
  Bytes out;
  out.reserve(1 << 17);
  for (auto _ : state) {
    for (const Bytes& f : c.files) {
      // clear() keeps the capacity, so later files reuse the storage reserved above.
      out.clear();
      kelp::MemoryByteReader reader(f);
      kelp::VectorByteWriter writer(out);
      benchmark::DoNotOptimize(kelp::EncodeData(reader, writer, buffers));
    }
  }
  SetCounters(state, c);
}

void BM_Decode(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (c.files.empty()) {
    state.SkipWithError("the Free Pascal sources (/usr/share/fpcsrc) are not installed");
    return;
  }
  std::vector<std::uint8_t> input(kelp::kInputBufferSize);
  std::vector<std::uint8_t> output(kelp::kOutputBufferSize);
  std::size_t delivered = 0;
  // The sink only adds up lengths, so the timing includes no storing of the decoded blocks.
  kelp::BlockSink sink = [&](const std::uint8_t*, std::uint16_t n) { delivered += n; };
  for (auto _ : state) {
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      kelp::MemoryByteReader reader(c.packed[i]);
      // Reader and channel are made anew for each file, while the input and output buffers are
      // reused.
      kelp::OutputChannel channel{output.data(), 0, &sink};
      benchmark::DoNotOptimize(kelp::DecodeData(static_cast<std::uint32_t>(c.files[i].size()),
                                                reader, input.data(), channel));
    }
  }
  // Using the sum here keeps the compiler from discarding the sink's work.
  benchmark::DoNotOptimize(delivered);
  SetCounters(state, c);
}

// Five repetitions are run and only their aggregates, such as mean and median, are printed.
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
