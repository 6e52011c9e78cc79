#include "raster/jpeg_file.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "common/cancel.h"
#include "common/error.h"

namespace vorel {
namespace {

// The error manager and the longjmp target. Plain data only: a longjmp out
// of libjpeg must not skip a destructor.
struct TErrorContext {
  jpeg_error_mgr mgr;  // first member: libjpeg hands back a pointer to it
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  const char* reason = nullptr;  // our own reason to stop, in place of libjpeg's
  bool cancelled = false;
};

void ErrorExit(j_common_ptr c) {
  auto* err = reinterpret_cast<TErrorContext*>(c->err);
  if (err->reason != nullptr) {
    std::snprintf(err->message, sizeof err->message, "%s", err->reason);
  } else {
    (*c->err->format_message)(c, err->message);
  }
  longjmp(err->jump, 1);
}

// A progressive file may repeat its scans without end, each one a pass over
// the whole picture: a few kilobytes can cost minutes. Encoders write a
// dozen or so; libjpeg-turbo's own tools stop at 500.
constexpr int kMostScans = 500;

// libjpeg's progress hook, called at least once per row band of every scan
// and of the output: stops a file with too many scans, and a cancelled
// command between two bands.
void OnProgress(j_common_ptr c) {
  auto* err = reinterpret_cast<TErrorContext*>(c->err);
  if (CancelRequested()) {
    err->cancelled = true;
    err->reason = "処理を中止しました";
    ErrorExit(c);
  }
  if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMostScans) {
    err->reason = "スキャンが多すぎます";
    ErrorExit(c);
  }
}

void OutputMessage(j_common_ptr) {}

// Warnings are ignored (libjpeg recovers from corrupt data on its own),
// except the data ending before the image is complete, at the end of the
// file or at a marker: libjpeg would fill the rest with grey, and a picture
// that is silently half grey is worse than a clear failure.
void EmitMessage(j_common_ptr c, int level) {
  if (level < 0) {
    if (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_HIT_MARKER) ErrorExit(c);
    ++c->err->num_warnings;
  }
}

void InitError(TErrorContext& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrorExit;
  err.mgr.output_message = OutputMessage;
  err.mgr.emit_message = EmitMessage;
  err.message[0] = '\0';
}

struct TDecompressGuard {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress{OnProgress, 0, 0, 0, 0};
  bool created = false;
  ~TDecompressGuard() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// The libjpeg part of the decode. Returns false after a libjpeg error,
// whose text is then in err.message. No object with a destructor lives in
// this frame. CheckPictureSize and TBitmap::Reset may throw; they are never
// called from inside libjpeg.
bool ReadJpeg(TDecompressGuard& g, TErrorContext& err, const uint8_t* data, size_t size,
              TBitmap& out) {
  j_decompress_ptr c = &g.cinfo;
  c->err = &err.mgr;
  if (setjmp(err.jump)) return false;
  jpeg_create_decompress(c);
  g.created = true;
  c->progress = &g.progress;
  jpeg_mem_src(c, data, static_cast<unsigned long>(size));
  jpeg_read_header(c, TRUE);
  CheckPictureSize(c->image_width, c->image_height);

  c->dct_method = JDCT_FLOAT;
  c->do_block_smoothing = TRUE;
  TPixelFormat format = TPixelFormat::pf24bit;
  int components = 3;
  switch (c->jpeg_color_space) {
    case JCS_GRAYSCALE:
      c->out_color_space = JCS_GRAYSCALE;
      format = TPixelFormat::pf8bit;  // a grey palette picture
      components = 1;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      c->out_color_space = JCS_CMYK;  // libjpeg turns YCCK into CMYK
      components = 4;
      break;
    default:
      c->out_color_space = JCS_EXT_BGR;  // straight into our row layout
      break;
  }
  jpeg_start_decompress(c);
  if (c->output_components != components) ERREXIT(c, JERR_BAD_J_COLORSPACE);

  const int32_t w = static_cast<int32_t>(c->output_width);
  const int32_t h = static_cast<int32_t>(c->output_height);
  out.Reset(w, h, format);
  if (components == 3) {
    while (c->output_scanline < c->output_height) {
      JSAMPROW row = out.ScanLine(static_cast<int32_t>(c->output_scanline));
      jpeg_read_scanlines(c, &row, 1);
    }
  } else {
    // Freed with the decompressor.
    JSAMPARRAY buffer = (*c->mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
        static_cast<JDIMENSION>(static_cast<size_t>(w) * static_cast<size_t>(components)), 1);
    // Adobe writes CMYK inverted (0 = full ink); others store plain ink.
    const bool inverted = c->saw_Adobe_marker != 0;
    while (c->output_scanline < c->output_height) {
      uint8_t* d = out.ScanLine(static_cast<int32_t>(c->output_scanline));
      jpeg_read_scanlines(c, buffer, 1);
      const uint8_t* s = buffer[0];
      if (components == 1) {
        for (int32_t x = 0; x < w; ++x) {
          d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
        }
      } else {
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = s + 4 * static_cast<size_t>(x);
          unsigned cc = p[0], m = p[1], y = p[2], k = p[3];
          if (!inverted) {
            cc = 255 - cc;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
          }
          // Now 255 means no ink: each channel is what its ink and black leave.
          d[3 * x] = static_cast<uint8_t>((y * k + 127) / 255);
          d[3 * x + 1] = static_cast<uint8_t>((m * k + 127) / 255);
          d[3 * x + 2] = static_cast<uint8_t>((cc * k + 127) / 255);
        }
      }
    }
  }
  jpeg_finish_decompress(c);
  return true;
}

}  // namespace

uint64_t JpegReadWorkBytes(const uint8_t* head, size_t size, int64_t width, int64_t height) {
  if (size < 4 || head[0] != 0xFF || head[1] != 0xD8 || width <= 0 || height <= 0) return 0;
  const auto w = static_cast<uint64_t>(width);
  const auto h = static_cast<uint64_t>(height);
  bool progressive = false;
  int components = 0;
  int h_samples[4] = {}, v_samples[4] = {};
  int h_max = 1, v_max = 1;
  int first_scan = -1;  // components of the first scan, when the head holds it
  size_t pos = 2;
  while (pos + 4 <= size) {
    if (head[pos] != 0xFF) break;
    const uint8_t marker = head[pos + 1];
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9) break;
    const size_t length = static_cast<size_t>(head[pos + 2]) << 8 | head[pos + 3];
    if (length < 2) break;
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && components == 0) {
      if (pos + 10 > size) break;
      // SOF2, 6, 10 and 14 are progressive.
      progressive = (marker & 0x03) == 0x02;
      components = head[pos + 9];
      for (int c = 0; c < components && c < 4 && pos + 13 + 3 * static_cast<size_t>(c) <= size;
           ++c) {
        const uint8_t sampling = head[pos + 11 + 3 * static_cast<size_t>(c)];
        h_samples[c] = std::max(1, sampling >> 4);
        v_samples[c] = std::max(1, sampling & 0x0F);
        h_max = std::max(h_max, h_samples[c]);
        v_max = std::max(v_max, v_samples[c]);
      }
    }
    if (marker == 0xDA) {
      if (pos + 5 <= size) first_scan = head[pos + 4];
      break;
    }
    pos += 2 + length;
  }
  if (components == 0) return 0;
  // libjpeg's row buffers: a band of MCU rows of every component through
  // the inverse transform, upsampling and colour conversion, and our CMYK
  // or grey row.
  const auto band = static_cast<uint64_t>(v_max) * 8;
  uint64_t bytes = 3 * w * band * static_cast<uint64_t>(components) + 4 * w;
  // A progressive file, or one whose first scan leaves components for later
  // scans, keeps every coefficient of the picture: 64 of 2 bytes a block.
  if (progressive || (first_scan >= 0 && first_scan < components)) {
    for (int c = 0; c < std::min(components, 4); ++c) {
      const uint64_t cw = (w * static_cast<uint64_t>(h_samples[c]) + h_max - 1) / h_max;
      const uint64_t ch = (h * static_cast<uint64_t>(v_samples[c]) + v_max - 1) / v_max;
      bytes += (cw + 7) / 8 * ((ch + 7) / 8) * 128;
    }
  }
  return bytes;
}

namespace {

// Size of the buffer the output starts in; libjpeg's memory destination
// doubles it as needed.
constexpr unsigned long kFirstOutputBytes = 1 << 16;

// The compressor and its output. The first buffer is ours: libjpeg neither
// allocates nor frees it. Once it has grown, libjpeg owns the larger buffer
// but says where it is only in term_destination, which an error skips, so
// the destructor calls it before freeing. Both run whether the encode ends
// normally or by longjmp.
struct TCompressGuard {
  jpeg_compress_struct cinfo;
  bool created = false;
  unsigned char* first = nullptr;
  unsigned char* output = nullptr;  // first, or the larger buffer libjpeg grew
  unsigned long output_bytes = 0;   // the buffer's size; after the encode, the data's
  ~TCompressGuard() {
    if (created) {
      if (cinfo.dest != nullptr) (*cinfo.dest->term_destination)(&cinfo);
      jpeg_destroy_compress(&cinfo);
    }
    if (output != first) std::free(output);
    std::free(first);
  }
};

bool WriteJpeg(TCompressGuard& g, TErrorContext& err, const TBitmap& bitmap) {
  j_compress_ptr c = &g.cinfo;
  c->err = &err.mgr;
  if (setjmp(err.jump)) return false;
  jpeg_create_compress(c);
  g.created = true;
  g.output = g.first;
  g.output_bytes = kFirstOutputBytes;
  jpeg_mem_dest(c, &g.output, &g.output_bytes);

  c->image_width = static_cast<JDIMENSION>(bitmap.Width());
  c->image_height = static_cast<JDIMENSION>(bitmap.Height());
  c->input_components = 3;
  c->in_color_space = JCS_EXT_BGR;  // our row layout; stored as YCbCr
  jpeg_set_defaults(c);
  jpeg_set_quality(c, 90, TRUE);  // baseline-compatible tables
  c->dct_method = JDCT_FLOAT;
  c->optimize_coding = FALSE;  // the standard Huffman tables
  c->restart_interval = 0;
  c->restart_in_rows = 0;
  c->write_JFIF_header = TRUE;
  c->comp_info[0].h_samp_factor = 2;
  c->comp_info[0].v_samp_factor = 2;
  for (int k = 1; k < 3; ++k) {
    c->comp_info[k].h_samp_factor = 1;
    c->comp_info[k].v_samp_factor = 1;
  }
  jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    // libjpeg does not write through the row pointer.
    JSAMPROW row = const_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int32_t>(c->next_scanline)));
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

}  // namespace

void DecodeJpeg(const uint8_t* data, size_t size, TBitmap& out) {
  TErrorContext err;
  InitError(err);
  TDecompressGuard g;
  const std::string prefix = "JPEG の読込に失敗しました: ";
  bool ok = false;
  try {
    ok = ReadJpeg(g, err, data, size, out);
  } catch (const VorelError& e) {
    ThrowWithContext(prefix, e);
  }
  if (err.cancelled) throw CancelledError();
  if (!ok) throw VorelError(TErrorKind::kBadInput, prefix + err.message);
}

uint64_t JpegWriteWorkBytes(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  return 2 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + (UINT64_C(4) << 20);
}

std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) {
    throw VorelError(TErrorKind::kOutput, "幅か高さが 0 の画像は保存できません");
  }
  TErrorContext err;
  InitError(err);
  TCompressGuard g;
  g.first = static_cast<unsigned char*>(std::malloc(kFirstOutputBytes));
  if (g.first == nullptr) throw std::bad_alloc();
  if (!WriteJpeg(g, err, bitmap)) {
    throw VorelError(TErrorKind::kOutput, std::string("JPEG の書込に失敗しました: ") + err.message);
  }
  return std::vector<uint8_t>(g.output, g.output + g.output_bytes);
}

}  // namespace vorel
