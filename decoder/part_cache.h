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

// A part that cannot be loaded is remembered as such. Part records that
// name the same file or member (TPartSource::Identity) share one entry, so
// it is read and decoded once however many records name it. Get may be
// called from any number of threads at once.
class TPartCache {
 public:
  TPartCache(const TVorelInfo& info, const TPartSource& source, uint64_t budget);

  // The part at pos, or nullptr. A part beyond the budget is loaded into
  // scratch for this use only. Raises what TPartSource::Load raises.
  const TBitmap* Get(int32_t pos, TBitmap& scratch);
  // The positions of the definition's parts by ID, taken once.
  const TDivPicIndex& Index() const { return index_; }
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
  const TDivPicIndex index_;
  std::vector<size_t> slot_of_;  // the entry of each position in DivPics
  std::vector<Entry> entries_;
};

}  // namespace vorel

#endif  // VOREL_DECODER_PART_CACHE_H_
