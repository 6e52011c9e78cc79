// The scale curve of `vorel_bench scale`: generated sets of 256, 1024 and
// 4096 pictures of 960 x 612 (four variants in each of 4, 5 or 6 slots over
// one background) and 1024 pictures of noise, each encoded by `vorel
// encode` on every core and on two, by the straightforward reference where
// it finishes in time, by an older vorel when one is given and by x264rgb;
// every run folder is compared byte for byte with the first one. On the
// 1024 set, progress is timed too: raw lines and the bar in the terminal,
// the progress label in the window.
#ifndef VOREL_BENCH_SCALE_CURVE_H_
#define VOREL_BENCH_SCALE_CURVE_H_

#include <cstdint>
#include <string>

namespace vorel::bench {

struct TScaleOptions {
  std::string work = "bench-work";
  std::string vorel;     // the vorel program to time
  std::string baseline;  // an older vorel program to compare with, or ""
  std::string self;      // vorel_bench itself, for the reference encode
  std::string window;    // vorel_window_progress, for the window's progress, or ""
  int32_t largest = 4096;
  int32_t reference_largest = 256;  // the reference takes hours beyond
  int32_t x264_smallest = 1024;
  int32_t progress_set = 1024;  // the set whose progress is timed
  bool noise = true;
  bool skip_reference = false;
  bool skip_peers = false;
  double timeout = 900;  // seconds for each run but the first
};

// Prints the curve; 1 when an output differs.
int RunScaleCurve(const TScaleOptions& options);

}  // namespace vorel::bench

#endif  // VOREL_BENCH_SCALE_CURVE_H_
