// A text of 0 to Capacity single-byte characters (code page 437) that carries its
// length. Every store cuts at the capacity, as the stored formats expect; nothing
// here assumes a terminating NUL, so a NUL byte is an ordinary character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

template <std::size_t Capacity>
class ShortString {
  static_assert(Capacity >= 1 && Capacity <= 255, "a short string holds at most 255 bytes");

 public:
  static constexpr std::size_t kCapacity = Capacity;

  ShortString() = default;
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: cut-on-store conversion

  ShortString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  void Assign(std::string_view text) {
    length_ = 0;
    Append(text);
  }
  void Append(std::string_view text) {
    std::size_t room = Capacity - length_;
    std::size_t n = text.size() < room ? text.size() : room;
    text.copy(chars_.data() + length_, n);
    length_ = static_cast<std::uint8_t>(length_ + n);
  }
  void Append(char c) {
    if (length_ < Capacity) chars_[length_++] = c;
  }
  void Clear() { length_ = 0; }
  // Keeps the first n characters (no change when n is not below the length).
  void Truncate(std::size_t n) {
    if (n < length_) length_ = static_cast<std::uint8_t>(n);
  }
  // Removes count characters starting at index pos (0-based), as far as there are.
  void Erase(std::size_t pos, std::size_t count = 1) {
    if (pos >= length_) return;
    if (count > length_ - pos) count = length_ - pos;
    for (std::size_t i = pos + count; i < length_; ++i) chars_[i - count] = chars_[i];
    length_ = static_cast<std::uint8_t>(length_ - count);
  }
  void EraseFront(std::size_t count) { Erase(0, count); }

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  char& operator[](std::size_t i) { return chars_[i]; }
  char operator[](std::size_t i) const { return chars_[i]; }
  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }
  char* begin() { return chars_.data(); }
  char* end() { return chars_.data() + length_; }
  const char* begin() const { return chars_.data(); }
  const char* end() const { return chars_.data() + length_; }

  std::string_view view() const { return {chars_.data(), length_}; }
  operator std::string_view() const { return view(); }  // NOLINT: read as a view anywhere
  std::string str() const { return std::string(view()); }

  bool StartsWith(std::string_view prefix) const { return view().starts_with(prefix); }
  bool Contains(std::string_view part) const { return view().find(part) != std::string_view::npos; }

  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

 private:
  std::uint8_t length_ = 0;
  std::array<char, Capacity> chars_{};
};

using String255 = ShortString<255>;

}  // namespace common
