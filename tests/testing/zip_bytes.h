// ZIP archives laid out byte by byte, for tests that need archives no
// library would write: lying sizes, encrypted flags, hostile names, ZIP64
// claims, damaged directories. Only tests use this; the system reads and
// writes archives through libzip.
#ifndef VOREL_TESTS_TESTING_ZIP_BYTES_H_
#define VOREL_TESTS_TESTING_ZIP_BYTES_H_

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorel::testing {

struct RawZipMember {
  RawZipMember(std::string name_in, std::string data_in, bool deflate_in = false,
               std::optional<uint64_t> claimed_size_in = std::nullopt, uint16_t flags_in = 0)
      : name(std::move(name_in)),
        data(std::move(data_in)),
        deflate(deflate_in),
        flags(flags_in),
        claimed_size(claimed_size_in) {}

  std::string name;
  std::string data;      // the content as it should read
  bool deflate = false;  // method 8, else stored
  uint16_t flags = 0;    // general purpose flags; bit 0 marks it encrypted
  // What the headers claim instead of the truth; a claim above 32 bits is
  // written as a ZIP64 extra field.
  std::optional<uint64_t> claimed_size;
  std::optional<uint32_t> claimed_crc;
};

struct RawZipOptions {
  // A ZIP64 end record whose directory offset is this, in place of the true one.
  std::optional<uint64_t> zip64_directory_offset = std::nullopt;
};

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline void Put16(std::string& s, uint64_t v) {
  for (int i = 0; i < 2; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Put32(std::string& s, uint64_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string RawZip(const std::vector<RawZipMember>& members,
                          const RawZipOptions& options = {}) {
  std::string out;
  std::string directory;
  for (const RawZipMember& m : members) {
    const std::string stored = m.deflate ? RawDeflate(m.data) : m.data;
    const uint32_t crc = m.claimed_crc.value_or(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()))));
    const uint64_t size = m.claimed_size.value_or(m.data.size());
    const bool zip64 = size >= 0xFFFFFFFFu;
    std::string extra;
    if (zip64) {
      Put16(extra, 0x0001);
      Put16(extra, 8);
      Put64(extra, size);
    }
    const uint64_t offset = out.size();
    const auto common = [&](std::string& s) {
      Put16(s, zip64 ? 45 : 20);  // version needed
      Put16(s, m.flags);
      Put16(s, m.deflate ? 8 : 0);
      Put16(s, 0);       // time
      Put16(s, 0x0021);  // 1980-01-01
      Put32(s, crc);
      Put32(s, stored.size());
      Put32(s, zip64 ? 0xFFFFFFFFu : size);
      Put16(s, m.name.size());
      Put16(s, extra.size());
    };
    Put32(out, 0x04034b50);
    common(out);
    out += m.name + extra + stored;

    Put32(directory, 0x02014b50);
    Put16(directory, 0x031E);  // made by Unix, 3.0
    common(directory);
    Put16(directory, 0);  // comment length
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += m.name + extra;
  }
  const uint64_t directory_offset = out.size();
  out += directory;
  if (options.zip64_directory_offset) {
    const uint64_t record = out.size();
    Put32(out, 0x06064b50);
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, members.size());
    Put64(out, members.size());
    Put64(out, directory.size());
    Put64(out, *options.zip64_directory_offset);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, record);
    Put32(out, 1);
  }
  const bool big = options.zip64_directory_offset.has_value();
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, big ? 0xFFFF : members.size());
  Put16(out, big ? 0xFFFF : members.size());
  Put32(out, big ? 0xFFFFFFFFu : directory.size());
  Put32(out, big ? 0xFFFFFFFFu : directory_offset);
  Put16(out, 0);
  return out;
}

}  // namespace vorel::testing

#endif  // VOREL_TESTS_TESTING_ZIP_BYTES_H_
