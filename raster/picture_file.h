// Loading and saving pictures by file type.
#ifndef VOREL_RASTER_PICTURE_FILE_H_
#define VOREL_RASTER_PICTURE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"
#include "raster/bitmap.h"
#include "raster/encoded_picture.h"

namespace vorel {

// Image type codes. 4 stays unused, as 0 does: neither writes anything.
enum : uint8_t {
  kPicNone = 0,
  kPicBmp = 1,
  kPicPng = 2,
  kPicJpeg = 3,
  kPicJxl = 5,   // lossless JPEG XL
  kPicWebp = 6,  // lossless WebP
};

// One picture type: how it is named, which files are of it, and its reader
// and writer. The table of them (PictureTypes) is the one list of picture
// types: the readers and writers, the names of part pictures, the pictures
// a folder gives, the decoder's output names and the window's file filters
// all follow it.
struct TPictureType {
  uint8_t Code;           // kPicBmp ...
  std::string_view Name;  // as definitions and part names spell it: "PNG"
  // The extensions of the type, ASCII lower-case with their "."; the first
  // is the one a decoded picture of the type is given.
  std::vector<std::string_view> Extensions;
  // The reader. Every reader looks for a cancel as it goes (between row
  // bands, input slices or libjxl's stages), not only before it starts,
  // and raises CancelledError at one.
  void (*Decode)(const uint8_t* data, size_t size, TBitmap& out);
  // The reader's working memory beside the picture for a width x height
  // file whose head (its first bytes) is given: what ReadCostOf adds.
  uint64_t (*ReadWorkBytes)(const uint8_t* head, size_t size, int64_t width, int64_t height);
  std::vector<uint8_t> (*Encode)(const TBitmap& bitmap, const TPictureOptions& options);
  // The writer's working memory beside a width x height picture (alpha:
  // with its alpha plane) written with options: all Encode holds at its
  // height, the file it returns included. Measured per writer (see each
  // format's header) and rounded up: over-counting costs parallelism,
  // under-counting the budget.
  uint64_t (*WriteWorkBytes)(int64_t width, int64_t height, bool alpha,
                             const TPictureOptions& options);
  // Whether the file format can hold an alpha channel; the readers and
  // writers here take and give colour only.
  bool HoldsAlpha;
};

// Every picture type, by ascending code.
std::span<const TPictureType> PictureTypes();
// The type of a code, or nullptr for a code that writes nothing.
const TPictureType* PictureTypeOf(uint8_t pic_type);
// The type one of whose Extensions is extension (with its ".", any ASCII
// case), or nullptr.
const TPictureType* PictureTypeForExtension(std::string_view extension);

// "BMP", "PNG", "JPG", "JXL", "WEBP" for 1, 2, 3, 5, 6; "" otherwise.
std::string PicTypeName(uint8_t pic_type);

// Replaces bitmap by the picture in file_name, choosing the reader by the
// extension (PictureTypeForExtension). Raises VorelError with the texts:
//   "拡張子 .%s の画像形式は処理できません"  unknown extension (file not opened)
//   "%s を TBitmap に代入することはできません"  icons (ico) and metafiles (wmf,
//                                              emf): picture kinds with no reader
//   "ファイル %s は開けません"                 cannot open (ico, wmf, emf too)
//   "<file_name>: <the reader's own text>"    content cannot be decoded
// bitmap changes only when the load succeeds.
void LoadPicture(TBitmap& bitmap, const std::string& file_name);

// The same with the file opened by open_file (called once the extension is
// known), as from a folder held by its descriptor: file_name picks the
// reader and is what error texts show. open_file returns an invalid
// descriptor when the file cannot be opened; one for a FIFO or device opened
// with O_NONBLOCK is refused without blocking.
void LoadPicture(TBitmap& bitmap, const std::string& file_name,
                 const std::function<TUniqueFd()>& open_file);
// The same reading the file into file_bytes, whose room is reused: a caller
// reading file after file into one buffer takes no fresh pages (and gives
// none back) for each. file_bytes holds the file's bytes afterwards.
void LoadPicture(TBitmap& bitmap, const std::string& file_name, std::vector<uint8_t>& file_bytes);
void LoadPicture(TBitmap& bitmap, const std::string& file_name,
                 const std::function<TUniqueFd()>& open_file, std::vector<uint8_t>& file_bytes);

// Frees what reads on this thread keep for its next read (the spare picture
// a read decodes into, the fast PNG reader's rows): for a thread that reads
// no more, so that the memory goes back while other threads work.
void ReleaseReadBuffers();
// Gives picture's room, whose pixels are no longer needed, to this thread's
// next read to decode into, where the thread keeps no larger room already
// and the room is small enough to keep; picture is left empty either way.
// A caller reading picture after picture into a fresh TBitmap, done with
// each before the next, then holds one picture's room, not two.
void KeepForNextRead(TBitmap&& picture);

// The same on a file's bytes already in memory (a member of an archive):
// file_name chooses the reader and appears in the errors.
void LoadPictureBytes(TBitmap& bitmap, const std::string& file_name, const uint8_t* data,
                      size_t size);

// Checks the head of a picture file (its first bytes, up to a MiB) as
// LoadPicture does before it reads the rest: a head that is no header of
// the type file_name's extension picks, or that claims a picture beyond the
// size bound, raises VorelError "<file_name>: <reason>". Returns the most
// bytes a file with that head can hold (UINT64_MAX where no reader applies).
uint64_t CheckPictureHead(const std::string& file_name, const uint8_t* head, size_t size);

// What reading a picture takes at most, told by its file's head: the
// picture as held (24-bit rows, and an alpha plane unless the head rules
// one out) and the reader's working memory beside it (the type's
// ReadWorkBytes). The file's own bytes are not in it.
struct TReadCost {
  uint64_t PictureBytes = 0;
  uint64_t WorkBytes = 0;
  uint64_t Total() const { return PictureBytes + WorkBytes; }
  bool operator==(const TReadCost&) const = default;
};

// The cost of reading file_name (its extension picks the reader) whose
// first size bytes are head; nullopt when the head does not state a size
// (cut short, not of the type, a kind without a reader).
std::optional<TReadCost> ReadCostOf(const std::string& file_name, const uint8_t* head, size_t size);
// The same from the first kReadCostHeadBytes of the file at path; nullopt
// also when it cannot be read.
inline constexpr size_t kReadCostHeadBytes = size_t{64} << 10;
std::optional<TReadCost> ReadCostOfFile(const std::string& path);

// The type's WriteWorkBytes for pic_type, 0 for a code that writes nothing.
uint64_t WriteWorkBytesOf(uint8_t pic_type, int64_t width, int64_t height, bool alpha,
                          const TPictureOptions& options = {});

// Writes bitmap in the format of pic_type, replacing any existing file. Type
// 1 (BMP) converts bitmap to 24-bit first; 2, 3, 5 and 6 leave it as it is
// (JPEG XL at the default effort); any other code writes nothing. Raises VorelError "ファイル %s
// を作成できません", followed by ": <reason>" where there is one; a picture of zero width or height
// cannot be written in any format and leaves no file.
void SavePicture(TBitmap& bitmap, const std::string& file_name, uint8_t pic_type);

}  // namespace vorel

#endif  // VOREL_RASTER_PICTURE_FILE_H_
