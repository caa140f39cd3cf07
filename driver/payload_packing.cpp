#include "driver/payload_packing.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "archive/archive_add.h"
#include "archive/decoder.h"
#include "archive/pack_ahead.h"
#include "collection/collection_env.h"
#include "common/worker_pool.h"
#include "driver/snippet_merge.h"
#include "driver/text_buffer.h"
#include "driver/update_decision.h"
#include "driver/update_run.h"
#include "driver/update_state.h"
#include "platform/dos_files.h"

namespace kelp {
namespace {

// One payload entry's text, decoded and packed ahead.
class PayloadTextJob : public PackJob {
 public:
  PayloadTextJob(const EntryNode& node, dos::File& payload, std::uint32_t block_size)
      : node_(node), payload_(payload), block_size_(block_size) {}

  // Reads the entry's packed data from the payload, unless the entry is one
  // the merge will pass over by what the run has read so far.
  bool Ready() override {
    const EntryHeader& h = node_.header;
    if (!IsPlainTopicName(h.TopicFile().view())) return false;
    if (const ArchiveLook* look = Update().model.Standing(TopicPath(h.TopicFile().view()), false);
        look != nullptr && HoldsKey(*look, h.EntryKey()))
      return false;
    if (Update().unfit.contains(&node_)) return false;
    method_ = h.MethodChar();
    unpacked_size_ = h.UnpackedSize();
    data_crc_ = h.DataCrc();
    // A text that cannot be installed whole stops the run at its extraction.
    if (unpacked_size_ > block_size_ || h.PackedSize() > 2 * block_size_ + 1024) return false;
    if (method_ != '1' && !(method_ == '0' && h.PackedSize() == unpacked_size_)) return false;
    data_.resize(h.PackedSize());
    return payload_.Seek(static_cast<std::uint32_t>(node_.data_position),
                         dos::SeekOrigin::kStart) == kOk &&
           payload_.ReadExact(data_.data(), h.PackedSize()) == kOk;
  }

  // Decodes the text as its extraction does and packs the bytes its save
  // writes; a text that fails its check is left for its extraction to stop.
  void Pack(EncoderBuffers& buffers) override {
    const StatusCode rc = DecodeCheckedData(method_, data_, unpacked_size_, data_crc_, &text_);
    data_ = {};
    if (rc != kOk || text_.size() != unpacked_size_) return;
    const std::vector<std::uint8_t> saved = TextAsSaved(text_, block_size_);
    SourceReader reader(saved);
    PackFrom(reader, buffers, saved.size());
    packed_ = result.status == kOk;
  }

  bool held() const { return packed_; }
  // The entry's bytes as decoded and checked, once packed.
  const std::vector<std::uint8_t>& text() const { return text_; }

 private:
  const EntryNode& node_;
  dos::File& payload_;  // read on the caller's thread only
  const std::uint32_t block_size_;
  char method_ = 0;
  std::uint32_t unpacked_size_ = 0;
  std::uint16_t data_crc_ = 0;
  std::vector<std::uint8_t> data_;  // packed, as read from the payload
  std::vector<std::uint8_t> text_;
  bool packed_ = false;
};

struct Session {
  unsigned jobs = 1;
  bool started = false;
  dos::File payload;
  std::optional<PackAhead<PayloadTextJob>> ahead;
  std::vector<const EntryNode*> order;  // the entries packed, from the first offered on
  std::size_t at = 0;                   // the next of them to be taken
};

std::unique_ptr<Session>& Current() {
  static std::unique_ptr<Session> session;
  return session;
}

// Starts the workers on the entries from node to the end of the payload list.
void Start(Session& s, const EntryNode& node) {
  s.started = true;
  if (s.payload.Open(Update().payload_file, dos::OpenMode::kRead) != kOk) return;
  std::vector<std::unique_ptr<PayloadTextJob>> jobs;
  for (const EntryNode* n = &node; n != nullptr; n = n->next) {
    s.order.push_back(n);
    jobs.push_back(std::make_unique<PayloadTextJob>(*n, s.payload, TextBlockSize()));
  }
  if (jobs.size() < 2) return;
  const unsigned window = PackWindow(s.jobs);
  s.ahead.emplace(std::move(jobs), std::min(s.jobs, window), window);
  if (!s.ahead->Started()) s.ahead.reset();
}

}  // namespace

void BeginPayloadPacking(unsigned jobs) {
  Current() = std::make_unique<Session>();
  Current()->jobs = jobs != 0 ? jobs : DefaultJobs();
}

const std::vector<std::uint8_t>* OfferPayloadPacking(const EntryNode& node) {
  Session* s = Current().get();
  if (s == nullptr || s->jobs <= 1) return nullptr;
  if (!s->started) Start(*s, node);
  if (!s->ahead) return nullptr;
  while (s->at < s->order.size() && s->order[s->at] != &node) {
    s->ahead->Skip();
    ++s->at;
  }
  if (s->at == s->order.size()) return nullptr;
  ++s->at;
  PayloadTextJob* job = s->ahead->Next();
  if (job == nullptr || !job->held()) return nullptr;
  OfferPackedBytes(std::move(static_cast<PackedBytes&>(*job)));
  return &job->text();
}

void EndPayloadPacking() {
  Current().reset();
}

}  // namespace kelp
