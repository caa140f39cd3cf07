#include "archive/pack_ahead.h"

#include <algorithm>

namespace kelp {

PackAhead::PackAhead(std::vector<PathText> files, unsigned jobs, unsigned window)
    : files_(std::move(files)), window_(std::max(1u, window)) {
  slots_.resize(files_.size());
  for (unsigned i = 0; i < jobs; ++i) {
    auto buffers = std::make_unique<EncoderBuffers>();
    if (!buffers->Allocate()) break;
    buffers_.push_back(std::move(buffers));
  }
  for (auto& b : buffers_) workers_.emplace_back(&PackAhead::Work, this, b.get());
}

PackAhead::~PackAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void PackAhead::Submit(std::size_t index) {
  auto slot = std::make_unique<Slot>();
  PackedFile& f = slot->file;
  f.open_status = f.source.Open(files_[index], dos::OpenMode::kRead);
  if (f.open_status == kOk) f.open_status = dos::FactsOf(f.source, &f.before);
  Slot* s = slot.get();
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[index] = std::move(slot);
  if (f.open_status != kOk || f.before.size == 0 || f.before.size > 0xFFFFFFFFull) {
    s->done = true;  // nothing to pack
    return;
  }
  queue_.push_back(s);
  work_ready_.notify_one();
}

PackedFile* PackAhead::Next() {
  if (next_ > 0) slots_[next_ - 1].reset();
  if (next_ >= files_.size() || !Started()) return nullptr;
  while (submitted_ < files_.size() && submitted_ < next_ + window_) Submit(submitted_++);
  std::unique_lock<std::mutex> lock(mutex_);
  Slot* slot = slots_[next_].get();
  work_done_.wait(lock, [slot] { return slot->done; });
  ++next_;
  return &slot->file;
}

void PackAhead::Work(EncoderBuffers* buffers) {
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      slot = queue_.front();
      queue_.pop_front();
    }
    PackedFile& f = slot->file;
    f.packed.reserve(f.before.size / 2 + 64);
    SourceReader reader(f.source);
    VectorByteWriter writer(f.packed);
    f.result = EncodeData(reader, writer, *buffers);
    f.key = reader.key();
    f.total = reader.total();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot->done = true;
    }
    work_done_.notify_all();
  }
}

}  // namespace kelp
