// The part pictures of one run (a decode, a verify), each loaded once by
// whichever worker needs it first and kept while they fit in a budget of
// bytes.
#ifndef VOREL_DECODER_PART_CACHE_H_
#define VOREL_DECODER_PART_CACHE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "decoder/part_source.h"
#include "definition/vorel_info.h"
#include "raster/bitmap.h"

namespace vorel {

// A part that cannot be loaded is remembered as such. Part records that
// name the same file or member (TPartSource::Identity) share one entry, so
// it is read and decoded once however many records name it. A run that
// says which pictures it will compose (ExpectPictures) and when each is
// done (Done) has each part dropped after its last use, so the budget goes
// to the parts still to come: a part is then decoded once whenever it fits
// in what the parts in use leave (a part larger than the whole budget fits
// when no other is held), and otherwise once for each use. Get and Done may
// be called from any number of threads at once.
class TPartCache {
 public:
  TPartCache(const TVorelInfo& info, const TPartSource& source, uint64_t budget);

  // The part at pos, or nullptr. A part that does not fit beside those held
  // is loaded into scratch for this use only. Raises what TPartSource::Load raises.
  const TBitmap* Get(int32_t pos, TBitmap& scratch);
  // The pictures (positions in ObjPics) the run will compose, each once:
  // every part is kept until the last of their operations that uses it is
  // Done. Without it, a part held is kept to the end of the run.
  void ExpectPictures(const std::vector<int32_t>& pictures);
  // Picture k, one of those expected, is composed: its uses of the parts
  // are over.
  void Done(int32_t k);

  // Loads the parts that picture k of info draws side by side, for a run
  // that rebuilds fewer pictures than it has workers. Those within the
  // budget are kept for Get; the others are loaded again when used.
  void LoadRoute(int32_t k);
  // What loading the parts picture k draws that are not held takes: for
  // each, its file's bytes, the picture and its reader's working memory as
  // its header tells (TPartSource::Describe), or, for a part whose header
  // tells no size, the largest part loaded so far. For the one thread that
  // plans the run; each part is described once.
  uint64_t ReadBytesFor(int32_t k);
  // The size of the first part picture k draws, which a canvas without
  // EntireSize takes, as that part's header states; nullopt when it does
  // not. For the thread that plans the run, as ReadBytesFor.
  std::optional<TPictureSize> FirstPartSize(int32_t k);
  // False when the header of every part picture k draws rules out an alpha
  // plane (TPartSource::TFacts::NoAlpha): drawn on a canvas of colour
  // alone, such parts give a picture without alpha. For the planning
  // thread, as ReadBytesFor.
  bool MayDrawAlpha(int32_t k);

  // The positions of the definition's parts by ID, taken once.
  const TDivPicIndex& Index() const { return index_; }
  uint64_t Used() const { return used_.load(); }
  uint64_t LargestPart() const { return largest_.load(); }

 private:
  struct Entry {
    std::mutex mutex;  // held while the part is loaded, so it is loaded once
    std::unique_ptr<TBitmap> picture;
    uint64_t bytes = 0;  // what picture counts against the budget
    bool failed = false;
    std::atomic<int64_t> uses{-1};  // operations still to come; -1: not counted
    std::atomic<bool> held{false};  // picture is set
    // What loading it takes (ReadBytesFor); 0: not described yet.
    uint64_t read_bytes = 0;
    std::optional<TPictureSize> size;  // as the header states
    bool no_alpha = false;             // the header rules out an alpha plane
    bool described = false;
    int32_t first_pos = -1;  // the first position in DivPics naming its file
  };
  // Fills in what the part's header tells, once.
  void Describe(Entry& e);
  // Calls f(entry) for each operation of picture k whose part is recorded.
  template <typename F>
  void ForEachUse(int32_t k, F&& f);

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
