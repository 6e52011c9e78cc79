/*
 * Byte-level helpers for case, trimming, numbers, paths, run names and terminal output. They are
 * free functions that share no state. Bad input raises no error: StrToIntDef falls back to the
 * caller's default, and EscapeControls, the only one to decode UTF-8, spells out bytes it cannot
 * decode.
 */
#include "common/text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vorel {

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // The explicit range keeps the result independent of the locale and leaves bytes of multi-byte
    // characters alone.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The casts to unsigned matter: where char is signed, bytes from 0x80 up would be negative and be
// trimmed as if they were controls. The view is valid only as long as the text behind s.
std::string_view TrimView(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

int32_t StrToIntDef(std::string_view s, int32_t def) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches empty text, a lone sign and a prefix without digits.
  if (i >= s.size()) return def;
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return def;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checking after each digit keeps the 64-bit value from overflowing, however long the text is.
    if (value > 0xFFFFFFFFull) return def;
  }
  if (base == 10) {
    // Decimal must fit the signed range.
    if (negative) {
      // The negative range reaches one further, to 2147483648; negating in 64 bits avoids overflow
      // there.
      if (value > 0x80000000ull) return def;
      return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > 0x7FFFFFFFull) return def;
    return static_cast<int32_t>(value);
  }
  // Hexadecimal takes all 32 bits, so $FFFFFFFF is -1.
  uint32_t bits = static_cast<uint32_t>(value);
  // Unsigned negation wraps: -$10 becomes 0xFFFFFFF0, which is -16.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

std::string JoinPath(std::string_view folder, std::string_view name, char sep) {
  if (folder.empty() || name.empty()) return std::string(folder);
  // A folder of just "/" becomes empty here and gets its separator back below, so "/" and "x" give
  // "/x".
  if (folder.back() == sep) folder.remove_suffix(1);
  if (!name.empty() && name.front() == sep) name.remove_prefix(1);
  std::string out(folder);
  out += sep;
  out += name;
  return out;
}

std::string RunFolderName(std::string_view prefix) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  // Taken from the same now as the seconds, so both parts describe one moment.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "_%04d%02d%02d_%02d%02d%02d_%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  return std::string(prefix) + buf;
}

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto hex = [&](const char* form, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, form, value);
    out += buf;
  };
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) {
        hex("\\x%02x", b);
      } else {
        out += s[i];
      }
      ++i;
      continue;
    }
    // The length of a UTF-8 sequence from its lead byte, and its code point;
    // overlong forms, surrogates and values past U+10FFFF are not valid.
    size_t length = 0;
    uint32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      cp = b & 0x07;
    }
    // A length of 0 means that b cannot start a sequence; the second test keeps the loop inside s.
    bool valid = length != 0 && i + length <= s.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    if (valid) {
      // Two-byte overlong forms need no test, as lead bytes 0xC0 and 0xC1 were not accepted above.
      valid = !(length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
              !(length == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    }
    if (!valid) {
      hex("\\x%02x", b);
      // Only one byte is consumed, so decoding starts afresh at the next: a cut-off E3 81 becomes
      // \xe3\x81.
      ++i;
      continue;
    }
    if (cp >= 0x80 && cp <= 0x9F) {
      hex("\\u%04x", cp);
    } else {
      out.append(s.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace vorel
