// vorel_bench single: one picture out of the large set stored as an archive
// with JPEG XL parts, the way a user, a script and a program take it: `vorel
// cat`, `vorel decode --only`, libvorel's C API and the Python module, side
// by side in alternating rounds.
#ifndef VOREL_BENCH_SINGLE_PICTURE_H_
#define VOREL_BENCH_SINGLE_PICTURE_H_

#include <string>

namespace vorel::bench {

struct TSingleOptions {
  std::string work = "bench-work";
  std::string vorel;        // the vorel program
  std::string self;         // this program, for its capi child
  std::string python_path;  // the folder of the Python module; "" leaves Python out
  int rounds = 5;
};

int SinglePictureBench(const TSingleOptions& options);

// The child of the C API rows: opens set, decodes the picture named name
// into a buffer the library allocates, and exits 0 when it came back.
int CapiDecode(const std::string& set, const std::string& name);

}  // namespace vorel::bench

#endif  // VOREL_BENCH_SINGLE_PICTURE_H_
