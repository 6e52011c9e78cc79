#include "definition/name_pattern.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorel {
namespace {

// One character of a name or pattern, folded for comparison: ASCII letters
// lower-cased, "/" taken for "\". Bytes that begin no valid UTF-8 sequence
// are characters of their own, kept apart from every code point.
constexpr uint32_t kStrayByte = 0x110000;

uint32_t Fold(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == '/') return '\\';
  return c;
}

// The characters of text, each with the folded value.
std::vector<uint32_t> Characters(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    uint32_t c = 0;
    if (b < 0x80) {
      length = 1;
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      c = b & 0x07u;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = c << 6 | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are stray bytes too.
    if (valid && ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                  (length == 4 && (c < 0x10000 || c > 0x10FFFF)))) {
      valid = false;
    }
    if (!valid) {
      out.push_back(kStrayByte + b);
      ++i;
      continue;
    }
    out.push_back(Fold(c));
    i += length;
  }
  return out;
}

// Whether the set starting at pattern[at] (just past its "[") holds c; end
// receives the position past its "]". False with end = npos when the set
// has no "]", so the "[" stands for itself.
bool InSet(const std::vector<uint32_t>& pattern, size_t at, uint32_t c, size_t& end) {
  size_t i = at;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    const uint32_t low = pattern[i];
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      const uint32_t high = pattern[i + 2];
      if (low <= c && c <= high) found = true;
      i += 3;
    } else {
      if (low == c) found = true;
      ++i;
    }
  }
  if (i >= pattern.size()) {
    end = std::string_view::npos;
    return false;
  }
  end = i + 1;
  return found != negated;
}

}  // namespace

bool SameRecordedName(std::string_view a, std::string_view b) {
  return Characters(a) == Characters(b);
}

std::string RecordedNameKey(std::string_view name) {
  const std::vector<uint32_t> characters = Characters(name);
  std::string key(characters.size() * sizeof(uint32_t), '\0');
  if (!characters.empty()) std::memcpy(key.data(), characters.data(), key.size());
  return key;
}

bool MatchesNamePattern(std::string_view pattern_text, std::string_view name_text) {
  const std::vector<uint32_t> pattern = Characters(pattern_text);
  const std::vector<uint32_t> name = Characters(name_text);
  // The usual glob walk: on a mismatch, go back to the last "*" and let it
  // take one character more. Each "*" only ever moves forward, so the walk
  // is quadratic at worst, never exponential.
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const uint32_t c = pattern[p];
      if (c == '*') {
        star = ++p;
        star_n = n;
        continue;
      }
      if (c == '?') {
        ++p;
        ++n;
        continue;
      }
      if (c == '[') {
        size_t end = 0;
        const bool in = InSet(pattern, p + 1, name[n], end);
        if (end != std::string_view::npos) {
          if (in) {
            p = end;
            ++n;
            continue;
          }
        } else if (name[n] == '[') {
          ++p;
          ++n;
          continue;
        }
      } else if (c == name[n]) {
        ++p;
        ++n;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star;
    n = ++star_n;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vorel
