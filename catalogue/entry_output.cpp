#include "catalogue/entry_output.h"

#include <optional>
#include <string>

#include "catalogue/entry_text.h"

namespace kelp {

void WriteEntryTexts(WorkerPool& pool, std::span<const ArchiveEntry> entries, bool as_text,
                     const std::function<void(std::span<const std::uint8_t>)>& write,
                     const std::function<bool(std::size_t index, StatusCode status)>& after) {
  const auto put = [&write](const std::string& utf8) {
    if (!utf8.empty())
      write({reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()});
  };
  // An entry's bytes, or its terminal text, as they are read.
  const auto print = [&](EntryText& t) {
    TerminalTextStream terminal;
    const StatusCode status = t.Read([&](std::span<const std::uint8_t> b) {
      if (!as_text) {
        if (!b.empty()) write(b);
        return;
      }
      put(terminal.Feed(b));
    });
    if (as_text) put(terminal.End());
    return status;
  };
  ReadEntriesInOrder<std::optional<DecodedEntry>>(
      pool, entries,
      [&](const ArchiveEntry&, EntryText& t) -> std::optional<DecodedEntry> {
        DecodedEntry d;
        if (t.streamed()) {
          d.status = print(t);
          d.bytes.clear();
          return d;  // written already
        }
        d.status = t.Read([&d](std::span<const std::uint8_t> b) { d.bytes.assign(b.begin(), b.end()); });
        return d;
      },
      [&](std::size_t i, std::optional<DecodedEntry>& d) {
        // A held text is written here, in entry order; a streamed one was written as it was read.
        EntryText held(&*d);
        const StatusCode status = d->bytes.empty() ? d->status : print(held);
        return after(i, status);
      });
}

}  // namespace kelp
