// JSON documents the tools write: objects, arrays and values appended to a
// text, the commas and quotes placed by the writer, never by hand.
//
// Host texts (paths) go in as the UTF-8 they are; the system's own texts in
// code page 437 are converted. Nothing here fails: a misnested call is the
// caller's fault and is caught by the tests of the documents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

class JsonWriter {
 public:
  // Containers. Inside an object every value follows a Key.
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view name);

  // Values.
  JsonWriter& HostText(std::string_view utf8);   // a host path or message, UTF-8
  JsonWriter& Cp437Text(std::string_view cp437);  // a text of the archives
  JsonWriter& Number(std::uint64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // A line break before the next value of the current container, so that a
  // long array holds one element a line.
  JsonWriter& Break();

  // The document written so far; it is written no longer (for writing out
  // in parts). The last closing bracket is followed by a line end.
  std::string Take();

 private:
  void BeforeValue();
  std::string out_;
  std::vector<bool> first_;  // per open container: no element yet
  bool after_key_ = false;
  bool pending_break_ = false;
};

}  // namespace kelp
