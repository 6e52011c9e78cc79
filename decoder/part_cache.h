// The part pictures of one run (a decode, a verify), each loaded once by
// whichever worker needs it first and kept while they fit in a budget of
// bytes.
#ifndef VOREL_DECODER_PART_CACHE_H_
#define VOREL_DECODER_PART_CACHE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "decoder/part_source.h"
#include "definition/vorel_info.h"
#include "raster/bitmap.h"

namespace vorel {

// A part that cannot be loaded is remembered as such. Get may be called
// from any number of threads at once.
class TPartCache {
 public:
  TPartCache(const TVorelInfo& info, const TPartSource& source, uint64_t budget)
      : info_(info),
        source_(source),
        budget_(budget),
        entries_(static_cast<size_t>(std::max(info.DivPics.Count(), 0))) {}

  // The part at pos, or nullptr. A part beyond the budget is loaded into
  // scratch for this use only.
  const TBitmap* Get(int32_t pos, TBitmap& scratch);
  uint64_t Used() const { return used_.load(); }
  uint64_t LargestPart() const { return largest_.load(); }

 private:
  struct Entry {
    std::once_flag once;
    std::unique_ptr<TBitmap> picture;
    bool failed = false;
  };
  const TVorelInfo& info_;
  const TPartSource& source_;
  const uint64_t budget_;
  std::atomic<uint64_t> used_{0};
  std::atomic<uint64_t> largest_{0};
  std::vector<Entry> entries_;
};

}  // namespace vorel

#endif  // VOREL_DECODER_PART_CACHE_H_
