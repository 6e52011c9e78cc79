#include "raster/webp_file.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/error.h"

namespace vorel {
namespace {

[[noreturn]] void ReadFailure(const std::string& reason) {
  throw VorelError("WebP の読込に失敗しました: " + reason);
}

[[noreturn]] void WriteFailure(const std::string& reason) {
  throw VorelError("WebP の書込に失敗しました: " + reason);
}

void CheckSize(int64_t w, int64_t h) {
  try {
    CheckPictureSize(w, h);
  } catch (const VorelError& e) {
    ReadFailure(e.what());
  }
  if (w <= 0 || h <= 0) ReadFailure("幅か高さが 0 です");
}

struct AnimDecoderDelete {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The first frame of an animation, composed on the canvas as a player shows it.
void DecodeFirstFrame(const uint8_t* data, size_t size, TBitmap& out) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) ReadFailure("デコーダを準備できません");
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData input{data, size};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> dec(WebPAnimDecoderNew(&input, &options));
  if (dec == nullptr) ReadFailure("データが壊れています");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(dec.get(), &info)) ReadFailure("データが壊れています");
  CheckSize(info.canvas_width, info.canvas_height);
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || frame == nullptr) {
    ReadFailure("最初のコマを読めません");
  }
  out.Reset(static_cast<int32_t>(info.canvas_width), static_cast<int32_t>(info.canvas_height),
            TPixelFormat::pf24bit);
  const size_t w = info.canvas_width;
  for (int32_t y = 0; y < out.Height(); ++y) {
    const uint8_t* s = frame + static_cast<size_t>(y) * w * 4;
    uint8_t* d = out.ScanLine(y);
    for (size_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
  }
}

}  // namespace

bool WebpHeaderSize(const uint8_t* data, size_t size, int64_t& width, int64_t& height) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return false;
  width = features.width;
  height = features.height;
  return true;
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
  const size_t bytes = out.Stride() * static_cast<size_t>(out.Height());
  // The picture's rows lie one after another, so they take the whole
  // decode; alpha is not asked for, which drops it.
  if (WebPDecodeBGRInto(data, size, out.ScanLine(0), bytes, static_cast<int>(out.Stride())) ==
      nullptr) {
    ReadFailure("データが壊れています");
  }
}

std::vector<uint8_t> EncodeWebp(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  if (w <= 0 || h <= 0) throw VorelError("幅か高さが 0 の画像は保存できません");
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
  const bool imported =
      WebPPictureImportBGR(&picture, bitmap.ScanLine(0), static_cast<int>(bitmap.Stride())) != 0;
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
