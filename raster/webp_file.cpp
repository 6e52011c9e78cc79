#include "raster/webp_file.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"

namespace vorel {
namespace {

[[noreturn]] void ReadFailure(const std::string& reason) {
  throw VorelError(TErrorKind::kBadInput, "WebP の読込に失敗しました: " + reason);
}

[[noreturn]] void WriteFailure(const std::string& reason) {
  throw VorelError(TErrorKind::kOutput, "WebP の書込に失敗しました: " + reason);
}

void CheckSize(int64_t w, int64_t h) {
  try {
    CheckPictureSize(w, h);
  } catch (const VorelError& e) {
    ReadFailure(e.what());
  }
  if (w <= 0 || h <= 0) ReadFailure("幅か高さが 0 です");
}

// Decodes a still picture (or one frame's bitstream) into out, of out_size
// bytes with rows stride apart, in colour mode (MODE_BGR, MODE_BGRA). The
// bytes go to libwebp's incremental decoder a slice at a time, and a
// cancel is looked for between slices. False when they do not decode.
bool DecodeInto(const uint8_t* data, size_t size, WEBP_CSP_MODE mode, uint8_t* out, size_t out_size,
                int stride) {
  WebPDecBuffer buffer;
  if (!WebPInitDecBuffer(&buffer)) return false;
  buffer.colorspace = mode;
  buffer.is_external_memory = 1;
  buffer.u.RGBA.rgba = out;
  buffer.u.RGBA.stride = stride;
  buffer.u.RGBA.size = out_size;
  struct IdecDelete {
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
  };
  std::unique_ptr<WebPIDecoder, IdecDelete> idec(WebPINewDecoder(&buffer));
  if (idec == nullptr) return false;
  constexpr size_t kSlice = size_t{1} << 16;
  for (size_t given = std::min(size, kSlice);; given = std::min(size, given + kSlice)) {
    // The bytes stay where they are: each update names a longer prefix.
    const VP8StatusCode status = WebPIUpdate(idec.get(), data, given);
    if (status == VP8_STATUS_OK) return true;
    if (status != VP8_STATUS_SUSPENDED || given == size) return false;
    ThrowIfCancelled();
  }
}

// Rows cleared or split between two looks for a cancel.
constexpr int32_t kCancelBandRows = 64;

struct TDemuxDelete {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The first frame of an animation as a player shows it: the canvas cleared
// to transparent black and the frame's own pixels at its place (a first
// frame is never blended). Only the frame is decoded, at its own size, so a
// tiny frame on a huge canvas costs the canvas once, in the picture itself,
// not twice more inside libwebp's animation decoder.
void DecodeFirstFrame(const uint8_t* data, size_t size, TBitmap& out) {
  const WebPData input{data, size};
  std::unique_ptr<WebPDemuxer, TDemuxDelete> demux(WebPDemux(&input));
  if (demux == nullptr) ReadFailure("データが壊れています");
  const uint32_t canvas_width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const uint32_t canvas_height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  CheckSize(canvas_width, canvas_height);
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) ReadFailure("最初のコマを読めません");
  struct Release {
    WebPIterator& it;
    ~Release() { WebPDemuxReleaseIterator(&it); }
  } release{frame};
  if (frame.width <= 0 || frame.height <= 0 || frame.x_offset < 0 || frame.y_offset < 0 ||
      static_cast<uint64_t>(frame.x_offset) + static_cast<uint64_t>(frame.width) > canvas_width ||
      static_cast<uint64_t>(frame.y_offset) + static_cast<uint64_t>(frame.height) > canvas_height) {
    ReadFailure("最初のコマを読めません");
  }
  const size_t frame_stride = static_cast<size_t>(frame.width) * 4;
  std::vector<uint8_t> pixels(frame_stride * static_cast<size_t>(frame.height));
  if (!DecodeInto(frame.fragment.bytes, frame.fragment.size, MODE_BGRA, pixels.data(),
                  pixels.size(), static_cast<int>(frame_stride))) {
    ReadFailure("最初のコマを読めません");
  }
  out.Reset(static_cast<int32_t>(canvas_width), static_cast<int32_t>(canvas_height),
            TPixelFormat::pf24bit);
  // Outside the first frame the canvas is clear, as a player shows it.
  out.EnableAlpha();
  for (int32_t y = 0; y < out.Height(); ++y) {
    if (y > 0 && y % kCancelBandRows == 0) ThrowIfCancelled();
    std::memset(out.ScanLine(y), 0, out.Stride());
    std::memset(out.AlphaLine(y), 0, static_cast<size_t>(out.Width()));
  }
  for (int y = 0; y < frame.height; ++y) {
    if (y > 0 && y % kCancelBandRows == 0) ThrowIfCancelled();
    const uint8_t* src = pixels.data() + static_cast<size_t>(y) * frame_stride;
    uint8_t* dst = out.ScanLine(frame.y_offset + y) + 3 * static_cast<size_t>(frame.x_offset);
    uint8_t* alpha = out.AlphaLine(frame.y_offset + y) + frame.x_offset;
    SplitBgra(src, frame.width, dst, alpha);
  }
  out.DropAlphaIfOpaque();
}

}  // namespace

bool WebpHeaderSize(const uint8_t* data, size_t size, int64_t& width, int64_t& height,
                    bool* alpha) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return false;
  width = features.width;
  height = features.height;
  if (alpha != nullptr) *alpha = features.has_alpha != 0 || features.has_animation != 0;
  return true;
}

uint64_t WebpReadWorkBytes(const uint8_t* head, size_t size, int64_t width, int64_t height) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(head, size, &features) != VP8_STATUS_OK || width <= 0 || height <= 0) {
    return 0;
  }
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t rows = static_cast<uint64_t>(width) * 4 * 64;  // a lossy decoder's rows
  if (features.has_animation) {
    // The first frame, at most the canvas, as BGRA, and libwebp's ARGB
    // picture of it should it be lossless.
    return 8 * pixels + rows;
  }
  // libwebp holds a lossless picture whole as ARGB, and a lossy one's
  // alpha plane whole; a picture with alpha comes through a BGRA picture.
  const bool lossless = features.format != 1;
  uint64_t bytes = rows + (lossless ? 4 * pixels : 0);
  if (features.has_alpha) bytes += 4 * pixels + (lossless ? 0 : pixels);
  return bytes;
}

void DecodeWebp(const uint8_t* data, size_t size, TBitmap& out) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data, size, &features);
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) ReadFailure("ファイルが途中で切れています");
  if (status != VP8_STATUS_OK) ReadFailure("WebP のヘッダではありません");
  CheckSize(features.width, features.height);
  if (features.has_animation) {
    DecodeFirstFrame(data, size, out);
    return;
  }
  out.Reset(features.width, features.height, TPixelFormat::pf24bit);
  if (features.has_alpha) {
    // Decoded as BGRA, then split into the colour rows and the alpha plane.
    const size_t row = static_cast<size_t>(out.Width()) * 4;
    std::vector<uint8_t> bgra(row * static_cast<size_t>(out.Height()));
    if (!DecodeInto(data, size, MODE_BGRA, bgra.data(), bgra.size(), static_cast<int>(row))) {
      ReadFailure("データが壊れています");
    }
    out.EnableAlpha();
    for (int32_t y = 0; y < out.Height(); ++y) {
      if (y > 0 && y % kCancelBandRows == 0) ThrowIfCancelled();
      SplitBgra(bgra.data() + static_cast<size_t>(y) * row, out.Width(), out.ScanLine(y),
                out.AlphaLine(y));
    }
    out.DropAlphaIfOpaque();
    return;
  }
  const size_t bytes = out.Stride() * static_cast<size_t>(out.Height());
  // The picture's rows lie one after another, so they take the whole decode.
  if (!DecodeInto(data, size, MODE_BGR, out.ScanLine(0), bytes, static_cast<int>(out.Stride()))) {
    ReadFailure("データが壊れています");
  }
}

uint64_t WebpWriteWorkBytes(int64_t width, int64_t height, bool /*alpha*/) {
  if (width <= 0 || height <= 0) return 0;
  return 36 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + (UINT64_C(12) << 20);
}

std::vector<uint8_t> EncodeWebp(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  if (w <= 0 || h <= 0)
    throw VorelError(TErrorKind::kOutput, "幅か高さが 0 の画像は保存できません");
  if (w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION) {
    WriteFailure("幅と高さは " + std::to_string(WEBP_MAX_DIMENSION) + " までです");
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) WriteFailure("エンコーダを準備できません");
  config.lossless = 1;
  config.exact = 1;
  config.quality = 75;  // cwebp's default for lossless: effort, not fidelity
  config.method = 4;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) WriteFailure("エンコーダを準備できません");
  picture.use_argb = 1;
  picture.width = w;
  picture.height = h;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  bool imported = false;
  if (bitmap.HasAlpha()) {
    const size_t row = static_cast<size_t>(w) * 4;
    std::vector<uint8_t> bgra(row * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
      JoinBgra(bitmap.ScanLine(y), bitmap.AlphaLine(y), w,
               bgra.data() + static_cast<size_t>(y) * row);
    }
    imported = WebPPictureImportBGRA(&picture, bgra.data(), static_cast<int>(row)) != 0;
  } else {
    imported =
        WebPPictureImportBGR(&picture, bitmap.ScanLine(0), static_cast<int>(bitmap.Stride())) != 0;
  }
  const bool encoded = imported && WebPEncode(&config, &picture) != 0;
  const int error = picture.error_code;
  WebPPictureFree(&picture);
  std::vector<uint8_t> out;
  if (encoded) out.assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!encoded) WriteFailure("圧縮に失敗しました (" + std::to_string(error) + ")");
  return out;
}

}  // namespace vorel
