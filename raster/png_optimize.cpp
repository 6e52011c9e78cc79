/*
 * Turns a 24-bit picture, with an optional alpha plane, into the bytes of a PNG held in memory.
 * ChoosePngLayout scans the pixels first and settles colour type, bit depth and palette;
 * EncodePngOptimized then converts the rows to that layout, filters or packs them into one buffer,
 * compresses the buffer in a single call and wraps the result in chunks. The two passes must see
 * the same unchanged bitmap, because the second looks up each pixel in the palette the first one
 * built. Errors leave as VorelError.
 */
#include "raster/png_optimize.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/error.h"
#include "raster/png_file.h"

namespace vorel {
namespace {

// Pixels are stored blue, green, red, so the bytes 01 02 03 give 0x030201, that is 0xRRGGBB.
uint32_t ColourAt(const uint8_t* p) {
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// A pixel of a picture with alpha as one key: 0xAARRGGBB.
uint32_t KeyAt(const TBitmap& bitmap, int32_t x, int32_t y) {
  return static_cast<uint32_t>(bitmap.AlphaLine(y)[x]) << 24 |
         ColourAt(bitmap.ScanLine(y) + 3 * static_cast<size_t>(x));
}

// Up to 257 distinct colours with their counts, in a small open-addressed
// table: enough to tell whether a palette holds the picture.
class TColourCount {
 public:
  // False once a 257th colour turns up.
  bool Add(uint32_t colour, uint64_t times) {
    // The 32-bit product wraps, and its top 10 bits give a slot from 0 to 1023, which matches the
    // table's 1024 entries.
    size_t slot = (colour * 2654435761u) >> 22;  // 10 bits
    while (true) {
      Entry& e = table_[slot];
      // A count of zero marks a free slot, since colour 0 is plain black and can't. So times must
      // be at least 1. At most 256 of the 1024 slots are ever filled, so probing always reaches a
      // free slot or the colour itself.
      if (e.count == 0) {
        if (++distinct_ > 256) return false;
        e.colour = colour;
        e.count = times;
        return true;
      }
      if (e.colour == colour) {
        e.count += times;
        return true;
      }
      // Linear probing. The mask wraps slot 1023 round to 0 and needs a table size that is a power
      // of two.
      slot = (slot + 1) & (table_.size() - 1);
    }
  }
  std::vector<std::pair<uint64_t, uint32_t>> ByFrequency() const {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (const Entry& e : table_) {
      if (e.count != 0) out.emplace_back(e.count, e.colour);
    }
    // Most frequent first; ties by colour, so the order is always the same.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    return out;
  }

 private:
  struct Entry {
    uint32_t colour = 0;
    uint64_t count = 0;
  };
  std::array<Entry, 1024> table_{};
  int distinct_ = 0;
};

// The PNG predictor: whichever of left, above and upper left lies nearest to a + b - c. For a =
// 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and 0, and c wins. Ties must go to
// a, then b, as decoders repeat the same choice.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Filters row (n bytes, bpp bytes per pixel) against prior with the filter
// of the least sum of absolute values (bytes taken as signed) into out,
// which receives the filter byte and n filtered bytes.
void FilterBestRow(const uint8_t* row, const uint8_t* prior, size_t n, size_t bpp, uint8_t* out,
                   std::vector<uint8_t>& trial) {
  trial.resize(n);
  // Filter 0 always beats this starting cost, so out is filled whatever the row holds.
  uint64_t best_cost = UINT64_MAX;
  for (uint8_t filter = 0; filter < 5; ++filter) {
    uint64_t cost = 0;
    for (size_t i = 0; i < n; ++i) {
      // Neighbours left of the row or above the first row count as zero, as the PNG filters define
      // them. The left neighbour is the same channel of the previous pixel, hence the step of bpp
      // bytes.
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = prior != nullptr ? prior[i] : 0;
      const int c = i >= bpp && prior != nullptr ? prior[i - bpp] : 0;
      int predicted = 0;
      switch (filter) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = Paeth(a, b, c);
          break;
        default:
          break;
      }
      // The difference wraps modulo 256, which a decoder undoes by adding. A sample of 3 predicted
      // as 5 gives 254, and that costs 256 - 254 = 2 below.
      const uint8_t v = static_cast<uint8_t>(row[i] - predicted);
      trial[i] = v;
      cost += v < 128 ? v : 256u - v;
    }
    // Strictly less, so on a tie the lower filter number stays.
    if (cost < best_cost) {
      best_cost = cost;
      out[0] = filter;
      std::memcpy(out + 1, trial.data(), n);
    }
  }
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Lets unique_ptr own the compressor, so it is freed on the throwing paths as well.
struct TCompressorDelete {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The layout of a picture with alpha: a palette with tRNS of at most 256
// colour and alpha pairs, or else grey with alpha, or else truecolour with
// alpha.
TPngLayout ChooseAlphaLayout(const TBitmap& bitmap) {
  TPngLayout layout;
  TColourCount count;
  bool fits = true;
  bool grey = true;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* s = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const uint8_t* p = s + 3 * static_cast<size_t>(x);
      grey = grey && p[0] == p[1] && p[0] == p[2];
      // Counting stops at the 257th pair, but the scan goes on, because grey must be known for the
      // whole picture to choose between types 4 and 6.
      if (fits) fits = count.Add(KeyAt(bitmap, x, y), 1);
    }
  }
  if (!fits) {
    layout.ColourType = grey ? 4 : 6;
    return layout;
  }
  const auto colours = count.ByFrequency();
  layout.ColourType = 3;
  layout.BitDepth = colours.size() <= 2    ? 1
                    : colours.size() <= 4  ? 2
                    : colours.size() <= 16 ? 4
                                           : 8;
  size_t alpha_entries = 0;
  for (const auto& [n, key] : colours) {
    layout.Palette.push_back(key & 0xFFFFFF);
    layout.PaletteAlpha.push_back(static_cast<uint8_t>(key >> 24));
    // Remembers the length up to the latest entry that isn't opaque. Alphas 255, 128, 255 leave 2
    // entries, and a reader takes the third as opaque. With all entries opaque the list ends up
    // empty.
    if (key >> 24 != 0xFF) alpha_entries = layout.PaletteAlpha.size();
  }
  // tRNS ends at the last entry that is not opaque.
  layout.PaletteAlpha.resize(alpha_entries);
  return layout;
}

}  // namespace

TPngLayout ChoosePngLayout(const TBitmap& bitmap) {
  // Alpha pictures go their own way, as their palette is keyed by colour and alpha together.
  if (bitmap.HasAlpha()) return ChooseAlphaLayout(bitmap);
  TPngLayout layout;
  TColourCount count;
  bool fits = true;
  bool grey = true;
  for (int32_t y = 0; y < bitmap.Height() && fits; ++y) {
    const uint8_t* s = bitmap.ScanLine(y);
    // Equal neighbours are counted as one run, so the table is touched once per run instead of
    // once per pixel. The first pixel meets its own colour and makes run 1, so a count of zero is
    // not added.
    uint32_t run_colour = ColourAt(s);
    uint64_t run = 0;
    for (size_t x = 0; x < bitmap.Stride(); x += 3) {
      const uint32_t c = ColourAt(s + x);
      if (c == run_colour) {
        ++run;
        continue;
      }
      // Tests the colour that starts a new run. The first run of the row is tested after the loop,
      // so between them the whole row is covered.
      grey = grey && s[x] == s[x + 1] && s[x] == s[x + 2];
      if (!count.Add(run_colour, run)) {
        fits = false;
        break;
      }
      run_colour = c;
      run = 1;
    }
    grey = grey && s[0] == s[1] && s[0] == s[2];
    // The last run has no colour change after it and is added here.
    if (fits && !count.Add(run_colour, run)) fits = false;
  }
  if (!fits) {
    // More than 256 colours; grey only when every pixel is.
    for (int32_t y = 0; y < bitmap.Height() && grey; ++y) {
      const uint8_t* s = bitmap.ScanLine(y);
      for (size_t x = 0; x < bitmap.Stride() && grey; x += 3) {
        grey = s[x] == s[x + 1] && s[x] == s[x + 2];
      }
    }
    layout.ColourType = grey ? 0 : 2;
    return layout;
  }
  const auto colours = count.ByFrequency();
  bool black_white = true;
  for (const auto& [n, c] : colours) black_white = black_white && (c == 0 || c == 0xFFFFFF);
  // One bit per pixel without a PLTE chunk, so this beats a two-entry palette. A picture wholly
  // black or wholly white lands here too.
  if (black_white) {
    layout.ColourType = 0;
    layout.BitDepth = 1;
    return layout;
  }
  // Beyond 16 greys a palette would need 8 bits as well, plus its PLTE chunk. With 16 or fewer the
  // packed palette below is narrower.
  if (grey && colours.size() > 16) {
    layout.ColourType = 0;
    return layout;
  }
  layout.ColourType = 3;
  layout.BitDepth = colours.size() <= 2    ? 1
                    : colours.size() <= 4  ? 2
                    : colours.size() <= 16 ? 4
                                           : 8;
  for (const auto& [n, c] : colours) layout.Palette.push_back(c);
  return layout;
}

std::vector<uint8_t> EncodePngOptimized(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  // Comes before anything else, since the sizes below are cast to unsigned and the layout scan
  // reads the first pixel of each row.
  if (w <= 0 || h <= 0)
    throw VorelError(TErrorKind::kOutput, "幅か高さが 0 の画像は保存できません");
  const TPngLayout layout = ChoosePngLayout(bitmap);
  const bool alpha = bitmap.HasAlpha();
  const size_t channels = layout.ColourType == 2   ? 3
                          : layout.ColourType == 4 ? 2
                          : layout.ColourType == 6 ? 4
                                                   : 1;
  // Rounded up to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes, 13 pixels of
  // truecolour take 39. Each row in raw has one more byte in front for its filter type.
  const size_t row_bytes =
      (static_cast<size_t>(w) * channels * static_cast<size_t>(layout.BitDepth) + 7) / 8;
  std::vector<uint8_t> raw((row_bytes + 1) * static_cast<size_t>(h));

  // Palette lookup: the palette is short, so a sorted copy is searched.
  // Keyed by colour, or by KeyAt for a picture with alpha.
  std::vector<std::pair<uint32_t, uint8_t>> lookup;
  for (size_t i = 0; i < layout.Palette.size(); ++i) {
    // Entries past the end of PaletteAlpha are opaque, the same rule a reader applies to a short
    // tRNS. The key then equals what KeyAt returns for the pixel.
    const uint32_t a = i < layout.PaletteAlpha.size() ? layout.PaletteAlpha[i] : 0xFF;
    lookup.emplace_back(alpha ? a << 24 | layout.Palette[i] : layout.Palette[i],
                        static_cast<uint8_t>(i));
  }
  std::sort(lookup.begin(), lookup.end());
  const auto index_of = [&](uint32_t c) {
    // Index 0 is the smallest second member, so the search lands on the pair with colour c. The
    // result is dereferenced unchecked: c must be in the palette, which holds as the palette was
    // built from these pixels.
    return std::lower_bound(lookup.begin(), lookup.end(), std::make_pair(c, uint8_t{0}))->second;
  };

  std::vector<uint8_t> row(row_bytes), prior(row_bytes), trial;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = bitmap.ScanLine(y);
    uint8_t* out = raw.data() + static_cast<size_t>(y) * (row_bytes + 1);
    if (layout.ColourType == 4 || layout.ColourType == 6) {
      const uint8_t* a = bitmap.AlphaLine(y);
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = s + 3 * static_cast<size_t>(x);
        uint8_t* d = row.data() + static_cast<size_t>(x) * channels;
        if (layout.ColourType == 4) {
          d[0] = p[0];
        } else {
          d[0] = p[2];
          d[1] = p[1];
          d[2] = p[0];
        }
        // Alpha is the last sample in both types: byte 1 after grey, byte 3 after red, green and
        // blue.
        d[channels - 1] = a[x];
      }
      FilterBestRow(row.data(), y > 0 ? prior.data() : nullptr, row_bytes, channels, out, trial);
      // Filters predict from unfiltered samples, so the row just built becomes prior and the old
      // buffer is overwritten next time round.
      std::swap(row, prior);
      continue;
    }
    if (layout.ColourType == 2 || (layout.ColourType == 0 && layout.BitDepth == 8)) {
      if (layout.ColourType == 2) {
        // Relies on Stride being exactly 3 * w, with no padding, since row has just that many
        // bytes.
        for (size_t x = 0; x < bitmap.Stride(); x += 3) {
          row[x] = s[x + 2];
          row[x + 1] = s[x + 1];
          row[x + 2] = s[x];
        }
      } else {
        for (int32_t x = 0; x < w; ++x) row[static_cast<size_t>(x)] = s[3 * static_cast<size_t>(x)];
      }
      FilterBestRow(row.data(), y > 0 ? prior.data() : nullptr, row_bytes, channels, out, trial);
      std::swap(row, prior);
      continue;
    }
    // Packed samples, most significant bits first; such rows compress best
    // unfiltered.
    out[0] = 0;
    // Samples are OR-ed in below, so the bytes start at zero; unused bits after the last pixel
    // stay zero.
    std::memset(out + 1, 0, row_bytes);
    const int depth = layout.BitDepth;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = s + 3 * static_cast<size_t>(x);
      const uint32_t v = layout.ColourType == 3
                             ? index_of(alpha ? KeyAt(bitmap, x, y) : ColourAt(p))
                         : depth == 1 ? (p[0] != 0 ? 1u : 0u)
                                      : p[0];
      const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(depth);
      // With 2 bits per sample, pixel 5 starts at bit 10: byte 1 after the filter byte, shifted
      // left by 8 - 2 - 2 = 4, so index 3 sets 0x30.
      out[1 + bit / 8] |= static_cast<uint8_t>(v << (8 - depth - static_cast<int>(bit % 8)));
    }
  }

  // libdeflate's strongest level rather than zopfli: on the bench's large
  // set, zopfli with 5 iterations made the hub's stream 0.1% larger in 20 s
  // and one difference's 3.7% smaller in 3.6 s, while the whole --optimize
  // encode with libdeflate takes under 5 s.
  std::unique_ptr<libdeflate_compressor, TCompressorDelete> compressor(
      libdeflate_alloc_compressor(12));
  if (compressor == nullptr)
    throw VorelError(TErrorKind::kResource, "PNG の書込に失敗しました: メモリが足りません");
  // Room for the worst case, so incompressible rows fit too; the vector is longer than the stream,
  // and zlib_size gives the part to write.
  std::vector<uint8_t> zlib(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
  const size_t zlib_size =
      libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), zlib.data(), zlib.size());
  if (zlib_size == 0)
    throw VorelError(TErrorKind::kOutput, "PNG の書込に失敗しました: 圧縮に失敗しました");

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> png(kSignature, kSignature + 8);
  uint8_t ihdr[13];
  Put32(ihdr, static_cast<uint32_t>(w));
  Put32(ihdr + 4, static_cast<uint32_t>(h));
  ihdr[8] = static_cast<uint8_t>(layout.BitDepth);
  ihdr[9] = static_cast<uint8_t>(layout.ColourType);
  // Compression method, filter method and interlace method: deflate, the five row filters, no
  // interlacing.
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  PutPngChunk(png, "IHDR", ihdr, sizeof ihdr);
  // PNG wants PLTE before tRNS and both before the first IDAT.
  if (layout.ColourType == 3) {
    std::vector<uint8_t> plte;
    for (uint32_t c : layout.Palette) {
      plte.push_back(static_cast<uint8_t>(c >> 16));
      plte.push_back(static_cast<uint8_t>(c >> 8));
      plte.push_back(static_cast<uint8_t>(c));
    }
    PutPngChunk(png, "PLTE", plte.data(), plte.size());
    if (!layout.PaletteAlpha.empty()) {
      PutPngChunk(png, "tRNS", layout.PaletteAlpha.data(), layout.PaletteAlpha.size());
    }
  }
  constexpr size_t kIdatSize = 65535;
  // Readers join the IDAT chunks back into one stream, so the cuts may fall anywhere. A stream of
  // 70000 bytes becomes chunks of 65535 and 4465.
  for (size_t at = 0; at < zlib_size; at += kIdatSize) {
    PutPngChunk(png, "IDAT", zlib.data() + at, std::min(kIdatSize, zlib_size - at));
  }
  PutPngChunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace vorel
