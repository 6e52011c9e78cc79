#include "raster/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "raster/bmp_file.h"
#include "raster/encoded_picture.h"
#include "raster/jpeg_file.h"
#include "raster/jxl_file.h"
#include "raster/picture_size.h"
#include "raster/png_fast_read.h"
#include "raster/png_file.h"
#include "raster/png_optimize.h"
#include "raster/webp_file.h"

namespace vorel {
namespace {

// The extension as written: after the last "." of the name part, "" when
// the name has no dot.
std::string Extension(const std::string& file_name) {
  const size_t dot = ExtensionStart(file_name);
  return dot == std::string::npos ? std::string() : file_name.substr(dot + 1);
}

// The table of picture types, by ascending code.
const std::vector<TPictureType>& Table() {
  static const std::vector<TPictureType> table = {
      {kPicBmp,
       "BMP",
       {".bmp"},
       DecodeBmp,
       BmpReadWorkBytes,
       [](const TBitmap& b, const TPictureOptions&) { return EncodeBmp(b); },
       [](int64_t w, int64_t h, bool alpha, const TPictureOptions&) {
         return BmpWriteWorkBytes(w, h, alpha);
       },
       true},
      {kPicPng,
       "PNG",
       {".png"},
       DecodePng,
       PngReadWorkBytes,
       [](const TBitmap& b, const TPictureOptions& options) {
         return options.OptimizePng ? EncodePngOptimized(b)
                : options.QuickPng  ? EncodePngQuick(b, options.QuickPngInPieces)
                                    : EncodePng(b);
       },
       [](int64_t w, int64_t h, bool alpha, const TPictureOptions& options) {
         return PngWriteWorkBytes(w, h, alpha, options.OptimizePng, options.QuickPng,
                                  options.QuickPngInPieces);
       },
       true},
      {kPicJpeg,
       "JPG",
       {".jpg", ".jpeg", ".jpe", ".jfif"},
       DecodeJpeg,
       JpegReadWorkBytes,
       [](const TBitmap& b, const TPictureOptions&) { return EncodeJpeg(b); },
       [](int64_t w, int64_t h, bool, const TPictureOptions&) { return JpegWriteWorkBytes(w, h); },
       false},
      {kPicJxl,
       "JXL",
       {".jxl"},
       DecodeJxl,
       JxlReadWorkBytes,
       [](const TBitmap& b, const TPictureOptions& options) {
         return EncodeJxl(b, options.JxlEffort);
       },
       [](int64_t w, int64_t h, bool alpha, const TPictureOptions& options) {
         return JxlWriteWorkBytes(w, h, alpha, options.JxlEffort);
       },
       true},
      {kPicWebp,
       "WEBP",
       {".webp"},
       DecodeWebp,
       WebpReadWorkBytes,
       [](const TBitmap& b, const TPictureOptions&) { return EncodeWebp(b); },
       [](int64_t w, int64_t h, bool alpha, const TPictureOptions&) {
         return WebpWriteWorkBytes(w, h, alpha);
       },
       true},
  };
  return table;
}

}  // namespace

std::span<const TPictureType> PictureTypes() { return Table(); }

const TPictureType* PictureTypeOf(uint8_t pic_type) {
  for (const TPictureType& type : Table()) {
    if (type.Code == pic_type) return &type;
  }
  return nullptr;
}

const TPictureType* PictureTypeForExtension(std::string_view extension) {
  const std::string lower = AsciiLower(extension);
  for (const TPictureType& type : Table()) {
    for (const std::string_view ext : type.Extensions) {
      if (lower == ext) return &type;
    }
  }
  return nullptr;
}

std::string PicTypeName(uint8_t pic_type) {
  const TPictureType* type = PictureTypeOf(pic_type);
  return type == nullptr ? std::string() : std::string(type->Name);
}

namespace {

// The reader for file_name's extension, or nullptr for a picture kind that
// cannot become a TBitmap (foreign_class names it). Raises VorelError for
// an extension no reader knows.
using DecodeFn = void (*)(const uint8_t*, size_t, TBitmap&);
DecodeFn ReaderFor(const std::string& file_name, const char*& foreign_class) {
  const std::string ext = Extension(file_name);
  foreign_class = nullptr;
  if (const TPictureType* type = PictureTypeForExtension("." + ext)) return type->Decode;
  const std::string lower = AsciiLower(ext);
  if (lower == "ico") {
    foreign_class = "TIcon";
  } else if (lower == "wmf" || lower == "emf") {
    foreign_class = "TMetafile";
  } else {
    throw VorelError(TErrorKind::kBadInput, "拡張子 ." + ext + " の画像形式は処理できません");
  }
  return nullptr;
}

// What a file of the reader's format can hold at the size bound, in bytes
// per pixel, with room for headers, palettes and metadata on top: a BMP
// stores at most 8 bytes a pixel (64-bit rows; 1-pixel rows padded to 4
// bytes); a PNG at most 8 (16-bit RGBA) and a filter byte per row, which
// stored deflate blocks and chunks enlarge by little; JPEG, JPEG XL and
// WebP come nowhere near 10 even for noise.
uint64_t MaxFileBytes(DecodeFn reader) {
  constexpr uint64_t kHeaders = UINT64_C(1) << 24;
  const uint64_t per_pixel = reader == DecodeBmp ? 8 : 10;
  return per_pixel * kMaxPixels + kHeaders;
}

// The head of a file that holds the size a picture claims: a JPEG's frame
// header comes after its metadata segments (picture_size.h).
constexpr size_t kHeadBytes = size_t{1} << 20;

// Whether head begins as a file of the reader's format must: a file whose
// first bytes are no header of its type is refused on them alone, before
// the rest of it is read or memory taken for it.
bool HasSignature(DecodeFn reader, const uint8_t* head, size_t size) {
  const auto starts = [&](std::string_view magic, size_t at = 0) {
    return size >= at + magic.size() && std::memcmp(head + at, magic.data(), magic.size()) == 0;
  };
  if (reader == DecodeBmp) return starts("BM");
  if (reader == DecodePng) return starts("\x89PNG\r\n\x1a\n");
  if (reader == DecodeJpeg) return starts("\xff\xd8");
  if (reader == DecodeJxl) {
    return starts("\xff\x0a") || starts(std::string_view("\0\0\0\x0cJXL \r\n\x87\n", 12));
  }
  if (reader == DecodeWebp) return starts("RIFF") && starts("WEBP", 8);
  return true;
}

// Raises VorelError when the head of a file is no header of its type or
// claims a picture beyond the size bound. Returns the most bytes a file
// with that head can hold: for a claimed size, what MaxFileBytes allows a
// picture of that size, so a small picture cannot come with gigabytes.
uint64_t CheckHead(DecodeFn reader, const uint8_t* head, size_t size) {
  if (!HasSignature(reader, head, size)) {
    const char* name = reader == DecodeBmp    ? "BMP"
                       : reader == DecodePng  ? "PNG"
                       : reader == DecodeJpeg ? "JPEG"
                       : reader == DecodeJxl  ? "JPEG XL"
                                              : "WebP";
    throw VorelError(TErrorKind::kBadInput, std::string(name) + " のヘッダではありません");
  }
  int64_t width = 0, height = 0;
  bool known = false;
  if (reader == DecodeJxl) {
    known = JxlHeaderSize(head, size, width, height);
  } else if (reader == DecodeWebp) {
    known = WebpHeaderSize(head, size, width, height);
  } else if (const auto claimed = PictureSizeOf(head, size)) {
    known = true;
    width = claimed->Width;
    height = claimed->Height;
  }
  if (!known) return MaxFileBytes(reader);
  CheckPictureSize(width, height);
  constexpr uint64_t kHeaders = UINT64_C(1) << 24;
  const uint64_t per_pixel = reader == DecodeBmp ? 8 : 10;
  return std::min(MaxFileBytes(reader),
                  per_pixel * static_cast<uint64_t>(std::max<int64_t>(width, 1)) *
                          static_cast<uint64_t>(std::max<int64_t>(height, 1)) +
                      kHeaders);
}

// The largest room a thread keeps for its next read.
constexpr size_t kKeptPictureRoom = size_t{16} << 20;

// The room this thread's last read gave back.
TBitmap& Spare() {
  thread_local TBitmap spare;
  return spare;
}

void Decode(DecodeFn reader, TBitmap& bitmap, const std::string& file_name, const uint8_t* data,
            size_t size) {
  // Decode into another picture so that bitmap only changes on success.
  // That picture is the room this thread last gave back: a caller loading
  // into the same picture again and again takes no fresh memory.
  TBitmap& spare = Spare();
  TBitmap decoded = std::move(spare);
  spare = TBitmap();
  try {
    reader(data, size, decoded);
  } catch (const CancelledError&) {
    throw;  // a reader that saw the cancel: the command ends, the file is fine
  } catch (const VorelError& e) {
    ThrowWithContext(file_name + ": ", e);
  }
  std::swap(bitmap, decoded);
  // A spare this large would stay with the thread; it is given back.
  decoded.ReleaseAbove(kKeptPictureRoom);
  spare = std::move(decoded);
}

}  // namespace

void KeepForNextRead(TBitmap&& picture) {
  TBitmap taken = std::move(picture);
  picture = TBitmap();
  TBitmap& spare = Spare();
  if (taken.Capacity() > spare.Capacity() && taken.Capacity() <= kKeptPictureRoom) {
    spare = std::move(taken);
  }
}

void ReleaseReadBuffers() {
  Spare() = TBitmap();
  ReleasePngFastReadBuffers();
}

void LoadPicture(TBitmap& bitmap, const std::string& file_name) {
  LoadPicture(bitmap, file_name, [&] {
    return TUniqueFd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  });
}

void LoadPicture(TBitmap& bitmap, const std::string& file_name,
                 const std::function<TUniqueFd()>& open_file) {
  std::vector<uint8_t> bytes;
  LoadPicture(bitmap, file_name, open_file, bytes);
}

void LoadPicture(TBitmap& bitmap, const std::string& file_name, std::vector<uint8_t>& file_bytes) {
  LoadPicture(
      bitmap, file_name,
      [&] { return TUniqueFd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)); },
      file_bytes);
}

void LoadPicture(TBitmap& bitmap, const std::string& file_name,
                 const std::function<TUniqueFd()>& open_file, std::vector<uint8_t>& bytes) {
  const char* foreign_class = nullptr;  // a picture kind that cannot become a TBitmap
  const DecodeFn reader = ReaderFor(file_name, foreign_class);
  const auto foreign = [&] {
    throw VorelError(TErrorKind::kBadInput,
                     std::string(foreign_class) + " を TBitmap に代入することはできません");
  };
  if (foreign_class != nullptr) {
    // Icons and metafiles are known picture kinds, so the file is opened
    // first; what fails is turning one into a bitmap. Nothing is read.
    ReadFileBytes(open_file(), file_name, UINT64_MAX, 0,
                  [&](const uint8_t*, size_t) { foreign(); });
  }
  // The file's size and the size its header claims are checked before the
  // rest of the file is read: a huge or sparse file is refused at once.
  TUniqueFd file = open_file();
  struct stat st {};
  const bool sized = file.valid() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode);
  ReadFileBytesInto(std::move(file), file_name, MaxFileBytes(reader), bytes, kHeadBytes,
                    [&](const uint8_t* head, size_t size) {
                      uint64_t most = 0;
                      try {
                        most = CheckHead(reader, head, size);
                      } catch (const VorelError& e) {
                        ThrowWithContext(file_name + ": ", e);
                      }
                      if (sized && static_cast<uint64_t>(st.st_size) > most) {
                        throw VorelError(TErrorKind::kBadInput,
                                         "ファイル " + PathForMessage(file_name) +
                                             " は開けません: ファイルが大きすぎます");
                      }
                    });
  Decode(reader, bitmap, file_name, bytes.data(), bytes.size());
}

void LoadPictureBytes(TBitmap& bitmap, const std::string& file_name, const uint8_t* data,
                      size_t size) {
  const char* foreign_class = nullptr;
  const DecodeFn reader = ReaderFor(file_name, foreign_class);
  if (foreign_class != nullptr) {
    throw VorelError(TErrorKind::kBadInput,
                     std::string(foreign_class) + " を TBitmap に代入することはできません");
  }
  try {
    if (size > CheckHead(reader, data, std::min(size, kHeadBytes))) {
      throw VorelError(TErrorKind::kBadInput, "ファイルが大きすぎます");
    }
  } catch (const VorelError& e) {
    ThrowWithContext(file_name + ": ", e);
  }
  Decode(reader, bitmap, file_name, data, size);
}

uint64_t CheckPictureHead(const std::string& file_name, const uint8_t* head, size_t size) {
  const char* foreign_class = nullptr;
  const DecodeFn reader = ReaderFor(file_name, foreign_class);
  if (foreign_class != nullptr) return UINT64_MAX;
  try {
    return CheckHead(reader, head, size);
  } catch (const VorelError& e) {
    ThrowWithContext(file_name + ": ", e);
  }
}

std::optional<TReadCost> ReadCostOf(const std::string& file_name, const uint8_t* head,
                                    size_t size) {
  const size_t dot = ExtensionStart(file_name);
  if (dot == std::string::npos) return std::nullopt;
  const TPictureType* type = PictureTypeForExtension(std::string_view(file_name).substr(dot));
  if (type == nullptr || !HasSignature(type->Decode, head, size)) return std::nullopt;
  int64_t width = 0, height = 0;
  bool alpha = true;
  bool known = false;
  if (type->Decode == DecodeJxl) {
    known = JxlHeaderSize(head, size, width, height, &alpha);
  } else if (type->Decode == DecodeWebp) {
    known = WebpHeaderSize(head, size, width, height, &alpha);
  } else if (const auto claimed = PictureSizeOf(head, size)) {
    known = true;
    width = claimed->Width;
    height = claimed->Height;
    alpha = !HeadRulesOutAlpha(head, size);
  }
  if (!known || width <= 0 || height <= 0) return std::nullopt;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return TReadCost{pixels * (alpha ? 4 : 3), type->ReadWorkBytes(head, size, width, height)};
}

std::optional<TReadCost> ReadCostOfFile(const std::string& path) {
  TUniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return std::nullopt;
  std::vector<uint8_t> head(kReadCostHeadBytes);
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(file.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return ReadCostOf(path, head.data(), got);
}

uint64_t WriteWorkBytesOf(uint8_t pic_type, int64_t width, int64_t height, bool alpha,
                          const TPictureOptions& options) {
  const TPictureType* type = PictureTypeOf(pic_type);
  return type == nullptr ? 0 : type->WriteWorkBytes(width, height, alpha, options);
}

void SavePicture(TBitmap& bitmap, const std::string& file_name, uint8_t pic_type) {
  // A picture saved as BMP is 24-bit from then on, as the file is.
  if (pic_type == kPicBmp) bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  WriteEncodedPicture(EncodePicture(bitmap, pic_type), file_name);
}

}  // namespace vorel
