// Packing of added files ahead of the merge, on worker threads.
//
// Each file is packed on its own (the encoder starts afresh for every file),
// so files can be packed on any thread; the merge takes the results in its
// own order and writes them as it would have written its own packing. The
// caller's thread opens the files and obtains the work buffers (the host
// layer and the heap accounting serve one thread); a worker only reads the
// file it is given and packs it into memory. At most `window` files are open
// or held packed at once, so memory stays bounded by the largest files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/byte_stream.h"
#include "archive/encoder.h"
#include "archive/snippet_key.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"

namespace kelp {

// Reads a source file for the encoder and keeps the collection's key
// (CRC-32) and the count of the very bytes it hands over.
class SourceReader : public ByteReader {
 public:
  explicit SourceReader(dos::File& file) : file_(file) {}
  StatusCode Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) override {
    StatusCode e = file_.Read(buffer, count, got);
    key_ = SnippetKeyUpdate(key_, buffer, *got);
    total_ += *got;
    return e;
  }
  bool AtEnd() override { return false; }
  std::uint32_t key() const { return key_; }
  std::uint64_t total() const { return total_; }

 private:
  dos::File& file_;
  std::uint32_t key_ = kSnippetKeyStart;
  std::uint64_t total_ = 0;
};

// One file as packed ahead.
struct PackedFile {
  StatusCode open_status = kOk;          // of opening the file and taking its facts
  dos::File source;                      // open; the packer read it to its end
  dos::FileFacts before;                 // its facts when opened
  EncodeResult result;                   // of packing it (nothing packed when empty or too large)
  std::uint32_t key = kSnippetKeyStart;  // of the bytes packed
  std::uint64_t total = 0;               // number of bytes packed
  std::vector<std::uint8_t> packed;
};

class PackAhead {
 public:
  // Packs the files, in the order Next gives them out, on up to jobs worker
  // threads (fewer when work buffers are refused; see Started).
  PackAhead(std::vector<PathText> files, unsigned jobs, unsigned window);
  // Stops the workers; whatever is still held is dropped.
  ~PackAhead();
  PackAhead(const PackAhead&) = delete;
  PackAhead& operator=(const PackAhead&) = delete;

  // False when not one worker could have its buffers: nothing is packed.
  bool Started() const { return !workers_.empty(); }
  // The next file in order once it is packed (the one given out before is
  // dropped); nullptr when every file has been given out.
  PackedFile* Next();

 private:
  struct Slot {
    PackedFile file;
    bool done = false;
  };
  void Submit(std::size_t index);
  void Work(EncoderBuffers* buffers);

  std::vector<PathText> files_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::unique_ptr<EncoderBuffers>> buffers_;
  std::vector<std::thread> workers_;
  std::size_t window_;
  std::size_t submitted_ = 0;
  std::size_t next_ = 0;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<Slot*> queue_;
  bool stopping_ = false;
};

}  // namespace kelp
