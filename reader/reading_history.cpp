/*
 * Keeps the list of opened snippets in memory and turns it into a text file and back. Each item is
 * one line of four fields, which HistoryLine builds and ParseHistoryLine takes apart. The order of
 * the lines is the order of the list, so Remember putting an item in front is what keeps the
 * newest first across WriteHistory and ReadHistory.
 */
#include "reader/reading_history.h"

#include <algorithm>

#include "common/strings.h"
#include "platform/dos_files.h"
#include "services/paths.h"

namespace kelp {

std::string HistoryLine(const HistoryItem& item) {
  // Fields apart by TAB, which no DOS path, name or subject of the list holds.
  Text subject = item.subject;
  std::string s(subject.view());
  std::replace(s.begin(), s.end(), '\t', ' ');
  return std::string(item.archive.view()) + "\t" + std::string(item.name.view()) + "\t" +
         std::string(HexText(item.key, 8).view()) + "\t" + s;
}

bool ParseHistoryLine(std::string_view line, HistoryItem* item) {
  std::vector<std::string_view> f;
  std::size_t start = 0;
  // Three tabs end the first three fields, and all that follows is the subject, which may be
  // empty.
  for (int i = 0; i < 3; ++i) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) return false;
    f.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  f.push_back(line.substr(start));
  // A path or name longer than kMaxPath is refused here, so it is never handed to PathText.
  if (f[0].empty() || f[0].size() > kMaxPath || f[1].empty() || f[1].size() > kMaxPath ||
      f[2].size() != 8)
    return false;
  std::uint32_t key = 0;
  // Exactly eight digits fit 32 bits, so the key cannot overflow. "0000001F" gives 1 * 16 + 15 =
  // 31; small letters are refused.
  for (char c : f[2]) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return false;
    }
    key = key * 16 + static_cast<std::uint32_t>(v);
  }
  // The item is filled only after every check has passed, so a refused line leaves it as it was.
  item->archive = PathText(f[0]);
  item->name = PathText(f[1]);
  item->key = key;
  item->subject = Text(f[3]);
  return true;
}

std::vector<HistoryItem> ReadHistory(const PathText& path) {
  std::vector<HistoryItem> items;
  dos::File f;
  if (f.Open(path, dos::OpenMode::kRead) != kOk) return items;
  std::string data;
  char buf[4096];
  std::uint32_t got = 0;
  // The file is a few lines; anything far beyond is no history of ours.
  while (f.Read(buf, sizeof buf, &got) == kOk && got > 0 && data.size() < 64 * 1024)
    data.append(buf, got);
  std::size_t start = 0;
  // Lines that do not parse are skipped and do not count towards kHistoryLength. Of equal items
  // the first, and so the newest, stays.
  while (start < data.size() && items.size() < kHistoryLength) {
    std::size_t end = data.find('\n', start);
    // A last line without a line end still counts; start then moves past the data and ends the
    // loop.
    if (end == std::string::npos) end = data.size();
    std::string_view line(data.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    HistoryItem item;
    if (ParseHistoryLine(line, &item) && std::find(items.begin(), items.end(), item) == items.end())
      items.push_back(item);
    start = end + 1;
  }
  return items;
}

bool WriteHistory(const PathText& path, const std::vector<HistoryItem>& items) {
  std::string data;
  for (const HistoryItem& item : items) data += HistoryLine(item) + "\r\n";
  const PathText temp = JoinPath(DirPartOf(path.view()).view(), "READER.$$$");
  dos::File f;
  // A temporary file left by an interrupted run would make CreateNew fail.
  dos::DeleteFile(temp);
  if (f.CreateNew(temp) != kOk) return false;
  const bool written = f.WriteExact(data.data(), static_cast<std::uint32_t>(data.size())) == kOk;
  f.Close();
  // The old history stays in place until the whole new text is written and its file closed. On
  // failure the temporary file is removed.
  if (!written || dos::ReplaceFile(temp, path) != kOk) {
    dos::DeleteFile(temp);
    return false;
  }
  return true;
}

void Remember(std::vector<HistoryItem>& items, const HistoryItem& item) {
  // The subject is not compared, so a snippet whose subject has changed replaces its earlier line.
  // The item must not be an element of items itself, because the removal shifts the elements.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const HistoryItem& h) {
                               return h.archive == item.archive && h.name == item.name &&
                                      h.key == item.key;
                             }),
              items.end());
  items.insert(items.begin(), item);
  // With 20 items kept, a new 21st pushes out the last, which is the oldest.
  if (items.size() > kHistoryLength) items.resize(kHistoryLength);
}

}  // namespace kelp
