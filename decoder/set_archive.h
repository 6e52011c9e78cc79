// A set stored as one ZIP archive: "_.vrldef" and the part pictures, as
// `vorel encode --archive` writes it, or a run folder that someone zipped
// (its files at the root, or inside the folder's own name).
//
// The definition is the member "_.vrldef" at the root; without one, the one
// member at any depth whose name ends in ".vrldef". Part names resolve
// relative to the definition's folder inside the archive, as they do beside
// a definition file on disk, ASCII case ignored. Nothing is unpacked to
// disk. Members whose names could leave the archive's folder ("..", an
// absolute path, a drive prefix) and the "__MACOSX/" folder that macOS adds
// are never used.
#ifndef VOREL_DECODER_SET_ARCHIVE_H_
#define VOREL_DECODER_SET_ARCHIVE_H_

#include <cstdint>
#include <string>

#include "decoder/part_source.h"
#include "raster/bitmap.h"

namespace vorel {

// The most a part member may hold: a picture at the size bound, 4 bytes a
// pixel (32-bit BMP, or 24-bit rows one pixel wide with their padding),
// and a MiB for headers and palettes. A member claiming more is refused
// before anything is read, so a small archive cannot make a large claim
// come true in memory.
inline constexpr uint64_t kMaxPartMemberBytes = 4 * kMaxPixels + (UINT64_C(1) << 20);

// Opens the archive, finds and reads its definition (at most
// kMaxDefinitionBytes) and returns it with a part source over the archive.
// Raises VorelError when the archive cannot be opened (missing, no ZIP
// archive, a damaged or truncated directory), holds no definition or
// several candidates, or when the definition member cannot be read
// (encrypted, too large, damaged).
TOpenedSet OpenArchiveSet(const std::string& path);
// The same on the archive's bytes; shown_name stands for its path.
TOpenedSet OpenArchiveSet(std::string bytes, const std::string& shown_name);

}  // namespace vorel

#endif  // VOREL_DECODER_SET_ARCHIVE_H_
