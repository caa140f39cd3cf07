// Packing of sources ahead of the merge that writes them, on worker threads.
//
// Each source is packed on its own (the encoder starts afresh for every
// one), so sources can be packed on any thread; the merge takes the results
// in its own order and writes them as it would have written its own packing.
// The caller's thread readies each source (opens a file, reads bytes: the
// host layer and the heap accounting serve one thread) and obtains the work
// buffers; a worker only reads what it was given and packs it into memory.
// At most `window` sources are readied or held packed at once, so memory
// stays bounded by the largest ones. Failures are the job's own: a source
// that cannot be readied is not packed, and a packing keeps the encoder's
// status for the merge to meet where it would have met it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "archive/byte_stream.h"
#include "archive/encoder.h"
#include "archive/snippet_key.h"
#include "common/status.h"
#include "common/text.h"
#include "common/worker_pool.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"

namespace kelp {

// Reads a source for the encoder and keeps the collection's key (CRC-32)
// and the count of the very bytes it hands over.
class SourceReader : public ByteReader {
 public:
  explicit SourceReader(dos::File& file) : file_(&file) {}
  explicit SourceReader(std::span<const std::uint8_t> bytes) : memory_(bytes) {}
  StatusCode Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) override {
    StatusCode e =
        file_ != nullptr ? file_->Read(buffer, count, got) : memory_.Read(buffer, count, got);
    key_ = SnippetKeyUpdate(key_, buffer, *got);
    total_ += *got;
    return e;
  }
  bool AtEnd() override { return false; }
  std::uint32_t key() const { return key_; }
  std::uint64_t total() const { return total_; }

 private:
  dos::File* file_ = nullptr;
  MemoryByteReader memory_{{}};
  std::uint32_t key_ = kSnippetKeyStart;
  std::uint64_t total_ = 0;
};

// A source's bytes as packed.
struct PackedBytes {
  EncodeResult result;                   // of packing it
  std::uint32_t key = kSnippetKeyStart;  // of the bytes packed
  std::uint64_t total = 0;               // number of bytes packed
  std::vector<std::uint8_t> packed;

  // Packs everything reader gives into packed.
  void PackFrom(SourceReader& reader, EncoderBuffers& buffers, std::size_t expected_size);
};

// The sources readied or held packed at once for jobs threads: eight a
// thread, so that sources of unequal sizes keep every worker busy, and never
// more than 128.
unsigned PackWindow(unsigned jobs);

// One source to pack ahead.
class PackJob : public PackedBytes {
 public:
  virtual ~PackJob() = default;
  // On the caller's thread, in order, when the job is taken up: readies the
  // source; false when there is nothing to pack.
  virtual bool Ready() = 0;
  // On a worker: packs the source (PackFrom).
  virtual void Pack(EncoderBuffers& buffers) = 0;
};

// One file to add, as packed ahead.
class PackedFile : public PackJob {
 public:
  explicit PackedFile(PathText name) : name_(std::move(name)) {}
  bool Ready() override;
  void Pack(EncoderBuffers& buffers) override;

  StatusCode open_status = kOk;  // of opening the file and taking its facts
  dos::File source;              // open; the packer read it to its end
  dos::FileFacts before;         // its facts when opened
                                 // result: nothing packed when the file is empty or too large.

 private:
  PathText name_;
};

// The threads and the order; the jobs as PackJob. The packing runs as
// tasks of a worker pool whose results come back in order (OrderedResults);
// each task packs with one of the work buffers the queue obtained.
class PackAheadQueue {
 public:
  // Packs the jobs, in the order Next gives them out, on up to jobs worker
  // threads (fewer when work buffers are refused or threads cannot start;
  // see Started).
  PackAheadQueue(std::vector<std::unique_ptr<PackJob>> work, unsigned jobs, unsigned window);
  // Waits for the packing under way; whatever is still held is dropped.
  ~PackAheadQueue();
  PackAheadQueue(const PackAheadQueue&) = delete;
  PackAheadQueue& operator=(const PackAheadQueue&) = delete;

  // False when not one worker could have its buffers: nothing is packed.
  bool Started() const { return pool_ != nullptr; }
  // The next job in order once it is packed or found to have nothing to
  // pack (the one given out before is dropped); nullptr when every job has
  // been given out. A job no worker has taken up yet is packed on the
  // caller's thread instead of waited for.
  PackJob* Next();
  // Gives out the next job without waiting for it: it is not packed, or
  // what its worker packs is dropped. No job is taken up for it.
  void Skip();

 private:
  // What a job's task and the caller's thread share.
  struct TaskState {
    std::atomic<bool> claimed{false};   // whoever sets it first packs the job (or drops it)
    std::atomic<bool> dropped{false};   // given out while packed: keep nothing
    std::atomic<bool> finished{false};  // the task no longer touches the job
  };
  // A job readied and not yet given out (the caller's thread alone).
  struct Held {
    std::unique_ptr<PackJob> job;
    std::shared_ptr<TaskState> state;  // none when there was nothing to pack
  };
  void Submit(std::size_t index);
  void Refill();
  void DropGivenOut();
  void Pack(PackJob& job, TaskState& state);
  EncoderBuffers* TakeBuffers();
  void GiveBack(EncoderBuffers* buffers);

  std::vector<std::unique_ptr<PackJob>> work_;
  std::vector<std::unique_ptr<EncoderBuffers>> buffers_;  // a worker's each, and the caller's
  std::size_t window_;
  std::size_t submitted_ = 0;
  std::size_t next_ = 0;
  std::deque<Held> held_;               // jobs next_ to submitted_ - 1
  std::unique_ptr<PackJob> given_out_;  // the job Next gave out last
  std::vector<Held> dropped_;           // given out while a worker packed them
  std::mutex buffers_mutex_;
  std::condition_variable buffer_free_;
  std::vector<EncoderBuffers*> free_buffers_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<OrderedResults<bool>> results_;
};

// PackAheadQueue with the jobs' own type.
template <class Job>
class PackAhead : public PackAheadQueue {
 public:
  PackAhead(std::vector<std::unique_ptr<Job>> work, unsigned jobs, unsigned window)
      : PackAheadQueue(AsJobs(std::move(work)), jobs, window) {}
  Job* Next() { return static_cast<Job*>(PackAheadQueue::Next()); }

 private:
  static std::vector<std::unique_ptr<PackJob>> AsJobs(std::vector<std::unique_ptr<Job>> work) {
    return {std::make_move_iterator(work.begin()), std::make_move_iterator(work.end())};
  }
};

}  // namespace kelp
