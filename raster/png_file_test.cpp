/*
 * Checks the PNG reader and writers against references made apart from them: stored digests, a
 * small chunk parser, zlib called directly, libpng alone and outside programs. Reading tests
 * decode suite files or deliberately broken bytes, and compare a pixel digest, a format tag or the
 * error text. Writing tests build a picture, encode it, split the result with Chunks, and then
 * compare the joined IDAT data with expected bytes or decode it again. Colour rows hold blue,
 * green, red while PNG data holds red, green, blue, so each helper that builds reference bytes
 * reverses the three. Pictures come from fixed seeds or formulas, which keeps a failure
 * repeatable.
 */
#include "raster/png_file.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "raster/png_row_filter.h"
#include "tests/testing/error_of.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

std::string SuiteDir() { return testing::TestDataDir() + "/pngsuite/"; }

// Lists the suite's files without their extension, either those whose name begins with 'x' (the
// damaged ones) or the rest. The results serve both as test parameters and as file names, so
// callers add ".png" back. A short listing would only mean fewer test cases, not a failure, which
// is why HasEveryFile pins the counts.
std::vector<std::string> SuiteFiles(bool corrupt) {
  std::vector<std::string> out;
  for (const std::string& name : testing::ListDir(SuiteDir() + "png")) {
    // The length test comes first because name.size() - 4 would wrap around for a shorter name,
    // and name[0] needs a character. "basn0g01.png" passes and is kept as "basn0g01".
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png" && (name[0] == 'x') == corrupt) {
      out.push_back(name.substr(0, name.size() - 4));
    }
  }
  return out;
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so the stem can
// serve as it is while the full file name, with its dot, could not.
std::string ParamName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// An error raised by DecodePng passes straight through, so a test using this helper fails on a
// file that should have been readable.
TBitmap Decode(const std::vector<uint8_t>& bytes) {
  TBitmap b;
  DecodePng(bytes.data(), bytes.size(), b);
  return b;
}

// --- The PNG suite --------------------------------------------------------

class PngSuiteGood : public ::testing::TestWithParam<std::string> {};

struct Expected {
  int32_t width = 0;
  int32_t height = 0;
  std::string sha256;  // of the R, G, B bytes, row by row from the top
};

// expected.txt: "NAME WIDTH HEIGHT SHA256" for each good file, made from the
// suite's published pixels by make_expected.py beside it.
std::map<std::string, Expected> LoadExpected() {
  std::map<std::string, Expected> out;
  std::istringstream in(testing::ReadFileText(SuiteDir() + "expected.txt"));
  std::string name;
  // One record is reused for every line, as each extraction overwrites its field. Reading stops at
  // the first line that does not parse, dropping that line and all after it; the count in
  // HasEveryFile shows such a loss.
  Expected e;
  while (in >> name >> e.width >> e.height >> e.sha256) out[name] = e;
  return out;
}

const std::map<std::string, Expected>& ExpectedPixels() {
  // Read once, on first use. Callers compare find() with end() from separate calls, which is valid
  // only because both calls return this same map.
  static const std::map<std::string, Expected> expected = LoadExpected();
  return expected;
}

// Digests the picture in the byte order of expected.txt. Only Width() * 3 bytes of each row go in,
// so any padding after them could not change the digest, and neither could an alpha plane.
std::string Sha256OfRgb(const TBitmap& b) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(b.Width()) * b.Height() * 3);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < b.Width(); ++x) {
      // Turns blue, green, red into red, green, blue: for x = 1 the bytes are taken from offsets
      // 5, 4 and 3.
      for (int c = 0; c < 3; ++c) rgb.push_back(row[3 * x + 2 - c]);
    }
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(rgb.data(), rgb.size(), md, &n, EVP_sha256(), nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int k = 0; k < n; ++k) {
    // High half of the byte first, so 0xA7 becomes "a7".
    hex += kHex[md[k] >> 4];
    hex += kHex[md[k] & 15];
  }
  return hex;
}

// Every pixel exactly: 16-bit samples keep their high byte, which is what
// the expected digests hold (make_expected.py also checks the suite's 8-bit
// reductions against those high bytes).
TEST_P(PngSuiteGood, MatchesExpectedPixels) {
  const std::string name = GetParam();
  const auto it = ExpectedPixels().find(name);
  // Has to be fatal, since the lines below read through the iterator. It also reports a file that
  // was added to the suite without an entry in expected.txt.
  ASSERT_NE(it, ExpectedPixels().end()) << "not in expected.txt";
  const TBitmap b = Decode(ReadFileBytes(SuiteDir() + "png/" + name + ".png"));
  // The sizes are checked apart from the digest, because the digest covers a bare run of bytes: a
  // 2 x 8 and a 4 x 4 picture with the same bytes in order would give the same one.
  ASSERT_EQ(b.Width(), it->second.width);
  ASSERT_EQ(b.Height(), it->second.height);
  EXPECT_EQ(Sha256OfRgb(b), it->second.sha256);
}

// The directory is listed when GoogleTest registers the tests, before any of them runs, so the
// suite's files must already be in place at start-up.
INSTANTIATE_TEST_SUITE_P(All, PngSuiteGood, ::testing::ValuesIn(SuiteFiles(false)), ParamName);

class PngSuiteCorrupt : public ::testing::TestWithParam<std::string> {};

TEST_P(PngSuiteCorrupt, FailsCleanly) {
  const std::vector<uint8_t> bytes = ReadFileBytes(SuiteDir() + "png/" + GetParam() + ".png");
  TBitmap b;
  // Only VorelError is caught. Any other exception leaves the test body and is reported as a
  // failure, so an error of the wrong type does not pass here.
  try {
    DecodePng(bytes.data(), bytes.size(), b);
    FAIL() << "decoded";
  } catch (const VorelError& e) {
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // test. The next check asks for at least one byte of reason after the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("PNG の読込に失敗しました: ", 0), 0u) << e.what();
    EXPECT_GT(std::strlen(e.what()), std::strlen("PNG の読込に失敗しました: ")) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(All, PngSuiteCorrupt, ::testing::ValuesIn(SuiteFiles(true)), ParamName);

// Guards the data-driven tests above against quietly shrinking: 161 good and 14 damaged files,
// with one digest for each good file. Adding or removing a suite file means changing these numbers
// too.
TEST(PngSuite, HasEveryFile) {
  EXPECT_EQ(SuiteFiles(false).size(), 161u);
  EXPECT_EQ(SuiteFiles(true).size(), 14u);
  EXPECT_EQ(ExpectedPixels().size(), 161u);
}

struct FormatCase {
  const char* name;
  TPixelFormat format;
};

class PngFormat : public ::testing::TestWithParam<FormatCase> {};

// Samples of 1, 2 and 4 bits and indexed colour keep a palette format tag;
// everything else arrives as 24-bit.
TEST_P(PngFormat, TagsTheSourceFormat) {
  const TBitmap b =
      Decode(ReadFileBytes(SuiteDir() + "png/" + std::string(GetParam().name) + ".png"));
  EXPECT_EQ(b.PixelFormat(), GetParam().format);
}

using PF = TPixelFormat;
using testing::RandomPicture;
using ::vorel::testing::KindOf;
// Bit depth alone does not settle the tag: basn0g08 and basn3p08 both hold 8-bit samples, yet only
// the indexed one is expected as pf8bit. The stem is also used as the test's name.
INSTANTIATE_TEST_SUITE_P(
    All, PngFormat,
    ::testing::Values(FormatCase{"basn0g01", PF::pf1bit}, FormatCase{"basn0g02", PF::pf4bit},
                      FormatCase{"basn0g04", PF::pf4bit}, FormatCase{"basn0g08", PF::pf24bit},
                      FormatCase{"basn0g16", PF::pf24bit}, FormatCase{"basn2c08", PF::pf24bit},
                      FormatCase{"basn2c16", PF::pf24bit}, FormatCase{"basn3p01", PF::pf1bit},
                      FormatCase{"basn3p02", PF::pf4bit}, FormatCase{"basn3p04", PF::pf4bit},
                      FormatCase{"basn3p08", PF::pf8bit}, FormatCase{"basn4a08", PF::pf24bit},
                      FormatCase{"basn6a16", PF::pf24bit}, FormatCase{"basi3p08", PF::pf8bit}),
    [](const ::testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// --- Writing --------------------------------------------------------------

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

uint32_t Get32(const uint8_t* p) {
  // PNG integers are stored most significant byte first: 0, 0, 1, 44 gives 256 + 44 = 300. The
  // casts come before the shifts because a byte of 128 or more shifted by 24 would not fit a
  // signed int.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Splits a PNG into its chunks, checking the signature and every CRC.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> out;
  EXPECT_GE(png.size(), 8u);
  EXPECT_EQ(std::memcmp(png.data(), kSignature, 8), 0);
  size_t at = 8;
  // Twelve bytes are the smallest chunk: length, type and CRC of four bytes each, around no data.
  // IEND is such a chunk.
  while (at + 12 <= png.size()) {
    const uint32_t n = Get32(&png[at]);
    // A chunk claiming more data than is left ends the walk before anything is read past the
    // buffer. The position then stays short of the end, so the check after the loop reports it.
    if (at + 12 + n > png.size()) break;
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
    c.data.assign(png.begin() + static_cast<long>(at + 8),
                  png.begin() + static_cast<long>(at + 8 + n));
    // The CRC covers the type and the data but not the length field, hence the start at at + 4 and
    // the count 4 + n.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[at + 4], 4 + n));
    EXPECT_EQ(Get32(&png[at + 8 + n]), crc) << c.type;
    out.push_back(std::move(c));
    at += 12 + n;
  }
  EXPECT_EQ(at, png.size()) << "trailing bytes";
  return out;
}

// Reduces the chunks to their types, so that one comparison checks number and order together and a
// failure prints the whole sequence.
std::vector<std::string> Types(const std::vector<Chunk>& chunks) {
  std::vector<std::string> t;
  for (const Chunk& c : chunks) t.push_back(c.type);
  return t;
}

TEST(AssemblePng, CutsTheStreamInto65535ByteChunks) {
  std::vector<uint8_t> zlib(100000);
  // The pattern repeats only every 256 bytes, so a byte lost or doubled at the cut would shift
  // everything after it and show in the comparison. It need not be a real zlib stream, as
  // AssemblePng is only asked to cut and wrap it.
  for (size_t k = 0; k < zlib.size(); ++k) zlib[k] = static_cast<uint8_t>(k * 31 + 7);
  const std::vector<Chunk> chunks = Chunks(AssemblePng(300, 200, zlib));
  ASSERT_EQ(Types(chunks), (std::vector<std::string>{"IHDR", "IDAT", "IDAT", "IEND"}));
  EXPECT_EQ(chunks[1].data.size(), 65535u);
  // 100000 - 65535 = 34465, the rest after one full chunk.
  EXPECT_EQ(chunks[2].data.size(), 34465u);
  std::vector<uint8_t> joined = chunks[1].data;
  joined.insert(joined.end(), chunks[2].data.begin(), chunks[2].data.end());
  EXPECT_EQ(joined, zlib);
  EXPECT_TRUE(chunks[3].data.empty());
  // Width 300, height 200, 8 bits, truecolour, methods 0, no interlace.
  const std::vector<uint8_t> ihdr = {0, 0, 1, 44, 0, 0, 0, 200, 8, 2, 0, 0, 0};
  EXPECT_EQ(chunks[0].data, ihdr);
}

// 2 * 65535 bytes fill two chunks with nothing over. A split that counts size / 65535 + 1 chunks
// would add an empty third IDAT here, while the uneven length in the test above would not reveal
// it.
TEST(AssemblePng, ExactMultipleHasNoEmptyChunk) {
  const std::vector<Chunk> chunks = Chunks(AssemblePng(1, 1, std::vector<uint8_t>(2 * 65535, 1)));
  EXPECT_EQ(Types(chunks), (std::vector<std::string>{"IHDR", "IDAT", "IDAT", "IEND"}));
}

// Builds a smooth, compressible picture whose three channels follow different formulas, so swapped
// channels or misplaced rows change the bytes. The values wrap at 256; green, for instance, starts
// again near row 86, where 86 * 3 = 258 is stored as 2.
TBitmap Gradient(int32_t w, int32_t h) {
  TBitmap b;
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      p[3 * x] = static_cast<uint8_t>(x);
      p[3 * x + 1] = static_cast<uint8_t>(y * 3);
      p[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0xF0);
    }
  }
  return b;
}

// Names the first difference, the size or a row number, which reads better in a failure than a
// bare false. Only the colour rows are compared; tests with alpha compare that plane themselves.
std::string Difference(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return "size";
  for (int32_t y = 0; y < a.Height(); ++y) {
    if (a.Stride() > 0 && std::memcmp(a.ScanLine(y), b.ScanLine(y), a.Stride()) != 0) {
      return "row " + std::to_string(y);
    }
  }
  return "";
}

struct PictureCase {
  const char* name;
  TBitmap picture;
};

class PngWrite : public ::testing::TestWithParam<PictureCase> {};

// The image data is the zlib stream of the Sub-filtered RGB rows at level 7,
// window bits 15, memory level 8, default strategy; computed here in one go.
TEST_P(PngWrite, ImageDataIsTheZlibStreamOfSubFilteredRows) {
  const TBitmap& b = GetParam().picture;
  std::vector<uint8_t> raw;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.ScanLine(y);
    // Filter type 1 is Sub in the PNG format. The byte stands before each row and is compressed
    // along with it.
    raw.push_back(1);
    for (int32_t x = 0; x < b.Width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        const uint8_t here = p[3 * x + 2 - c];
        // Sub subtracts the same channel of the pixel to the left, three bytes back, and takes 0
        // before the first pixel. The difference is kept modulo 256: 10 after 250 gives -240,
        // stored as 16.
        const uint8_t left = x == 0 ? 0 : p[3 * (x - 1) + 2 - c];
        raw.push_back(static_cast<uint8_t>(here - left));
      }
    }
  }
  // Zeroed so that zlib finds null allocator pointers and uses its own allocation functions.
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 7, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound depends on the parameters given to deflateInit2, so it is asked for after that call.
  // With this much room a single deflate call with Z_FINISH can complete the stream, which the
  // Z_STREAM_END check below relies on.
  std::vector<uint8_t> want(deflateBound(&z, raw.size()));
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = want.data();
  z.avail_out = static_cast<uInt>(want.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  want.resize(z.total_out);
  deflateEnd(&z);

  const std::vector<Chunk> chunks = Chunks(EncodePng(b));
  // Fatal because the loop and the count below assume an IHDR, at least one IDAT and an IEND.
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  std::vector<uint8_t> got;
  for (size_t k = 1; k + 1 < chunks.size(); ++k) {
    EXPECT_EQ(chunks[k].type, "IDAT");
    // True for every IDAT except the last, the only one allowed to be shorter than 65535 bytes.
    if (k + 2 < chunks.size()) {
      EXPECT_EQ(chunks[k].data.size(), 65535u);
    }
    got.insert(got.end(), chunks[k].data.begin(), chunks[k].data.end());
  }
  // Division rounded up: a stream of 65535 bytes needs (65535 + 65534) / 65535 = 1 chunk, one of
  // 65536 bytes needs 2.
  EXPECT_EQ(chunks.size() - 2, (want.size() + 65534) / 65535);
  EXPECT_TRUE(got == want);
}

TEST_P(PngWrite, RoundTripKeepsEveryPixel) {
  const TBitmap& b = GetParam().picture;
  const TBitmap back = Decode(EncodePng(b));
  EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(Difference(b, back), "");
}

// The quick writer gives the same pixels, read by libpng alone and by the
// fast reader.
TEST_P(PngWrite, QuickWriterKeepsEveryPixel) {
  // A copy, because the shared parameter is const and the second pass adds an alpha plane.
  TBitmap b = GetParam().picture;
  // Opaque, and then with an alpha plane of every value.
  for (const bool alpha : {false, true}) {
    if (alpha) {
      b.EnableAlpha();
      for (int32_t y = 0; y < b.Height(); ++y) {
        for (int32_t x = 0; x < b.Width(); ++x) b.AlphaLine(y)[x] = static_cast<uint8_t>(x * 7 + y);
      }
    }
    const std::vector<uint8_t> bytes = EncodePngQuick(b);
    // Decoding by both routes tells the cases apart: if both results are wrong the writer is
    // suspect, if only one is, that reader.
    TBitmap through_libpng;
    DecodePngWithLibpng(bytes.data(), bytes.size(), through_libpng);
    TBitmap fast = Decode(bytes);
    for (const TBitmap* back : {&through_libpng, &fast}) {
      EXPECT_EQ(Difference(b, *back), "") << alpha;
      // Alpha 255 everywhere reads as no plane.
      TBitmap want_alpha = b;
      // Applies the reader's rule to the expected picture, since a plane that is 255 throughout
      // comes back as none. The row loop below tests HasAlpha() so that it does nothing when there
      // is no plane to compare.
      want_alpha.DropAlphaIfOpaque();
      ASSERT_EQ(back->HasAlpha(), want_alpha.HasAlpha()) << alpha;
      for (int32_t y = 0; y < b.Height() && back->HasAlpha(); ++y) {
        ASSERT_EQ(std::memcmp(back->AlphaLine(y), b.AlphaLine(y), static_cast<size_t>(b.Width())),
                  0)
            << "alpha row " << y;
      }
    }
  }
}

// The shapes reach different edges. In TallColumn no pixel has a left neighbour, WideRow has a
// single row, and the rows of Noise come to 901 * 250 = 225250 filtered bytes, more than three
// full IDAT chunks.
INSTANTIATE_TEST_SUITE_P(All, PngWrite,
                         ::testing::Values(PictureCase{"OnePixel", RandomPicture(1, 1, 1)},
                                           PictureCase{"Small", RandomPicture(7, 3, 2)},
                                           PictureCase{"TallColumn", Gradient(1, 3000)},
                                           PictureCase{"WideRow", Gradient(3000, 1)},
                                           PictureCase{"Gradient", Gradient(1000, 60)},
                                           // Incompressible: the stream spans several IDAT chunks.
                                           PictureCase{"Noise", RandomPicture(300, 250, 3)}),
                         [](const ::testing::TestParamInfo<PictureCase>& p) {
                           return std::string(p.param.name);
                         });

// --- The quick writer's large pictures ------------------------------------

struct LargeCase {
  const char* name;
  int32_t width;
  int32_t height;
  bool alpha;
  char content;  // 'n' noise (stored blocks), 'g' gradient, 's' one colour
};

// The filter byte and the bytes of every row, as the quick writer chooses them.
std::vector<uint8_t> AdaptiveRows(const TBitmap& b) {
  const size_t bpp = b.HasAlpha() ? 4 : 3;
  const size_t row = static_cast<size_t>(b.Width()) * bpp;
  std::vector<uint8_t> out((row + 1) * static_cast<size_t>(b.Height()));
  // The row above the first one counts as all zeros in PNG filtering, so prev starts that way.
  std::vector<uint8_t> cur(row), prev(row, 0);
  for (int32_t y = 0; y < b.Height(); ++y) {
    ToPngRow(b.ScanLine(y), b.HasAlpha() ? b.AlphaLine(y) : nullptr, static_cast<size_t>(b.Width()),
             cur.data());
    FilterRowAdaptive(cur.data(), prev.data(), row, bpp,
                      out.data() + static_cast<size_t>(y) * (row + 1));
    // Filters that look upwards work on the unfiltered bytes of the row above, so the plain row is
    // kept, not the filtered output. The old buffer becomes cur and is refilled on the next turn.
    std::swap(cur, prev);
  }
  return out;
}

// Builds the picture from fixed seeds, so the encodings being compared start from equal pixels.
// The alpha values vary across the picture, which keeps the reader from dropping the plane as
// opaque; the test asserts that the plane comes back.
TBitmap LargePicture(const LargeCase& c) {
  TBitmap b = c.content == 'n'   ? RandomPicture(c.width, c.height, 11)
              : c.content == 'g' ? Gradient(c.width, c.height)
                                 : testing::Solid(c.width, c.height, {40, 90, 200});
  if (c.alpha) {
    b.EnableAlpha();
    std::mt19937 rng(5);
    for (int32_t y = 0; y < b.Height(); ++y) {
      for (int32_t x = 0; x < b.Width(); ++x) {
        b.AlphaLine(y)[x] =
            c.content == 'n' ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(x + y);
      }
    }
  }
  return b;
}

class QuickPngLarge : public ::testing::TestWithParam<LargeCase> {};

// Around the size where the writer goes parallel and across the pieces'
// edges: the image data is one zlib stream (its checksum checked) of the
// rows as filtered, libpng and the fast reader give every pixel back, and the
// bytes are the same on one thread and on eight. The one go (a run's
// writer) gives every pixel back too.
TEST_P(QuickPngLarge, OneStreamOfEveryRowOnAnyThreadCount) {
  const LargeCase& c = GetParam();
  const TBitmap b = LargePicture(c);
  std::vector<uint8_t> one, many;
  {
    // The limit lasts only as long as this object, so the braces must close before the run with
    // eight threads, or both encodings would be made under a limit of one.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = EncodePngQuick(b, true);
  }
  // The writer works on the arena of its caller, so calling it inside this arena is what offers it
  // eight threads.
  tbb::task_arena(8).execute([&] { many = EncodePngQuick(b, true); });
  EXPECT_TRUE(one == many) << "the bytes depend on the thread count";
  // Below the size, in pieces or not is the one go; above it, the pieces
  // are taken (their streams differ from the one go's).
  const std::vector<uint8_t> whole = EncodePngQuick(b);
  const size_t filtered =
      (static_cast<size_t>(c.width) * (c.alpha ? 4 : 3) + 1) * static_cast<size_t>(c.height);
  // Compares two truths: the outputs are equal exactly when the picture is below the threshold.
  // 1024 x 1364 RGB has 3073 * 1364 = 4191572 filtered bytes, under 4194304, so the outputs must
  // match; 341 x 4096 has exactly 4194304, so they must differ.
  EXPECT_EQ(whole == many, filtered < kQuickPngParallelBytes);

  std::vector<uint8_t> zlib;
  const std::vector<Chunk> chunks = Chunks(many);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  // Byte 9 of IHDR is the colour type, after four bytes of width, four of height and one of bit
  // depth.
  EXPECT_EQ(chunks.front().data[9], c.alpha ? 6 : 2);
  for (size_t k = 1; k + 1 < chunks.size(); ++k) {
    ASSERT_EQ(chunks[k].type, "IDAT");
    zlib.insert(zlib.end(), chunks[k].data.begin(), chunks[k].data.end());
  }
  EXPECT_EQ(chunks.back().type, "IEND");
  const std::vector<uint8_t> want = AdaptiveRows(b);
  // One byte more than expected, so that a stream one byte too long still unpacks and fails the
  // comparison below; a longer one fails in uncompress. got_size goes in as the room available and
  // comes back as the bytes written.
  std::vector<uint8_t> got(want.size() + 1);
  uLongf got_size = got.size();
  // uncompress checks the header and the Adler-32 sum, and that the stream
  // ends where the data does.
  ASSERT_EQ(uncompress(got.data(), &got_size, zlib.data(), zlib.size()), Z_OK);
  got.resize(got_size);
  EXPECT_TRUE(got == want) << "the image data is not the filtered rows";

  TBitmap through_libpng;
  DecodePngWithLibpng(many.data(), many.size(), through_libpng);
  TBitmap fast = Decode(many);
  TBitmap from_whole = Decode(whole);
  for (const TBitmap* back : {&through_libpng, &fast, &from_whole}) {
    EXPECT_EQ(Difference(b, *back), "");
    ASSERT_EQ(back->HasAlpha(), c.alpha);
    for (int32_t y = 0; y < b.Height() && c.alpha; ++y) {
      ASSERT_EQ(std::memcmp(back->AlphaLine(y), b.AlphaLine(y), static_cast<size_t>(b.Width())), 0)
          << "alpha row " << y;
    }
  }
}

// Filtered bytes: (width x 3 or 4 + 1) x height, against kQuickPngParallelBytes
// (4 MiB) and kQuickPngPieceBytes (512 KiB). A row of 341 RGB pixels is 1 KiB
// filtered, so 512 of them fill a piece exactly.
INSTANTIATE_TEST_SUITE_P(
    All, QuickPngLarge,
    ::testing::Values(LargeCase{"JustBelowTheParallelSize", 1024, 1364, false, 'g'},
                      LargeCase{"JustBelowWithAlpha", 1000, 1048, true, 'g'},
                      LargeCase{"EightWholePieces", 341, 4096, false, 'g'},
                      LargeCase{"EightPiecesAndOneRow", 341, 4097, false, 'n'},
                      LargeCase{"RowsAcrossPieceEdges", 1000, 1500, false, 'g'},
                      LargeCase{"RowsAcrossPieceEdgesNoise", 1000, 1500, false, 'n'},
                      LargeCase{"OneColour", 1500, 1000, false, 's'},
                      LargeCase{"AlphaAcrossPieceEdges", 1000, 1100, true, 'g'},
                      LargeCase{"AlphaNoise", 1000, 1100, true, 'n'},
                      LargeCase{"OneRow", 1400000, 1, false, 'g'},
                      LargeCase{"OneRowWithAlpha", 1048576, 1, true, 'n'},
                      LargeCase{"OneColumn", 1, 1100000, false, 'g'}),
    [](const ::testing::TestParamInfo<LargeCase>& p) { return std::string(p.param.name); });

// Ties the table above to the constants: if the parallel threshold or the piece size changes, this
// fails instead of letting cases drift to the wrong side of a limit. The tightest is 1048576 x 1
// with alpha, 4194305 filtered bytes, one above the threshold.
TEST(QuickPngLarge, CasesLieWhereTheirNamesSay) {
  const auto filtered = [](int32_t w, int32_t h, bool alpha) {
    return (static_cast<size_t>(w) * (alpha ? 4 : 3) + 1) * static_cast<size_t>(h);
  };
  EXPECT_LT(filtered(1024, 1364, false), kQuickPngParallelBytes);
  EXPECT_LT(filtered(1000, 1048, true), kQuickPngParallelBytes);
  EXPECT_EQ(filtered(341, 4096, false), kQuickPngParallelBytes);
  EXPECT_EQ(filtered(341, 4096, false), 8 * kQuickPngPieceBytes);
  EXPECT_GE(filtered(1400000, 1, false), kQuickPngParallelBytes);
  EXPECT_GE(filtered(1048576, 1, true), kQuickPngParallelBytes);
  EXPECT_GE(filtered(1, 1100000, false), kQuickPngParallelBytes);
  // 3001 is the filtered length of a row of 1000 RGB pixels. 524288 leaves a remainder of 2114, so
  // the first piece ends inside a row, as the RowsAcrossPieceEdges cases need.
  EXPECT_NE(kQuickPngPieceBytes % 3001, 0u);
}

// Readers of other makers see the quick writer's pixels: Pillow and
// ImageMagick, each where it is installed.
TEST(EncodePngQuick, OtherReadersSeeTheSamePixels) {
  // The last is written in parallel pieces (above kQuickPngParallelBytes).
  const std::vector<TBitmap> pictures = {RandomPicture(1, 1, 4), Gradient(333, 71),
                                         RandomPicture(300, 250, 5), Gradient(1500, 1000)};
  testing::TempDir dir;
  std::vector<std::string> paths;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::vector<uint8_t> bytes = EncodePngQuick(pictures[i], true);
    paths.push_back(dir / ("p" + std::to_string(i) + ".png"));
    WriteFileBytes(paths.back(), bytes.data(), bytes.size());
  }
  // Gives the raw red, green, blue bytes that both outside programs are asked to write. It steps
  // through the whole stride, so it depends on rows being exactly three bytes a pixel with no
  // padding.
  const auto rgb_of = [](const TBitmap& b) {
    std::string rgb;
    for (int32_t y = 0; y < b.Height(); ++y) {
      const uint8_t* row = b.ScanLine(y);
      for (size_t x = 0; x < b.Stride(); x += 3) {
        rgb += static_cast<char>(row[x + 2]);
        rgb += static_cast<char>(row[x + 1]);
        rgb += static_cast<char>(row[x]);
      }
    }
    return rgb;
  };
  // Counts the programs actually tried, so that a machine with neither reports a skip, not a pass
  // that checked nothing.
  int readers = 0;
  // Importing PIL is the probe: python3 exits with a non-zero status when the module is absent.
  if (testing::RunProcess({"/usr/bin/python3", "-c", "import PIL"}).status == 0) {
    ++readers;
    std::vector<std::string> args{"/usr/bin/python3", "-c",
                                  "import sys\n"
                                  "from PIL import Image\n"
                                  "for p in sys.argv[1:]:\n"
                                  "    open(p + '.pil', 'wb').write(Image.open(p).convert('RGB')"
                                  ".tobytes())\n"};
    // With -c, sys.argv[0] is "-c" itself, so the paths appended after the script begin at
    // sys.argv[1], where its loop starts.
    args.insert(args.end(), paths.begin(), paths.end());
    const testing::ProcessResult run = testing::RunProcess(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(testing::ReadFileText(paths[i] + ".pil"), rgb_of(pictures[i])) << "Pillow " << i;
    }
  }
  if (FileExists("/usr/bin/convert-im6.q16")) {
    ++readers;
    for (size_t i = 0; i < pictures.size(); ++i) {
      // The rgb: prefix asks for bare samples without a header, and -depth 8 for one byte each,
      // matching the layout of rgb_of.
      const testing::ProcessResult run = testing::RunProcess(
          {"/usr/bin/convert-im6.q16", paths[i], "-depth", "8", "rgb:" + paths[i] + ".im"});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(testing::ReadFileText(paths[i] + ".im"), rgb_of(pictures[i]))
          << "ImageMagick " << i;
    }
  }
  if (readers == 0) GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
}

TEST(EncodePng, LeavesThePixelFormatTag) {
  TBitmap b = Gradient(4, 4);
  b.SetPixelFormat(TPixelFormat::pf4bit);
  EncodePng(b);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf4bit);
}

TEST(EncodePng, RefusesAnEmptyPicture) {
  TBitmap b;
  EXPECT_EQ(KindOf([&] { EncodePng(b); }), TErrorKind::kOutput);
  // Zero width with five rows is a separate case: a check on the height alone would let it
  // through.
  b.SetSize(0, 5);
  EXPECT_EQ(KindOf([&] { EncodePng(b); }), TErrorKind::kOutput);
}

// --- Reading failures -----------------------------------------------------

void ExpectFailure(const std::vector<uint8_t>& bytes, const std::string& text) {
  TBitmap b;
  try {
    DecodePng(bytes.data(), bytes.size(), b);
    ADD_FAILURE() << "decoded";
  } catch (const VorelError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("PNG の読込に失敗しました: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

TEST(DecodePng, SizeAboveTheBoundFailsBeforeAllocating) {
  // The IHDR and the start of an IDAT: reading stops at the size.
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{65536, 65536},
                             {(1u << 28) + 1, 1},
                             {1, (1u << 28) + 1},
                             {0x7FFFFFFF, 0x7FFFFFFF}}) {
    // 65536 x 65536 is 2^32 pixels, which a 32-bit product would turn into 0 and accept. The two
    // thin shapes pass the bound by length in one direction only, and 0x7FFFFFFF is the largest
    // dimension PNG allows. AssemblePng writes such sizes without needing a picture of that size.
    const std::vector<uint8_t> png =
        AssemblePng(static_cast<int32_t>(w), static_cast<int32_t>(h), {0x78, 0x9C});
    ExpectFailure(png, "大きすぎます");
  }
}

// A fuzzing find: a signature, an IHDR and the head of a zTXt chunk that
// claims 1.5 GB. The chunk is skipped, not allocated, and the data ends.
TEST(DecodePng, HugeAncillaryChunkIsNotAllocated) {
  // The IHDR describes a 2 x 2 indexed picture of 1 bit. The next length field, 0x5F 0 0 0, claims
  // 1593835520 bytes, and the data stops right after the chunk's type.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0,    0,
                                    0x0D, 'I', 'H', 'D', 'R',  0,    0,    0,    2,    0,    0,
                                    0,    2,   1,   3,   0,    0,    0,    0x48, 0x78, 0x9F, 0x67,
                                    0x5F, 0,   0,   0,   'z',  'T',  'X',  't'};
  ExpectFailure(png, "途中で切れています");
}

TEST(DecodePng, ZeroSizeFails) {
  for (const auto& [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    ExpectFailure(AssemblePng(w, h, {0x78, 0x9C}), "IHDR");
  }
}

TEST(DecodePng, TruncatedFileFails) {
  const std::vector<uint8_t> png = EncodePng(RandomPicture(40, 30, 4));
  // The cuts fall in different places: 5 is inside the signature, 8 just after it, 20 inside IHDR,
  // and 33 right after IHDR (8 + 12 + 13). Dropping the last 12 bytes removes all of IEND, so a
  // file whose image data is whole must still fail.
  for (size_t keep : {size_t{0}, size_t{5}, size_t{8}, size_t{20}, size_t{33}, png.size() / 2,
                      png.size() - 12, png.size() - 1}) {
    SCOPED_TRACE(keep);
    ExpectFailure(std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(keep)), "");
  }
}

TEST(DecodePng, DamagedImageDataFails) {
  // The filtered rows are 30 * 121 = 3630 bytes, far below one chunk's limit, so a single IDAT
  // makes up nearly the whole file and its middle byte falls in the image data.
  std::vector<uint8_t> png = EncodePng(RandomPicture(40, 30, 5));
  png[png.size() / 2] ^= 0x55;  // inside the IDAT: its CRC no longer matches
  ExpectFailure(png, "");
}

}  // namespace
}  // namespace vorel
