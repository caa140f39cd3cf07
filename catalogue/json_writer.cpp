/*
 * Builds JSON text by appending. Values, keys and opening brackets pass through BeforeValue, which
 * decides on comma and line break from a stack with one flag per open container; the closing calls
 * pop that stack, so an End needs its Begin.
 */
#include "catalogue/json_writer.h"

#include <utility>

#include "platform/cp437.h"

namespace kelp {

// In {"a":1,"b":2} the comma comes from Key("b"); a value after its key gets none, because
// after_key_ is set.
void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
  if (pending_break_) out_ += '\n';
  pending_break_ = false;
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  first_.pop_back();
  out_ += '}';
  if (first_.empty()) out_ += '\n';
  // A pending break is dropped here, while EndArray writes it before its bracket.
  pending_break_ = false;
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  first_.pop_back();
  if (pending_break_) out_ += '\n';
  pending_break_ = false;
  out_ += ']';
  if (first_.empty()) out_ += '\n';
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  out_ += Utf8ToJson(name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::HostText(std::string_view utf8) {
  BeforeValue();
  out_ += Utf8ToJson(utf8);
  return *this;
}

JsonWriter& JsonWriter::Cp437Text(std::string_view cp437) {
  BeforeValue();
  out_ += Cp437ToJson(cp437);
  return *this;
}

JsonWriter& JsonWriter::Number(std::uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Break() {
  pending_break_ = true;
  return *this;
}

std::string JsonWriter::Take() {
  // Only the text is handed over; the nesting and flags stay, so writing can go on in the same
  // container.
  return std::exchange(out_, std::string());
}

}  // namespace kelp
