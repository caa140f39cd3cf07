#include "archive/pack_ahead.h"

#include <algorithm>

namespace kelp {

void PackedBytes::PackFrom(SourceReader& reader, EncoderBuffers& buffers,
                           std::size_t expected_size) {
  // Only a starting capacity: a 10,000-byte source reserves 5,064 bytes.
  packed.reserve(expected_size / 2 + 64);
  VectorByteWriter writer(packed);
  result = EncodeData(reader, writer, buffers);
  key = reader.key();
  total = reader.total();
}

// Zero jobs count as one: 0 gives 8, 4 gives 32, and 16 reaches the cap of 128.
unsigned PackWindow(unsigned jobs) {
  return std::min(8 * std::max(1u, jobs), 128u);
}

bool PackedFile::Ready() {
  open_status = source.Open(name_, dos::OpenMode::kRead);
  if (open_status == kOk) open_status = dos::FactsOf(source, &before);
  // An empty or oversized file returns false with open_status still kOk, which tells it apart from
  // a failed open.
  return open_status == kOk && before.size > 0 && before.size <= 0xFFFFFFFFull;
}

void PackedFile::Pack(EncoderBuffers& buffers) {
  SourceReader reader(source);
  PackFrom(reader, buffers, static_cast<std::size_t>(before.size));
}

PackAheadQueue::PackAheadQueue(std::vector<std::unique_ptr<PackJob>> work, unsigned jobs,
                               unsigned window)
    : work_(std::move(work)), window_(std::max(1u, window)) {
  for (unsigned i = 0; i < jobs; ++i) {
    auto buffers = std::make_unique<EncoderBuffers>();
    if (!buffers->Allocate()) break;
    buffers_.push_back(std::move(buffers));
  }
  if (buffers_.empty()) return;
  const auto workers = static_cast<unsigned>(buffers_.size());
  // The caller's own buffers, for the jobs it packs while it waits; without
  // them it packs only once a worker's are free.
  auto own = std::make_unique<EncoderBuffers>();
  if (own->Allocate()) buffers_.push_back(std::move(own));
  for (auto& b : buffers_) free_buffers_.push_back(b.get());
  pool_ = std::make_unique<WorkerPool>(workers);
  results_ = std::make_unique<OrderedResults<bool>>(*pool_);
}

PackAheadQueue::~PackAheadQueue() {
  // Jobs no worker has taken up are not packed now; the tasks refer to the
  // jobs and the buffers, so those under way end first.
  for (Held& h : held_)
    if (h.state != nullptr) h.state->claimed = true;
  results_.reset();
  pool_.reset();
}

EncoderBuffers* PackAheadQueue::TakeBuffers() {
  std::unique_lock<std::mutex> lock(buffers_mutex_);
  buffer_free_.wait(lock, [this] { return !free_buffers_.empty(); });
  EncoderBuffers* buffers = free_buffers_.back();
  free_buffers_.pop_back();
  return buffers;
}

void PackAheadQueue::GiveBack(EncoderBuffers* buffers) {
  {
    std::lock_guard<std::mutex> lock(buffers_mutex_);
    free_buffers_.push_back(buffers);
  }
  buffer_free_.notify_one();
}

void PackAheadQueue::Pack(PackJob& job, TaskState& state) {
  // A job the caller took up, packed or dropped itself is not touched.
  if (!state.claimed.exchange(true)) {
    EncoderBuffers* buffers = TakeBuffers();
    job.Pack(*buffers);
    GiveBack(buffers);
    // Given out while it was packed: nobody takes the bytes.
    if (state.dropped) std::vector<std::uint8_t>().swap(job.packed);
  }
  state.finished.store(true, std::memory_order_release);
}

void PackAheadQueue::Submit(std::size_t index) {
  Held held{std::move(work_[index]), nullptr};
  if (held.job->Ready()) {
    held.state = std::make_shared<TaskState>();
    results_->Submit([this, job = held.job.get(), state = held.state] {
      Pack(*job, *state);
      return true;
    });
  }
  held_.push_back(std::move(held));
}

// With next_ at 5 and window_ at 8, jobs up to index 12 are submitted.
void PackAheadQueue::Refill() {
  while (submitted_ < work_.size() && submitted_ < next_ + window_) Submit(submitted_++);
}

void PackAheadQueue::DropGivenOut() {
  // Jobs dropped while being packed go on the caller's thread once packed.
  std::erase_if(dropped_, [](const Held& h) {
    return h.state->finished.load(std::memory_order_acquire);
  });
  given_out_.reset();
}

PackJob* PackAheadQueue::Next() {
  DropGivenOut();
  if (next_ >= work_.size() || !Started()) return nullptr;
  Refill();
  Held held = std::move(held_.front());
  held_.pop_front();
  if (held.state != nullptr) {
    if (!held.state->claimed.exchange(true)) {
      // No worker has taken it up: packed here rather than waited for.
      EncoderBuffers* buffers = TakeBuffers();
      held.job->Pack(*buffers);
      GiveBack(buffers);
      results_->Drop();
    } else {
      // Its worker packs it: the caller waits for it and for nothing else.
      results_->TakeWaiting();
    }
  }
  ++next_;
  given_out_ = std::move(held.job);
  return given_out_.get();
}

void PackAheadQueue::Skip() {
  DropGivenOut();
  if (next_ >= work_.size() || !Started()) return;
  ++next_;
  // A job not yet taken up is never readied, nor are those behind it until
  // one is waited for.
  if (held_.empty()) {
    ++submitted_;
    return;
  }
  Held held = std::move(held_.front());
  held_.pop_front();
  if (held.state == nullptr) return;
  results_->Drop();
  held.state->dropped = true;
  // Taken up by a worker: the job stays until its task lets it go.
  if (held.state->claimed.exchange(true) &&
      !held.state->finished.load(std::memory_order_acquire))
    dropped_.push_back(std::move(held));
}

}  // namespace kelp
