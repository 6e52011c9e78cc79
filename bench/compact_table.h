// The benchmark's compact table of a set: for each way of storing it (this
// project's part types and the peers), the bytes, the wall time to encode and
// to decode, whether the decode gave back every input pixel, and the bytes
// over those of the smallest peer of the same run.
#ifndef VOREL_BENCH_COMPACT_TABLE_H_
#define VOREL_BENCH_COMPACT_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vorel::bench {

struct TCompactRow {
  std::string name;
  bool peer = false;
  bool ran = false;    // both the encode and the decode finished
  bool exact = false;  // the decode gave back every input pixel
  uint64_t bytes = 0;
  double encode_wall = 0;
  double decode_wall = 0;
};

// The smallest peer that ran and decoded exactly, or nullptr.
const TCompactRow* BestPeer(const std::vector<TCompactRow>& rows);

// Prints the table. False when a row did not run or did not decode exactly:
// such an output fails the benchmark.
bool PrintCompactTable(const std::string& label, const std::vector<TCompactRow>& rows);

// Whether folder holds, under each input's file name (at any depth), a
// picture with the same pixels as that input, alpha included.
bool SamePixelsAsInputs(const std::string& folder, const std::vector<std::string>& inputs);

// Whether the two files hold the same bytes (read in pieces: raw pixel files
// of a large set do not fit in memory twice).
bool SameFileBytes(const std::string& a, const std::string& b);

// The internal command that decodes img2webp's output: every frame of an
// animated WebP, composed on its canvas as a player shows it, written as raw
// RGB (RGBA with rgba) one after the other. 0 on success.
int WebpFramesToRgb(const std::string& in, const std::string& out, bool rgba = false);

}  // namespace vorel::bench

#endif  // VOREL_BENCH_COMPACT_TABLE_H_
