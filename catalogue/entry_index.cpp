/*
 * Renders index rows as a JSON document or as CSV. Both share the key and date formats below and
 * convert the code page 437 fields to UTF-8; JsonWriter places the JSON punctuation, while the CSV
 * side passes each field through CsvField.
 */
#include "catalogue/entry_index.h"

#include <cstdio>

#include "catalogue/json_writer.h"
#include "common/strings.h"
#include "platform/cp437.h"

namespace kelp {

namespace {

std::string Hex(std::uint32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", key);
  return text;
}

// Unpacks the stamp without checking it. Date 0x1E6F holds 15, 3 and 15, which gives 1995-03-15.
// Seconds are stored halved, and a zero stamp gives 1980-00-00 00:00:00.
std::string Date(const EntryHeader& h) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (h.FileDate() >> 9),
                (h.FileDate() >> 5) & 15u, h.FileDate() & 31u, h.FileTime() >> 11,
                (h.FileTime() >> 5) & 63u, (h.FileTime() & 31u) * 2);
  return text;
}

// A field with a comma, quote or line break is quoted and its own quotes doubled: say "hi" becomes
// "say ""hi""".
std::string CsvField(const std::string& utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string out = "\"";
  for (char c : utf8) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

std::string IndexJson(const std::string& directory, const std::vector<IndexRow>& rows) {
  JsonWriter j;
  j.BeginObject().Key("directory").HostText(directory).Key("entries").BeginArray();
  for (const IndexRow& r : rows) {
    const EntryHeader& h = r.header;
    j.Break().BeginObject();
    j.Key("archive").HostText(r.archive).Key("file").HostText(r.file);
    j.Key("name").Cp437Text(h.Name()).Key("topic_file").Cp437Text(h.TopicFile());
    j.Key("subject").Cp437Text(h.Subject()).Key("author").Cp437Text(h.Author());
    j.Key("keywords").Cp437Text(h.Keywords()).Key("entry_key_hex").HostText(Hex(h.EntryKey()));
    j.Key("date").HostText(Date(h)).Key("unpacked_size").Number(h.UnpackedSize());
    j.EndObject();
  }
  // This Break puts the closing bracket on a line of its own, also when there are no rows.
  j.Break().EndArray().EndObject();
  return j.Take();
}

std::string IndexCsv(const std::vector<IndexRow>& rows) {
  std::string out = "archive,file,name,topic_file,subject,author,keywords,entry_key_hex,date,"
                    "unpacked_size\r\n";
  for (const IndexRow& r : rows) {
    const EntryHeader& h = r.header;
    // The order here must match the column names above, as nothing else ties the two together.
    const std::string fields[] = {
        r.archive,
        r.file,
        Cp437ToUtf8(h.Name(), true),
        Cp437ToUtf8(h.TopicFile(), true),
        Cp437ToUtf8(h.Subject(), true),
        Cp437ToUtf8(h.Author(), true),
        Cp437ToUtf8(h.Keywords(), true),
        Hex(h.EntryKey()),
        Date(h),
        std::to_string(h.UnpackedSize()),
    };
    bool first = true;
    for (const std::string& f : fields) {
      if (!first) out += ',';
      out += CsvField(f);
      first = false;
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace kelp
