// Length-limited code page 437 texts.
//
// Every text of the system is a string of 8-bit code page 437 characters
// with a fixed capacity: 255 for ordinary texts, 79 for a text that names a
// file or directory. Storing a longer text cuts it to the capacity, so a
// limit can never be exceeded by accident.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kelp {

inline constexpr std::size_t kMaxText = 255;  // capacity of an ordinary text
inline constexpr std::size_t kMaxPath = 79;   // capacity of a file or directory name

template <std::size_t Cap>
class BoundedText {
 public:
  static constexpr std::size_t kCapacity = Cap;
  static constexpr std::size_t npos = std::string_view::npos;

  BoundedText() = default;
  BoundedText(std::string_view s) : s_(s.substr(0, Cap)) {}
  BoundedText(const char* s) : BoundedText(std::string_view(s)) {}
  BoundedText(const std::string& s) : BoundedText(std::string_view(s)) {}
  BoundedText(std::size_t count, char ch) : s_(count < Cap ? count : Cap, ch) {}
  template <std::size_t M>
  BoundedText(const BoundedText<M>& other) : BoundedText(other.view()) {}

  std::size_t size() const { return s_.size(); }
  std::size_t length() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  bool full() const { return s_.size() == Cap; }

  char operator[](std::size_t i) const { return s_[i]; }
  char& operator[](std::size_t i) { return s_[i]; }
  // Character as an unsigned code 0..255.
  std::uint8_t code(std::size_t i) const { return static_cast<std::uint8_t>(s_[i]); }
  char front() const { return s_.front(); }
  char back() const { return s_.back(); }
  const char* data() const { return s_.data(); }
  const char* c_str() const { return s_.c_str(); }
  auto begin() const { return s_.begin(); }
  auto end() const { return s_.end(); }
  auto begin() { return s_.begin(); }
  auto end() { return s_.end(); }

  std::string_view view() const { return s_; }
  operator std::string_view() const { return s_; }
  const std::string& str() const { return s_; }

  BoundedText& operator+=(std::string_view s) {
    s_.append(s.substr(0, Cap - s_.size()));
    return *this;
  }
  BoundedText& operator+=(char c) {
    if (s_.size() < Cap) s_.push_back(c);
    return *this;
  }
  void push_back(char c) { *this += c; }
  void pop_back() { s_.pop_back(); }
  void clear() { s_.clear(); }
  void resize(std::size_t n, char c = ' ') { s_.resize(n < Cap ? n : Cap, c); }
  // Removes up to n characters from pos (Pascal Delete).
  void erase(std::size_t pos, std::size_t n = npos) {
    if (pos < s_.size()) s_.erase(pos, n);
  }
  // Inserts s before pos; characters pushed beyond the capacity are lost (Pascal Insert).
  void insert(std::size_t pos, std::string_view s) {
    if (pos > s_.size()) pos = s_.size();
    std::string joined;
    joined.reserve(s_.size() + s.size());
    joined.append(s_, 0, pos).append(s).append(s_, pos);
    if (joined.size() > Cap) joined.resize(Cap);
    s_ = std::move(joined);
  }

  std::size_t find(std::string_view s, std::size_t pos = 0) const { return view().find(s, pos); }
  std::size_t find(char c, std::size_t pos = 0) const { return view().find(c, pos); }
  std::size_t rfind(char c, std::size_t pos = npos) const { return view().rfind(c, pos); }
  bool contains(std::string_view s) const { return view().find(s) != npos; }
  bool contains(char c) const { return view().find(c) != npos; }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }
  bool ends_with(char c) const { return view().ends_with(c); }
  BoundedText substr(std::size_t pos, std::size_t n = npos) const {
    return pos >= s_.size() ? BoundedText() : BoundedText(view().substr(pos, n));
  }

 private:
  std::string s_;
};

using Text = BoundedText<kMaxText>;      // an ordinary text, at most 255 characters
using PathText = BoundedText<kMaxPath>;  // a file or directory name, at most 79 characters

// Byte-order comparison (code page 437 codes as unsigned bytes).
template <std::size_t A, std::size_t B>
bool operator==(const BoundedText<A>& a, const BoundedText<B>& b) {
  return a.view() == b.view();
}
template <std::size_t A>
bool operator==(const BoundedText<A>& a, std::string_view b) {
  return a.view() == b;
}
template <std::size_t A, std::size_t B>
std::strong_ordering operator<=>(const BoundedText<A>& a, const BoundedText<B>& b) {
  return a.view() <=> b.view();
}
template <std::size_t A>
std::strong_ordering operator<=>(const BoundedText<A>& a, std::string_view b) {
  return a.view() <=> b;
}

// Concatenation gives an ordinary text, cut to 255 characters like any text.
template <std::size_t A, std::size_t B>
Text operator+(const BoundedText<A>& a, const BoundedText<B>& b) {
  Text t(a);
  t += b.view();
  return t;
}
template <std::size_t A>
Text operator+(const BoundedText<A>& a, std::string_view b) {
  Text t(a);
  t += b;
  return t;
}
template <std::size_t B>
Text operator+(std::string_view a, const BoundedText<B>& b) {
  Text t(a);
  t += b.view();
  return t;
}
template <std::size_t A>
Text operator+(const BoundedText<A>& a, const char* b) {
  return a + std::string_view(b);
}
template <std::size_t B>
Text operator+(const char* a, const BoundedText<B>& b) {
  return std::string_view(a) + b;
}
template <std::size_t A>
Text operator+(const BoundedText<A>& a, char c) {
  Text t(a);
  t += c;
  return t;
}
template <std::size_t B>
Text operator+(char c, const BoundedText<B>& b) {
  Text t(std::string_view(&c, 1));
  t += b.view();
  return t;
}

}  // namespace kelp
