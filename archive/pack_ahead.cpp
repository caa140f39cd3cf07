#include "archive/pack_ahead.h"

#include <algorithm>
#include <system_error>

namespace kelp {

void PackedBytes::PackFrom(SourceReader& reader, EncoderBuffers& buffers,
                           std::size_t expected_size) {
  packed.reserve(expected_size / 2 + 64);
  VectorByteWriter writer(packed);
  result = EncodeData(reader, writer, buffers);
  key = reader.key();
  total = reader.total();
}

unsigned PackWindow(unsigned jobs) {
  return std::min(8 * std::max(1u, jobs), 128u);
}

bool PackedFile::Ready() {
  open_status = source.Open(name_, dos::OpenMode::kRead);
  if (open_status == kOk) open_status = dos::FactsOf(source, &before);
  return open_status == kOk && before.size > 0 && before.size <= 0xFFFFFFFFull;
}

void PackedFile::Pack(EncoderBuffers& buffers) {
  SourceReader reader(source);
  PackFrom(reader, buffers, static_cast<std::size_t>(before.size));
}

PackAheadQueue::PackAheadQueue(std::vector<std::unique_ptr<PackJob>> work, unsigned jobs,
                               unsigned window)
    : work_(std::move(work)), window_(std::max(1u, window)) {
  slots_.resize(work_.size());
  for (unsigned i = 0; i < jobs; ++i) {
    auto buffers = std::make_unique<EncoderBuffers>();
    if (!buffers->Allocate()) break;
    buffers_.push_back(std::move(buffers));
  }
  if (!buffers_.empty()) {
    own_buffers_ = std::make_unique<EncoderBuffers>();
    if (!own_buffers_->Allocate()) own_buffers_.reset();
  }
  // A thread the system cannot start (too little memory, too many tasks)
  // leaves its work to those that started, or to the caller (Started false).
  for (auto& b : buffers_) {
    try {
      workers_.emplace_back(&PackAheadQueue::Work, this, b.get());
    } catch (const std::system_error&) {
      break;
    }
  }
}

PackAheadQueue::~PackAheadQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void PackAheadQueue::Submit(std::size_t index) {
  auto slot = std::make_unique<Slot>();
  slot->job = std::move(work_[index]);
  const bool ready = slot->job->Ready();
  Slot* s = slot.get();
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[index] = std::move(slot);
  if (!ready) {
    s->done = true;  // nothing to pack
    return;
  }
  queue_.push_back(s);
  work_ready_.notify_one();
}

void PackAheadQueue::Refill() {
  while (submitted_ < work_.size() && submitted_ < next_ + window_) Submit(submitted_++);
}

void PackAheadQueue::DropGivenOut() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Jobs dropped while being packed go on the caller's thread once packed.
  std::erase_if(dropped_, [](const std::unique_ptr<Slot>& s) { return s->done; });
  if (next_ == 0) return;
  std::unique_ptr<Slot>& slot = slots_[next_ - 1];
  if (slot == nullptr) return;
  if (!slot->done) {
    auto queued = std::find(queue_.begin(), queue_.end(), slot.get());
    if (queued != queue_.end()) {
      queue_.erase(queued);
    } else {
      slot->dropped = true;  // being packed: its worker lets the bytes go
      dropped_.push_back(std::move(slot));
    }
  }
  slot.reset();
}

PackJob* PackAheadQueue::Next() {
  DropGivenOut();
  if (next_ >= work_.size() || !Started()) return nullptr;
  Refill();
  std::unique_lock<std::mutex> lock(mutex_);
  Slot* slot = slots_[next_].get();
  // A job no worker has taken yet is packed here rather than waited for.
  auto queued = std::find(queue_.begin(), queue_.end(), slot);
  if (queued != queue_.end() && own_buffers_ != nullptr) {
    queue_.erase(queued);
    lock.unlock();
    slot->job->Pack(*own_buffers_);
    lock.lock();
    slot->done = true;
  }
  work_done_.wait(lock, [slot] { return slot->done; });
  ++next_;
  return slot->job.get();
}

void PackAheadQueue::Skip() {
  DropGivenOut();
  if (next_ >= work_.size() || !Started()) return;
  // A job not yet taken up is never readied, nor are those behind it until
  // one is waited for.
  if (submitted_ == next_) ++submitted_;
  ++next_;
}

void PackAheadQueue::Work(EncoderBuffers* buffers) {
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      slot = queue_.front();
      queue_.pop_front();
    }
    slot->job->Pack(*buffers);
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot->dropped) std::vector<std::uint8_t>().swap(slot->job->packed);
    slot->done = true;
    work_done_.notify_all();
  }
}

}  // namespace kelp
