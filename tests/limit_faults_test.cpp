// Sizes at and beyond the limits: a picture exactly at the size bound and
// pictures just over it in every format, a set of 2,000 tiny pictures, and a
// large set encoded and decoded with only 64 file descriptors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/fault_env.h"

namespace vorel {
namespace {

using testing::ListDir;
using testing::Load;
using testing::Noise;
using testing::OnlyEntry;
using testing::Plain;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::ReadFileText;
using testing::SamePixels;
using testing::TempDir;
using testing::TestDataDir;
using testing::Vorel;
using testing::WriteFileText;

void Put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + static_cast<size_t>(k)] = static_cast<char>(v >> (8 * k));
}
void PutBig32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + static_cast<size_t>(k)] = static_cast<char>(v >> (24 - 8 * k));
}

// An 8-bit RLE BMP of any size in a few bytes: its bottom row starts with two
// pixels of colour 1, and the end-of-bitmap mark leaves every other pixel
// colour 0.
std::string RleBmp(int32_t width, int32_t height) {
  const std::string rle("\x02\x01\x00\x01", 4);
  std::string s(14 + 40 + 8, '\0');
  s[0] = 'B';
  s[1] = 'M';
  Put32(s, 2, static_cast<uint32_t>(s.size() + rle.size()));
  Put32(s, 10, static_cast<uint32_t>(s.size()));
  Put32(s, 14, 40);
  Put32(s, 18, static_cast<uint32_t>(width));
  Put32(s, 22, static_cast<uint32_t>(height));
  Put16(s, 26, 1);
  Put16(s, 28, 8);
  Put32(s, 30, 1);  // RLE8
  Put32(s, 34, static_cast<uint32_t>(rle.size()));
  Put32(s, 46, 2);  // colours used
  // Colour 0 is (b, g, r) = (10, 20, 30), colour 1 is (200, 100, 50).
  s[54] = 10, s[55] = 20, s[56] = 30;
  s[58] = static_cast<char>(200), s[59] = 100, s[60] = 50;
  return s + rle;
}

// A 1 x 1 PNG whose header claims another size, its CRC mended.
std::string PngClaiming(uint32_t width, uint32_t height) {
  TempDir t;
  TBitmap b = Plain(1, 1, 0, 0, 0);
  SavePicture(b, t / "x.png", kPicPng);
  std::string s = ReadFileText(t / "x.png");
  PutBig32(s, 16, width);
  PutBig32(s, 20, height);
  PutBig32(s, 29,
           static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data() + 12), 17)));
  return s;
}

// A real JPEG whose frame header claims another size.
std::string JpegClaiming(uint16_t width, uint16_t height) {
  std::string s = ReadFileText(TestDataDir() + "/jpeg/testorig.jpg");
  for (size_t i = 0; i + 9 < s.size(); ++i) {
    const uint8_t m = static_cast<uint8_t>(s[i + 1]);
    if (static_cast<uint8_t>(s[i]) == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
      s[i + 5] = static_cast<char>(height >> 8);
      s[i + 6] = static_cast<char>(height & 0xFF);
      s[i + 7] = static_cast<char>(width >> 8);
      s[i + 8] = static_cast<char>(width & 0xFF);
      return s;
    }
  }
  ADD_FAILURE() << "no frame header";
  return s;
}

TEST(SizeBoundTest, APictureExactlyAtTheBoundLoads) {
  // 16384 x 16384 = 2^28 pixels, 768 MiB once loaded: the one such load of
  // the suite.
  static_assert(uint64_t{16384} * 16384 == kMaxPixels);
  TempDir dir;
  WriteFileText(dir / "bound.bmp", RleBmp(16384, 16384));
  TBitmap b;
  LoadPicture(b, dir / "bound.bmp");
  ASSERT_EQ(b.Width(), 16384);
  ASSERT_EQ(b.Height(), 16384);
  const auto pixel = [&](int32_t x, int32_t y) {
    const uint8_t* p = b.ScanLine(y) + 3 * static_cast<size_t>(x);
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(0, 16383), (std::vector<int>{200, 100, 50}));
  EXPECT_EQ(pixel(1, 16383), (std::vector<int>{200, 100, 50}));
  EXPECT_EQ(pixel(2, 16383), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(pixel(16383, 0), (std::vector<int>{10, 20, 30}));
}

TEST(SizeBoundTest, PicturesJustOverTheBoundFailBeforeAllocating) {
  struct Case {
    std::string file;
    std::string bytes;
    std::string size;  // as the error tells it
  };
  const std::vector<Case> cases = {
      {"wide.bmp", RleBmp(16385, 16384), "16385 x 16384"},
      {"tall.bmp", RleBmp(16384, 16385), "16384 x 16385"},
      {"column.bmp", RleBmp(1, (1 << 28) + 1), "1 x 268435457"},
      {"row.png", PngClaiming((1u << 28) + 1, 1), "268435457 x 1"},
      {"wide.png", PngClaiming(16385, 16384), "16385 x 16384"},
      {"wide.jpg", JpegClaiming(16385, 16384), "16385 x 16384"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFileText(dir / c.file, c.bytes);
    TBitmap b = Plain(2, 2, 1, 2, 3);
    try {
      LoadPicture(b, dir / c.file);
      ADD_FAILURE() << "loaded";
    } catch (const VorelError& e) {
      const std::string error = e.what();
      EXPECT_NE(error.find(dir / c.file), std::string::npos) << error;
      EXPECT_NE(error.find("画像の大きさ " + c.size + " は大きすぎます (上限 268435456 画素)"),
                std::string::npos)
          << error;
    }
    EXPECT_TRUE(SamePixels(b, Plain(2, 2, 1, 2, 3)));  // untouched by the failed load
  }
  // Through the command line, the first such picture ends the encode, and
  // the reader's reason follows.
  TempDir out;
  const ProcessResult r =
      Vorel({"encode", "--progress", "none", "-o", out.path(), dir / "wide.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorel: cannot read \"" + dir / "wide.bmp" +
                       "\"\nvorel: the picture size 16385 x 16384 is too large (at most "
                       "268435456 pixels)\n");
}

// A canvas takes its size from EntireSize, so eight 4096 x 4096 canvases
// drawn from a part of one pixel must not all be made at once: with eight
// workers and no bound they would take some 400 MiB at once.
TEST(MemoryBudgetTest, LargeCanvasesFromTinyPartsKeepToTheBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
#endif
  TempDir in, out;
  TBitmap part = Plain(1, 1, 0, 0, 0);
  SavePicture(part, in / "0.PNG", kPicPng);
  std::string t = "VOREL\r\n$HEADER\r\nNumOfObjPics=8\r\nNumOfDivPics=1\r\n$OBJPICS\r\n";
  for (int i = 0; i < 8; ++i) {
    t += "#\r\nFileName=a" + std::to_string(i) +
         ".png\r\nEntireSize=4096,4096\r\nNumOfOp=1\r\nOp.0=Copy\r\nPicID.0=0\r\n";
  }
  t += "$DIVPICS\r\n#\r\nID=0\r\nFileName=0.PNG\r\n";
  WriteFileText(in / "_.vrldef", t);
  // A canvas is 48 MiB; the budget leaves room for one or two on the way,
  // not eight.
  const ProcessResult r = Vorel({"decode", "--progress", "none", "--memory", "128", "--threads",
                                 "8", "-o", out.path(), in / "_.vrldef"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LE(r.max_rss_kib, (128 + 128) * 1024);
  // White, but for the one pixel drawn from the part.
  const TBitmap last = Load(OnlyEntry(out.path()) + "/a7.png");
  ASSERT_EQ(last.Width(), 4096);
  ASSERT_EQ(last.Height(), 4096);
  EXPECT_EQ(last.ScanLine(0)[0], 0);
  EXPECT_EQ(last.ScanLine(4095)[3 * 4095], 255);
}

// A decoded picture is written in its recorded type, and the writer's
// working memory (libjxl's some 70 bytes a pixel, libwebp's 34, the quick
// PNG writer's 10) is far more than the canvas. Counted by their canvases
// alone, eight such pictures drawn from a part of one pixel were all
// written at once, three to six times the budget; counted with their
// writers, they wait for each other.
TEST(MemoryBudgetTest, DecodedPicturesWaitForTheirWritersMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
#endif
  struct Case {
    std::string extension;
    int side;
    long memory_mib;
  };
  const std::vector<Case> cases = {
      {"jxl", 1024, 64},
      {"webp", 2048, 128},
      {"png", 2048, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    TempDir in, out;
    TBitmap part = Plain(1, 1, 0, 0, 0);
    SavePicture(part, in / "0.PNG", kPicPng);
    const std::string size = std::to_string(c.side);
    std::string t = "VOREL\r\n$HEADER\r\nNumOfObjPics=8\r\nNumOfDivPics=1\r\n$OBJPICS\r\n";
    for (int i = 0; i < 8; ++i) {
      t += "#\r\nFileName=a" + std::to_string(i) + "." + c.extension + "\r\nEntireSize=" + size +
           "," + size + "\r\nNumOfOp=1\r\nOp.0=Copy\r\nPicID.0=0\r\n";
    }
    t += "$DIVPICS\r\n#\r\nID=0\r\nFileName=0.PNG\r\n";
    WriteFileText(in / "_.vrldef", t);
    const ProcessResult r =
        Vorel({"decode", "--progress", "none", "--memory", std::to_string(c.memory_mib),
               "--threads", "8", "-o", out.path(), in / "_.vrldef"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(r.max_rss_kib, (c.memory_mib + 64) * 1024);
    const TBitmap last = Load(OnlyEntry(out.path()) + "/a7." + c.extension);
    ASSERT_EQ(last.Width(), c.side);
    EXPECT_EQ(last.ScanLine(0)[0], 0);
    EXPECT_EQ(last.ScanLine(c.side - 1)[3 * (c.side - 1)], 255);
  }
}

// Every hub is stored whole, and its JPEG XL writer holds some 90 bytes a
// pixel beside it. Six hubs of about a megapixel (six sizes, so six trees)
// were all encoded at once on eight workers, 500 MB against a budget of 64
// MiB; each writer now waits for the writers' room, and one writes at a
// time.
TEST(MemoryBudgetTest, PartWritersKeepToTheBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
#endif
  TempDir in, out;
  for (int i = 0; i < 6; ++i) {
    TBitmap picture = testing::RandomPicture(1024, 1025 + i, static_cast<uint32_t>(i));
    SavePicture(picture, in / ("h" + std::to_string(i) + ".png"), kPicPng);
  }
  const ProcessResult r =
      Vorel({"encode", "--progress", "none", "--part-type", "jxl", "--effort", "1", "--memory",
             "64", "--threads", "8", "-o", out.path(), in.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LE(r.max_rss_kib, (64 + 160) * 1024);
  EXPECT_EQ(ListDir(OnlyEntry(out.path())).size(), 7u);  // six parts and the definition
}

// Eight plain pictures of 4096 x 4096 (eight sizes, so eight hubs) in files
// of a few kilobytes. Their PNG writers ran side by side while the parts
// were written (356 MB against a budget of 64 MiB), and --verify then
// rebuilt every picture on its own worker with no bound (799 MB); the
// writers now wait for the writers' room and the rebuilt pictures for the
// budget.
TEST(MemoryBudgetTest, PartWritingAndVerifyKeepToTheBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
#endif
  TempDir in;
  for (int i = 0; i < 8; ++i) {
    TBitmap picture = Plain(4096, 4096 - i, static_cast<uint8_t>(30 * i),
                            static_cast<uint8_t>(255 - 20 * i), static_cast<uint8_t>(7 * i));
    SavePicture(picture, in / ("f" + std::to_string(i) + ".png"), kPicPng);
  }
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "--verify" : "no verify");
    TempDir out;
    std::vector<std::string> args = {"encode",    "--progress", "none", "--memory", "64",
                                     "--threads", "8",          "-o",   out.path()};
    if (verify) args.push_back("--verify");
    args.push_back(in.path());
    const ProcessResult r = Vorel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(r.max_rss_kib, (64 + 96) * 1024);
  }
}

// A file of a few bytes may declare a huge picture: a run-length BMP, or a
// JPEG XL whose one 1 x 1 frame sits on a large canvas. Its pixels are held
// once while it is read, cut into tiles and written: cutting it while it is
// still held whole, or keeping the tiles the cache did not take resident
// beside the picture rebuilt for writing, held it twice.
TEST(MemoryBudgetTest, AHugePictureFromATinyFileIsHeldOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
#endif
  // Lossless, effort 1: a black 1 x 1 frame cropped onto an 8192 x 8192
  // canvas, which libjxl shows as the whole black canvas.
  static const unsigned char kCroppedJxl[] = {0xff, 0x0a, 0xfa, 0xff, 0x01, 0x91, 0x08, 0x22, 0x00,
                                              0x00, 0x10, 0x40, 0x00, 0x04, 0x00, 0x20, 0x00, 0x4b,
                                              0x12, 0xa5, 0x42, 0x85, 0x24, 0x1c, 0x00};
  struct Case {
    std::string file;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"huge.bmp", RleBmp(8192, 8192)},
      {"huge.jxl", std::string(reinterpret_cast<const char*>(kCroppedJxl), sizeof kCroppedJxl)},
  };
  constexpr long kPictureKib = 8192L * 8192 * 3 / 1024;  // 192 MiB
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir in, out;
    WriteFileText(in / c.file, c.bytes);
    const ProcessResult r = Vorel({"encode", "--progress", "none", "--memory", "1", "--threads",
                                   "1", "-o", out.path(), in / c.file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(r.max_rss_kib, kPictureKib + 64 * 1024);
  }
}

// Size grouping reads pictures ahead while the budget leaves room for what
// each read holds, told by its file's head. Counted by the largest picture
// seen so far instead, a small first picture let eight huge ones be read at
// once, twice the budget and more.
TEST(MemoryBudgetTest, HugePicturesAfterASmallOneWaitForTheBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory resident";
#endif
  TempDir in, out;
  TBitmap small = Plain(1, 1, 1, 2, 3);
  SavePicture(small, in / "a.bmp", kPicBmp);
  for (int i = 0; i < 8; ++i) {
    std::string bmp = RleBmp(4096, 4096);
    bmp[56] = static_cast<char>(40 + 20 * i);  // a colour 0 of its own
    WriteFileText(in / ("b" + std::to_string(i) + ".bmp"), bmp);
  }
  // A picture is 48 MiB; the budget is raised to three of them.
  const ProcessResult r = Vorel({"encode", "--progress", "none", "--memory", "64", "--threads", "4",
                                 "-o", out.path(), in.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LE(r.max_rss_kib, (3 * 48 + 96) * 1024);
}

TEST(LargeSetTest, TwoThousandPicturesOfOnePixel) {
  // Eight colours, so there are eight trees of identical pictures.
  TempDir in;
  std::filesystem::create_directory(in / "set");
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%04d.bmp", i);
    names.push_back(name);
    const uint8_t k = static_cast<uint8_t>(i % 8);
    TBitmap b = Plain(1, 1, static_cast<uint8_t>(k * 30), static_cast<uint8_t>(255 - k),
                      static_cast<uint8_t>(k & 1 ? 0 : 255));
    SavePicture(b, in / ("set/" + names.back()), kPicBmp);
  }
  testing::ExpectRoundTrip(in / "set", names);
}

TEST(LargeSetTest, TwoHundredPicturesWithSixtyFourDescriptors) {
  // Variations of one picture, so that most become differences and masks.
  TempDir in;
  std::filesystem::create_directory(in / "set");
  std::vector<std::string> names;
  const TBitmap base = Noise(8, 8, 5);
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.png", i);
    names.push_back(name);
    TBitmap b = base;
    b.ScanLine(i % 8)[(i / 8) % 24] = static_cast<uint8_t>(i);
    SavePicture(b, in / ("set/" + names.back()), kPicPng);
  }
  ProcessOptions options;
  options.before_exec = testing::DescriptorLimit(64);
  testing::ExpectRoundTrip(in / "set", names, options);
}

// Every descriptor limit from too few to start up to enough: a run either
// completes, or ends with the system's reason. A part or input it could not
// open is never taken for a missing one: no decoded picture differs from its
// input, and an encode never reports a picture as unreadable without why.
TEST(DescriptorLimitTest, RunsEndWithTheReasonAndSaveOnlyWholePictures) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime opens a pipe to test whether memory it checks is
  // readable; under the lowest limits that fails and it reports every check
  // as a fault of the program. The plain build runs this test.
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
  TempDir in, out;
  std::filesystem::create_directory(in / "set");
  std::vector<std::string> names;
  const TBitmap base = Noise(8, 8, 9);
  for (int i = 0; i < 12; ++i) {
    names.push_back("p" + std::to_string(i) + ".png");
    TBitmap b = base;
    b.ScanLine(i % 8)[i % 24] = static_cast<uint8_t>(40 + i);
    SavePicture(b, in / ("set/" + names.back()), kPicPng);
  }
  ProcessResult r = Vorel({"encode", "--progress", "none", "-q", "-o", out.path(), in / "set"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string definition = OnlyEntry(out.path()) + "/_.vrldef";
  const std::string reason = std::strerror(EMFILE);
  // The fewest descriptors the binary starts with (it inherits some from
  // the test), then every limit up to enough for the whole run.
  rlim_t lowest = 3;
  ProcessOptions probe;
  do {
    probe.before_exec = testing::DescriptorLimit(++lowest);
  } while (lowest < 64 && Vorel({"--version"}, probe).status != 0);
  bool failed_for_descriptors = false;
  for (rlim_t limit = lowest; limit <= lowest + 20; ++limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    ProcessOptions options;
    options.before_exec = testing::DescriptorLimit(limit);
    TempDir decoded, encoded;
    r = Vorel({"decode", "--progress", "none", "--threads", "2", "-o", decoded.path(), definition},
              options);
    if (r.status != 0) {
      EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
      failed_for_descriptors = true;
    }
    const std::string back = OnlyEntry(decoded.path());
    int saved = 0;
    for (const std::string& name : names) {
      const std::string path = back + "/set/" + name;
      if (back.empty() || !std::filesystem::exists(path)) continue;
      ++saved;
      EXPECT_TRUE(SamePixels(Load(path), Load(in / ("set/" + name)))) << name;
    }
    if (r.status == 0) {
      EXPECT_EQ(saved, static_cast<int>(names.size())) << r.err;
    }

    r = Vorel(
        {"encode", "--progress", "none", "-q", "--threads", "2", "-o", encoded.path(), in / "set"},
        options);
    if (r.status != 0) {
      EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("の読込に失敗しました"), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(failed_for_descriptors);
}

// Threads that cannot be had (here for want of address space for their
// stacks) end encode and decode with the reason and a failed status, and
// leave nothing in the output folder.
TEST(ThreadLimitTest, ThreadsThatCannotStartEndTheRunCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
  TempDir in, out, set_out;
  std::filesystem::create_directory(in / "set");
  const TBitmap base = Noise(8, 8, 4);
  for (int i = 0; i < 4; ++i) {
    TBitmap b = base;
    b.ScanLine(i)[i] = static_cast<uint8_t>(i);
    SavePicture(b, in / ("set/p" + std::to_string(i) + ".png"), kPicPng);
  }
  ProcessResult r = Vorel({"encode", "--progress", "none", "-q", "-o", set_out.path(), in / "set"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string definition = OnlyEntry(set_out.path()) + "/_.vrldef";
  ProcessOptions options;
  options.before_exec = [] {
    const rlimit limit{rlim_t{3} << 30, rlim_t{3} << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"encode", "--progress", "none", "--threads", "1000", "-o",
                                 out.path(), in / "set"},
        std::vector<std::string>{"decode", "--progress", "none", "--threads", "1000", "-o",
                                 out.path(), definition}}) {
    SCOPED_TRACE(args[0]);
    r = Vorel(args, options);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("vorel: cannot start 1000 threads: ", 0), 0u) << r.err;
    EXPECT_TRUE(ListDir(out.path()).empty());
  }
#endif
}

}  // namespace
}  // namespace vorel
