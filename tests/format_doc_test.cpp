// The examples of docs/format.md are what vorel encode writes for the
// pictures they describe, and the definitions decode back to those pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::ListDir;
using testing::ProcessResult;
using testing::ReadFileText;
using testing::RunProcess;
using testing::SamePixels;
using testing::TempDir;

// Checks the examples in the format document by running the real command line tool in both
// directions. Filled and Painted build small pictures in memory, and DocumentedDefinition cuts the
// expected text out of the document. ExpectDocumented ties them together: it saves the pictures,
// encodes them, compares the definition with that text, then decodes the definition and compares
// pixels. A changed colour, size, name or picture order can therefore require a matching change in
// the document.
struct Rgb {
  uint8_t r, g, b;
};

TBitmap Filled(int32_t w, int32_t h, Rgb c) {
  TBitmap b;
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Three bytes per pixel, stored blue, green, red: {200, 120, 40} is written as 40, 120, 200.
      uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
  return b;
}

// Paints the w x h rectangle at (x, y).
TBitmap Painted(TBitmap b, int32_t x, int32_t y, int32_t w, int32_t h, Rgb c) {
  // No clipping, so the rectangle must lie inside the bitmap. The tests paint on one picture
  // repeatedly and rely on the by-value copy having its own pixels.
  for (int32_t yy = y; yy < y + h; ++yy) {
    for (int32_t xx = x; xx < x + w; ++xx) {
      uint8_t* p = b.ScanLine(yy) + 3 * xx;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
  return b;
}

// The code block under the comment "<!-- vorel encode writes this: NAME -->",
// with CR LF line ends as the file has them.
std::string DocumentedDefinition(const std::string& name) {
  const std::string doc = ReadFileText(VOREL_FORMAT_DOC);
  const std::string marker = "<!-- vorel encode writes this: " + name + " -->\n```\n";
  const size_t begin = doc.find(marker);
  // A missing block gives a text that matches no definition, so the comparison fails and shows the
  // block's name.
  if (begin == std::string::npos) return "no block " + name;
  const size_t start = begin + marker.size();
  // The search starts past the marker, which itself ends in a fence and would otherwise be found
  // as the closing one.
  const size_t end = doc.find("```\n", start);
  if (end == std::string::npos) return "unterminated block " + name;
  std::string out;
  for (char c : doc.substr(start, end - start)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct Picture {
  std::string name;  // under the input folder
  TBitmap pixels;
};

// Saves the pictures under in/, encodes them in this order, checks the
// definition against the document's block, and decodes it back.
void ExpectDocumented(const std::string& block, const std::vector<Picture>& pictures,
                      const std::vector<std::string>& options = {}) {
  TempDir in, out, decoded;
  std::vector<std::string> args = {VOREL_CLI_PATH, "encode", "-o", out.path()};
  args.insert(args.end(), options.begin(), options.end());
  for (const Picture& p : pictures) {
    std::filesystem::create_directories(std::filesystem::path(in / p.name).parent_path());
    TBitmap copy = p.pixels;
    SavePicture(copy, in / p.name, kPicPng);
    args.push_back(in / p.name);
  }
  const ProcessResult encoded = RunProcess(args);
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  // Exactly one entry must exist, since the next line takes entry 0 as the run folder.
  ASSERT_EQ(ListDir(out.path()).size(), 1u);
  const std::string run = out / ListDir(out.path())[0];
  // A mismatch here does not end the check, so the decode below still runs.
  EXPECT_EQ(ReadFileText(run + "/_.vrldef"), DocumentedDefinition(block));

  const ProcessResult back =
      RunProcess({VOREL_CLI_PATH, "decode", "-o", decoded.path(), run + "/_.vrldef"});
  ASSERT_EQ(back.status, 0) << back.err;
  ASSERT_EQ(ListDir(decoded.path()).size(), 1u);
  const std::string folder = decoded / ListDir(decoded.path())[0];
  for (const Picture& p : pictures) {
    EXPECT_TRUE(SamePixels(testing::Load(folder + "/" + p.name), p.pixels)) << p.name;
  }
}

TEST(FormatDocTest, OnePicture) {
  const TBitmap p0 = Painted(Filled(4, 3, {200, 120, 40}), 1, 1, 1, 1, {0, 0, 255});
  ExpectDocumented("one picture", {{"a/p0.png", p0}});
}

TEST(FormatDocTest, FourPicturesInAChain) {
  const Rgb skin{230, 200, 170}, dark{40, 40, 40};
  const TBitmap neutral = Painted(Painted(Filled(8, 6, skin), 2, 1, 1, 1, dark), 5, 1, 1, 1, dark);
  const TBitmap smile = Painted(neutral, 2, 4, 4, 1, {180, 30, 30});
  const TBitmap grin = Painted(smile, 3, 3, 2, 1, {255, 255, 255});
  // Repaints one dark pixel of grin in skin, so wink differs from grin only at (5, 1).
  const TBitmap wink = Painted(grin, 5, 1, 1, 1, skin);
  ExpectDocumented("four pictures", {{"face/neutral.png", neutral},
                                     {"face/smile.png", smile},
                                     {"face/grin.png", grin},
                                     {"face/wink.png", wink}});
}

TEST(FormatDocTest, SharedParts) {
  const Rgb sky{120, 170, 230};
  const TBitmap none = Filled(40, 12, sky);
  const TBitmap left = Painted(none, 2, 3, 6, 4, {200, 30, 30});
  const TBitmap right = Painted(none, 28, 3, 6, 4, {30, 160, 60});
  // The two rectangles cover columns 2 to 7 and 28 to 33, so they never overlap and each looks the
  // same here as in left or right.
  const TBitmap both = Painted(left, 28, 3, 6, 4, {30, 160, 60});
  ExpectDocumented("shared parts",
                   {{"duo/none.png", none},
                    {"duo/left.png", left},
                    {"duo/right.png", right},
                    {"duo/both.png", both}},
                   {"--shared-parts"});
}

}  // namespace
}  // namespace vorel
