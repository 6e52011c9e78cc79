// One set opened for reading pictures one at a time: the core of
// `vorel cat`, `vorel decode --only`, libvorel and the Python module.
//
// A picture needs only the parts on its route (its tree's hub, then the
// mask and difference of each step down to it), so decoding one reads only
// those part files, or from an archive only those members; nothing else of
// the set is read after it is opened.
//
// Thread safety: after Open, every const member may be called from several
// threads at once on one reader. Reads from one archive take turns; the
// decoding of the parts and the drawing run side by side.
#ifndef VOREL_DECODER_SET_READER_H_
#define VOREL_DECODER_SET_READER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/part_source.h"
#include "definition/vorel_info.h"
#include "raster/bitmap.h"
#include "raster/picture_size.h"

namespace vorel {

class TSetReader {
 public:
  // Opens the set at path: a definition file (its parts beside it), an
  // archive (".vorel", ".zip.vorel", ".zip"), or a run folder (the folder
  // holding "_.vrldef"). Reads the definition and, for an archive, its
  // directory. Raises VorelError when nothing is at path, when a file named
  // as a definition holds none, or when reading fails (part_source.h).
  static std::unique_ptr<TSetReader> Open(const std::string& path);
  // A reader over a set opened already; path is what Path() gives.
  static std::unique_ptr<TSetReader> Adopt(std::string path, TOpenedSet set);

  // The pictures the definition lists: its header count, or the records
  // present when fewer.
  int32_t Count() const { return count_; }
  // Picture i's name as the definition records it ("\" separated).
  // 0 <= i < Count().
  const std::string& Name(int32_t i) const;
  // The first picture recorded as name, ASCII case ignored and "/" taken
  // for "\" (definition/name_pattern.h); nullopt when there is none.
  std::optional<int32_t> Find(std::string_view name) const;
  // Every picture whose name matches pattern (MatchesNamePattern), in order.
  std::vector<int32_t> Matching(std::string_view pattern) const;

  // The size Decode(i) gives, from the definition where it records one and
  // otherwise from the header of the part that gives the canvas its size;
  // nullopt when no part on the route tells. Reads at most that part's
  // header (a whole member from an archive); kept once known.
  std::optional<TPictureSize> Size(int32_t i) const;
  // Whether picture i has an alpha channel: whether Decode(i) gives a
  // picture with an alpha plane, that is some pixel less than opaque (parts
  // that are opaque everywhere carry none). When the headers of the route's
  // parts rule out alpha (TPartSource::TFacts::NoAlpha) the answer is no,
  // and only those headers are read. Otherwise a header does not tell (a PNG
  // with an alpha channel may be opaque throughout), so the answer comes
  // from the rebuilt picture: the first call decodes picture i unless
  // Decode(i) has already run. The answer is kept once known.
  bool HasAlpha(int32_t i) const;

  // The parts picture i draws, as positions in the definition's DivPics,
  // in the order its operations first use them.
  std::vector<int32_t> RouteParts(int32_t i) const;

  // Rebuilds picture i from the parts on its route, each read once (side by
  // side on worker threads), then drawn in order (ComposeObjPic). A part that cannot be had skips
  // the operations that draw it; stats counts them (SkippedOps > 0 means the picture is
  // incomplete).
  TBitmap Decode(int32_t i, TComposeStats* stats = nullptr) const;

  const TVorelInfo& Info() const { return set_.Info; }
  const TPartSource& Parts() const { return *set_.Parts; }
  const std::string& Path() const { return path_; }

 private:
  TSetReader(std::string path, TOpenedSet set);

  const std::string path_;
  const TOpenedSet set_;
  // The parts' positions by ID, taken once: every look-up of a picture's
  // operations goes through it.
  const TDivPicIndex index_;
  const int32_t count_;
  // The first picture of each name (RecordedNameKey), made at the first Find.
  mutable std::once_flag names_once_;
  mutable std::unordered_map<std::string, int32_t> by_name_;
  mutable std::mutex sizes_mutex_;
  mutable std::vector<std::optional<TPictureSize>> sizes_;
  // Per picture, under sizes_mutex_: whether it has alpha, once decoded.
  mutable std::vector<std::optional<bool>> alpha_;
};

// The definition file of the set at path: path itself for a definition
// file or an archive, its "_.vrldef" for a folder.
std::string SetDefinitionPath(const std::string& path);

}  // namespace vorel

#endif  // VOREL_DECODER_SET_READER_H_
