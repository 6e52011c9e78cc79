#include "raster/jxl_file.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <string>
#include <tuple>
#include <utility>

#include "common/cancel.h"
#include "common/error.h"

namespace vorel {
namespace {

// libjxl's parallel runner on the caller's oneTBB arena, so an encode adds
// no threads of its own to those of the command. The loop is isolated: a
// worker waiting for it takes only its pieces, never an outer task that
// might wait for this very encode. libjxl runs every stage of every frame
// through it, so it is also where a cancel is seen: the pieces not yet run
// are passed over and libjxl is told the stage failed.
JxlParallelRetCode TbbRunner(void* /*runner_opaque*/, void* jpegxl_opaque, JxlParallelRunInit init,
                             JxlParallelRunFunction func, uint32_t start_range,
                             uint32_t end_range) {
  if (CancelRequested()) return -1;
  const int threads = tbb::this_task_arena::max_concurrency();
  const JxlParallelRetCode ret =
      init(jpegxl_opaque, static_cast<size_t>(threads > 0 ? threads : 1));
  if (ret != 0) return ret;
  if (end_range <= start_range) return 0;
  std::atomic<bool> stopped{false};
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<uint32_t>(start_range, end_range, 1),
                      [&](const tbb::blocked_range<uint32_t>& r) {
                        if (stopped.load(std::memory_order_relaxed)) return;
                        if (CancelRequested()) {
                          stopped.store(true, std::memory_order_relaxed);
                          return;
                        }
                        const int index = tbb::this_task_arena::current_thread_index();
                        const size_t thread =
                            index >= 0 && index < threads ? static_cast<size_t>(index) : 0;
                        for (uint32_t v = r.begin(); v != r.end(); ++v) {
                          func(jpegxl_opaque, v, thread);
                        }
                      });
  });
  return stopped.load() ? -1 : 0;
}

// A stage the runner stopped for a cancel fails in libjxl like any other:
// the cancel is what is raised then.
[[noreturn]] void ReadFailure(const std::string& reason) {
  ThrowIfCancelled();
  throw VorelError(TErrorKind::kBadInput, "JPEG XL の読込に失敗しました: " + reason);
}

[[noreturn]] void WriteFailure(const std::string& reason) {
  ThrowIfCancelled();
  throw VorelError(TErrorKind::kOutput, "JPEG XL の書込に失敗しました: " + reason);
}

// Orientations 5 to 8 turn the picture a quarter: the sides swap.
std::pair<int64_t, int64_t> DeliveredSize(const JxlBasicInfo& info) {
  if (info.orientation >= JXL_ORIENT_TRANSPOSE) return {info.ysize, info.xsize};
  return {info.xsize, info.ysize};
}

bool AllGrey(const TBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* s = bitmap.ScanLine(y);
    for (size_t x = 0; x < bitmap.Stride(); x += 3) {
      if (s[x] != s[x + 1] || s[x] != s[x + 2]) return false;
    }
  }
  return true;
}

// The alpha channel as the first extra channel, its colours kept where it is
// 0 so that the colour rows come back as they were.
bool SetAlphaChannel(JxlEncoder* enc, JxlEncoderFrameSettings* settings, bool alpha) {
  if (!alpha) return true;
  JxlExtraChannelInfo extra;
  JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &extra);
  extra.bits_per_sample = 8;
  return JxlEncoderSetExtraChannelInfo(enc, 0, &extra) == JXL_ENC_SUCCESS &&
         JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_KEEP_INVISIBLE, 1) ==
             JXL_ENC_SUCCESS;
}

// Checks the frames the first picture is made of before any of them is
// decoded. libjxl shows a file's first picture with every frame up to it
// merged in: the layers of a still picture, the zero-duration frames of an
// animation before the first shown one. Each frame merged costs about the
// whole canvas, so a few kilobytes of tiny frames on a large canvas would
// take minutes; more than kMaxFirstPictureLayers frames, or frames that
// cost more than kMaxLayerPixels canvas pixels together, are refused. Frame
// headers are read without decoding any pixels (libjxl skips the frames by
// their table of contents), so this costs little.
void CheckFirstPictureLayers(const uint8_t* data, size_t size) {
  JxlDecoderPtr dec = JxlDecoderMake(nullptr);
  if (dec == nullptr) ReadFailure("メモリが足りません");
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
      JxlDecoderSetCoalescing(dec.get(), JXL_FALSE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.get(), data, size) != JXL_DEC_SUCCESS) {
    ReadFailure("デコーダを準備できません");
  }
  // The input is left open here and below: with it closed, libjxl reports a
  // truncated file as a plain error and prints its own line on stderr; open,
  // it asks for more input, which is the truncation the reader reports.
  uint64_t canvas = 0;
  uint64_t layers = 0;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    if (status == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo info;
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) return;
      canvas = static_cast<uint64_t>(info.xsize) * info.ysize;
      continue;
    }
    // Whatever else happens is the real decode's to report.
    if (status != JXL_DEC_FRAME) return;
    JxlFrameHeader header;
    if (JxlDecoderGetFrameHeader(dec.get(), &header) != JXL_DEC_SUCCESS) return;
    ++layers;
    if (layers > kMaxFirstPictureLayers || layers * canvas > kMaxLayerPixels) {
      ReadFailure("最初の画像のコマが多すぎます");
    }
    if (header.duration != 0 || header.is_last) return;
    ThrowIfCancelled();
  }
}

}  // namespace

uint64_t JxlReadWorkBytes(const uint8_t* head, size_t size, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  // Group buffers of 256 x 256 float samples on each of up to 16 workers,
  // and an eighth of the picture for what libjxl keeps of a whole frame.
  constexpr uint64_t kGroupBuffers = UINT64_C(48) << 20;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // A picture with alpha comes as RGBA, split afterwards.
  int64_t w = 0, h = 0;
  bool alpha = true;
  const bool known = JxlHeaderSize(head, size, w, h, &alpha);
  return kGroupBuffers + pixels * 3 / 8 + (!known || alpha ? 4 * pixels : 0);
}

bool JxlHeaderSize(const uint8_t* data, size_t size, int64_t& width, int64_t& height, bool* alpha) {
  const JxlSignature signature = JxlSignatureCheck(data, size);
  if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER) return false;
  JxlDecoderPtr dec = JxlDecoderMake(nullptr);
  if (dec == nullptr) return false;
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS) return false;
  if (JxlDecoderSetInput(dec.get(), data, size) != JXL_DEC_SUCCESS) return false;
  if (JxlDecoderProcessInput(dec.get()) != JXL_DEC_BASIC_INFO) return false;
  JxlBasicInfo info;
  if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) return false;
  std::tie(width, height) = DeliveredSize(info);
  if (alpha != nullptr) *alpha = info.alpha_bits > 0;
  return true;
}

void DecodeJxl(const uint8_t* data, size_t size, TBitmap& out) {
  // libjxl prints its own line for a bad signature; the reason is ours.
  switch (JxlSignatureCheck(data, size)) {
    case JXL_SIG_NOT_ENOUGH_BYTES:
      ReadFailure("ファイルが途中で切れています");
    case JXL_SIG_INVALID:
      ReadFailure("JPEG XL のヘッダではありません");
    default:
      break;
  }
  CheckFirstPictureLayers(data, size);
  JxlDecoderPtr dec = JxlDecoderMake(nullptr);
  if (dec == nullptr) ReadFailure("メモリが足りません");
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      JxlDecoderSetParallelRunner(dec.get(), TbbRunner, nullptr) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.get(), data, size) != JXL_DEC_SUCCESS) {
    ReadFailure("デコーダを準備できません");
  }
  JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  bool have_info = false;
  std::vector<uint8_t> rgba;  // the pixels as decoded, when the picture has alpha
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    switch (status) {
      case JXL_DEC_BASIC_INFO: {
        JxlBasicInfo info;
        if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) {
          ReadFailure("ヘッダが壊れています");
        }
        const auto [w, h] = DeliveredSize(info);
        try {
          CheckPictureSize(w, h);
        } catch (const VorelError& e) {
          ReadFailure(e.what());
        }
        if (w == 0 || h == 0) ReadFailure("幅か高さが 0 です");
        out.Reset(static_cast<int32_t>(w), static_cast<int32_t>(h), TPixelFormat::pf24bit);
        out.SetReducedFromDeepSamples(info.bits_per_sample > 8 || info.alpha_bits > 8);
        if (info.alpha_bits > 0) {
          format.num_channels = 4;
          rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        }
        have_info = true;
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        size_t needed = 0;
        uint8_t* buffer = rgba.empty() ? out.ScanLine(0) : rgba.data();
        const size_t have =
            rgba.empty() ? out.Stride() * static_cast<size_t>(out.Height()) : rgba.size();
        if (!have_info ||
            JxlDecoderImageOutBufferSize(dec.get(), &format, &needed) != JXL_DEC_SUCCESS ||
            needed != have) {
          ReadFailure("画素の大きさが合いません");
        }
        if (JxlDecoderSetImageOutBuffer(dec.get(), &format, buffer, needed) != JXL_DEC_SUCCESS) {
          ReadFailure("画素の受け取りを準備できません");
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE: {
        // The first frame is the picture; any later animation frames are
        // left undecoded. RGB becomes the stored BGR order.
        if (!rgba.empty()) {
          out.EnableAlpha();
          const size_t row = static_cast<size_t>(out.Width()) * 4;
          for (int32_t y = 0; y < out.Height(); ++y) {
            SplitBgra(rgba.data() + static_cast<size_t>(y) * row, out.Width(), out.ScanLine(y),
                      out.AlphaLine(y));
          }
          out.DropAlphaIfOpaque();
        }
        for (int32_t y = 0; y < out.Height(); ++y) {
          uint8_t* s = out.ScanLine(y);
          for (size_t x = 0; x < out.Stride(); x += 3) std::swap(s[x], s[x + 2]);
        }
        return;
      }
      case JXL_DEC_NEED_MORE_INPUT:
        ReadFailure("ファイルが途中で切れています");
      case JXL_DEC_SUCCESS:
        ReadFailure("画像がありません");
      case JXL_DEC_ERROR:
        ReadFailure("データが壊れています");
      default:
        ReadFailure("予期しないデコーダの状態 " + std::to_string(static_cast<int>(status)));
    }
  }
}

uint64_t JxlWriteWorkBytes(int64_t width, int64_t height, bool alpha, int effort) {
  if (width <= 0 || height <= 0) return 0;
  // Bytes a pixel without alpha and with it, by effort.
  uint64_t per_pixel = alpha ? 96 : 76;
  if (effort >= 9) {
    per_pixel = alpha ? 196 : 168;
  } else if (effort == 8) {
    per_pixel = alpha ? 140 : 120;
  } else if (effort == 7) {
    per_pixel = alpha ? 108 : 92;
  }
  return per_pixel * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) +
         (UINT64_C(16) << 20);
}

std::vector<uint8_t> EncodeJxl(const TBitmap& bitmap, int effort) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  if (w <= 0 || h <= 0)
    throw VorelError(TErrorKind::kOutput, "幅か高さが 0 の画像は保存できません");
  if (effort < kMinJxlEffort || effort > kMaxJxlEffort) {
    throw VorelError(TErrorKind::kUsage, "JPEG XL の書込に失敗しました: effort " +
                                             std::to_string(effort) + " は 1 から 9 までです");
  }
  const bool grey = AllGrey(bitmap);
  const bool alpha = bitmap.HasAlpha();
  const uint32_t colour_channels = grey ? 1 : 3;
  const uint32_t channels = colour_channels + (alpha ? 1 : 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * channels);
  uint8_t* p = pixels.data();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = bitmap.ScanLine(y);
    const uint8_t* a = alpha ? bitmap.AlphaLine(y) : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      if (grey) {
        *p++ = s[3 * x];
      } else {
        *p++ = s[3 * x + 2];
        *p++ = s[3 * x + 1];
        *p++ = s[3 * x];
      }
      if (alpha) *p++ = a[x];
    }
  }

  JxlEncoderPtr enc = JxlEncoderMake(nullptr);
  if (enc == nullptr) WriteFailure("メモリが足りません");
  if (JxlEncoderSetParallelRunner(enc.get(), TbbRunner, nullptr) != JXL_ENC_SUCCESS) {
    WriteFailure("エンコーダを準備できません");
  }
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<uint32_t>(w);
  info.ysize = static_cast<uint32_t>(h);
  info.bits_per_sample = 8;
  info.num_color_channels = colour_channels;
  if (alpha) {
    info.alpha_bits = 8;
    info.num_extra_channels = 1;
  }
  info.uses_original_profile = JXL_TRUE;  // lossless needs the pixels' own space
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, grey ? JXL_TRUE : JXL_FALSE);
  // Everything but the effort stays at libjxl's default. Measured at effort
  // 4 on the bench's large set: two previous-channel tree properties
  // (JXL_ENC_FRAME_SETTING_MODULAR_NB_PREV_CHANNELS) make the parts 2.4%
  // smaller for 1.4 times the encode, more than effort 5 gains for less time,
  // but not enough to pass any peer the default does not pass already.
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS ||
      JxlEncoderSetColorEncoding(enc.get(), &colour) != JXL_ENC_SUCCESS || settings == nullptr ||
      !SetAlphaChannel(enc.get(), settings, alpha) ||
      JxlEncoderSetFrameLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS ||
      JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, effort) !=
          JXL_ENC_SUCCESS) {
    WriteFailure("エンコーダの設定に失敗しました");
  }
  const JxlPixelFormat format{channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS) {
    WriteFailure("画素を渡せません");
  }
  JxlEncoderCloseInput(enc.get());
  // libjxl took its own copy of the pixels: the interleaved rows go back
  // before it encodes, the height of its working memory.
  const size_t first_out = pixels.size() / 4 + 4096;
  std::vector<uint8_t>().swap(pixels);

  std::vector<uint8_t> out(first_out);
  size_t used = 0;
  for (;;) {
    uint8_t* next = out.data() + used;
    size_t avail = out.size() - used;
    const JxlEncoderStatus status = JxlEncoderProcessOutput(enc.get(), &next, &avail);
    used = static_cast<size_t>(next - out.data());
    if (status == JXL_ENC_SUCCESS) break;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) WriteFailure("圧縮に失敗しました");
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

}  // namespace vorel
