#include "common/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "common/error.h"

namespace vorel {
namespace {

// glibc's "CP932" keeps 0x5C as the backslash; "SHIFT_JIS" would turn it
// into the yen sign and break every recorded path.
class TIconv {
 public:
  TIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // iconv_open reports failure as (iconv_t)-1.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
      throw VorelError(TErrorKind::kResource,
                       std::string("文字コード変換を開けません: ") + from + " -> " + to);
    }
  }
  ~TIconv() { iconv_close(cd_); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Runs `in_text` through `cd` into a string. A sequence the converter cannot take
// (EILSEQ, or EINVAL for a lead byte at the end) goes to `replacement`: when
// it is set, one input byte becomes that text and conversion goes on; when it
// is not, the whole conversion fails.
std::optional<std::string> Convert(const TIconv& cd, std::string_view in_text, size_t reserve,
                                   std::optional<std::string_view> replacement) {
  std::string out;
  out.reserve(reserve);
  std::vector<char> buf(4096);
  char* in = const_cast<char*>(in_text.data());
  size_t in_left = in_text.size();
  while (in_left > 0) {
    char* o = buf.data();
    size_t o_left = buf.size();
    const size_t r = iconv(cd.get(), &in, &in_left, &o, &o_left);
    out.append(buf.data(), static_cast<size_t>(o - buf.data()));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      if (!replacement) return std::nullopt;
      out += *replacement;
      ++in;
      --in_left;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07u;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string Cp932ToUtf8(std::string_view bytes) {
  // A byte that is not CP932 becomes U+FFFD, so a damaged name still loads.
  return *Convert(TIconv("UTF-8", "CP932"), bytes, bytes.size() * 3 / 2 + 16, "\xEF\xBF\xBD");
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  return Convert(TIconv("CP932", "UTF-8"), utf8, utf8.size() + 16, std::nullopt);
}

}  // namespace vorel
