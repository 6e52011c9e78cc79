// Where a decode finds the part pictures a definition names, and the one
// step that opens a set for every reader of one (decode, verify, info):
// a definition file with its parts beside it, or an archive holding both.
#ifndef VOREL_DECODER_PART_SOURCE_H_
#define VOREL_DECODER_PART_SOURCE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "definition/vorel_info.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "raster/picture_size.h"

namespace vorel {

class TPartSource {
 public:
  virtual ~TPartSource() = default;
  // Loads the part picture recorded as name (a name of the definition's
  // DivPics, "\" separated, looked up without regard to ASCII case) into
  // part. False when the part is not there (no such file or member, a name
  // that would leave the set's folder) or its content cannot be decoded.
  // Raises ResourceError (common/error.h) when the system fails it (out of
  // descriptors or memory, a failing read, a short read): such a part is
  // not missing, and the run must end rather than pass it over. Safe from
  // several threads.
  virtual bool Load(const std::string& name, TBitmap& part) const = 0;

  // What the part recorded as name holds, without decoding it: its bytes
  // (a file's size, or a member's uncompressed size), the pixel size its
  // header states, when it does, and whether the header rules out alpha. nullopt when there is no
  // such part or its name would leave the set's folder. Raises ResourceError as Load does. What the
  // part recorded as name is read from: names that give the same text read the same file or member,
  // so a run that loads each identity once reads each file once, whatever number of records name
  // it. "" when there is no such part. By default the recorded name itself.
  virtual std::string Identity(const std::string& name) const { return name; }

  struct TFacts {
    uint64_t Bytes = 0;
    std::optional<TPictureSize> Size;
    // The header shows that the part loads without an alpha plane
    // (HeadRulesOutAlpha); false when it may have one.
    bool NoAlpha = false;
    // What loading the part takes beside its bytes (ReadCostOf), when the
    // header tells.
    std::optional<TReadCost> Cost{};
  };
  virtual std::optional<TFacts> Describe(const std::string& name) const = 0;
};

// The part files in folder (a definition's folder, with or without its
// trailing "/").
std::unique_ptr<TPartSource> FolderPartSource(std::string folder);
// The part files in the open folder folder, whatever its path is meanwhile
// (a run folder held by its descriptor); shown is its path for messages.
std::unique_ptr<TPartSource> FolderPartSource(TUniqueFd folder, std::string shown);

struct TOpenedSet {
  TVorelInfo Info;
  std::unique_ptr<TPartSource> Parts;
};

// True for the archive types a set may come in: ".vorel" (".zip.vorel"
// included) and ".zip", compared case-sensitively as ".vrldef" is.
bool IsArchivePath(std::string_view path);

// Reads the set at path: an archive when IsArchivePath says so
// (set_archive.h), otherwise a definition file read with ReadDefinition
// whose parts lie in its folder. Raises what reading raises.
TOpenedSet OpenSet(const std::string& path);

}  // namespace vorel

#endif  // VOREL_DECODER_PART_SOURCE_H_
