/*
 * Checks the last encoder stage from three sides: the definition built from routes and offsets,
 * the order in which pictures are emitted, and the part files on disk. The definition and order
 * tests work on bare graphs whose routes are set by hand, with no picture files behind them. Most
 * of the file tests save small generated pictures through PictureForest, run EmitParts into a
 * temporary folder, then list or compare the files there. Several close the circle by composing
 * each picture again with the decoder and comparing it with its input.
 */
#include "encoder/emission.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "common/error.h"
#include "decoder/decoder.h"
#include "encoder/encoder_test_support.h"
#include "raster/diff_mask.h"
#include "raster/jxl_file.h"
#include "raster/picture_file.h"
#include "tests/testing/definition_text.h"
#include "tests/testing/error_of.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using ::vorel::testing::At;
using ::vorel::testing::Crlf;
using ::vorel::testing::Drift;
using ::vorel::testing::FillRect;
using ::vorel::testing::Graph;
using ::vorel::testing::HookRecorder;
using ::vorel::testing::KindOf;
using ::vorel::testing::ListDir;
using ::vorel::testing::Load;
using ::vorel::testing::Noise;
using ::vorel::testing::OnePictureDefinition;
using ::vorel::testing::Put;
using ::vorel::testing::ReadFileText;
using ::vorel::testing::SamePixels;
using ::vorel::testing::TempDir;

// The four pictures of docs/format.md in two trees: cluster {0, 1, 2} with
// hub 1, cluster {3}.
void SetFourPictureRoutes(Graph& g) {
  // A route lists IDs from the hub down to the picture itself, so picture 0 is reached as 1, then
  // 0, and a hub's route holds only its own ID.
  g[0].Route.Add(1);
  g[0].Route.Add(0);
  g[1].Route.Add(1);
  g[2].Route.Add(1);
  g[2].Route.Add(2);
  g[3].Route.Add(3);
}

// Compares the whole definition text, so the order of sections, blank lines, key spelling and line
// ends are all fixed by this test.
TEST(BuildDefinitionTest, FourPicturesInTwoTrees) {
  Graph g(4);
  SetFourPictureRoutes(g);
  TIntegerList offsets;
  // Two values per picture, X then Y, at positions 2 * ID and 2 * ID + 1: picture 0 gets (3,4) and
  // picture 2 gets (5,6). The hubs 1 and 3 keep (0,0).
  for (int32_t v : {3, 4, 0, 0, 5, 6, 0, 0}) offsets.Add(v);
  TVorelInfo info;
  HookRecorder hooks;
  BuildDefinition(g.master, offsets, kPicPng, info);
  // Progress is in thousandths and is reported with the count already done: k * 1000 / 4 for k
  // from 0 to 3, so 1000 itself does not appear.
  EXPECT_EQ(hooks.Values(kPhaseDefinition), (std::vector<int32_t>{0, 250, 500, 750}));
  std::vector<std::string> lines{"VOREL",          "0.11", "",         "$HEADER", "NumOfObjPics=4",
                                 "NumOfDivPics=8", "",     "$OBJPICS", ""};
  // Appends the expected block of one input picture. The operation count is passed separately from
  // the operation lines, so each call has to keep the two in step.
  const auto object = [&](int32_t index, const std::string& name,
                          const std::vector<std::string>& ops, int32_t count) {
    lines.insert(lines.end(), {"#", "Index=" + std::to_string(index), "FileName=" + name,
                               "EntireSize=0,0", "NumOfOp=" + std::to_string(count)});
    lines.insert(lines.end(), ops.begin(), ops.end());
    lines.push_back("");
  };
  // Route {1, 0} becomes a Copy of hub part 1 followed by one And and Or pair. The And takes the
  // mask, whose ID is the picture count plus the picture ID, 4 + 0 = 4; the Or takes difference 0.
  // Both are drawn at picture 0's own offset (3,4). The And must come first: it clears the changed
  // pixels that the Or then fills.
  object(0, "a\\p0.png",
         {"Op.0=Copy", "PicID.0=1", "SrcRect.0=0,0,0,0", "DstPos.0=0,0", "Op.1=And", "PicID.1=4",
          "SrcRect.1=0,0,0,0", "DstPos.1=3,4", "Op.2=Or", "PicID.2=0", "SrcRect.2=0,0,0,0",
          "DstPos.2=3,4"},
         3);
  object(1, "a\\p1.png", {"Op.0=Copy", "PicID.0=1", "SrcRect.0=0,0,0,0", "DstPos.0=0,0"}, 1);
  // The mask ID is 4 + 2 = 6 here, and the offset is again the child's, (5,6), not the hub's.
  object(2, "a\\p2.png",
         {"Op.0=Copy", "PicID.0=1", "SrcRect.0=0,0,0,0", "DstPos.0=0,0", "Op.1=And", "PicID.1=6",
          "SrcRect.1=0,0,0,0", "DstPos.1=5,6", "Op.2=Or", "PicID.2=2", "SrcRect.2=0,0,0,0",
          "DstPos.2=5,6"},
         3);
  object(3, "a\\p3.png", {"Op.0=Copy", "PicID.0=3", "SrcRect.0=0,0,0,0", "DstPos.0=0,0"}, 1);
  lines.insert(lines.end(), {"", "$DIVPICS", ""});
  // Differences and whole pictures take IDs 0 to 3 and masks take 4 to 7. Hubs get a mask entry as
  // well (m1, m3), though no operation refers to it.
  const std::vector<std::string> parts{"0.PNG",  "1.PNG",  "2.PNG",  "3.PNG",
                                       "m0.PNG", "m1.PNG", "m2.PNG", "m3.PNG"};
  for (size_t id = 0; id < parts.size(); ++id) {
    lines.insert(lines.end(),
                 {"#", "ID=" + std::to_string(id), "FileName=" + parts[id], "PicType=PNG", ""});
  }
  EXPECT_EQ(info.DefinitionText(), Crlf(lines));
}

// Follows a route of four pictures, where the offset of each step has to come from the picture of
// that step and not from the last one.
TEST(BuildDefinitionTest, DeepRouteGetsTwoOperationsPerStep) {
  Graph g(5);
  for (int32_t id : {1, 3, 2, 0}) g[0].Route.Add(id);
  for (int32_t id = 1; id < 5; ++id) g[id].Route.Add(1);
  TIntegerList offsets;
  // Every offset value is different, so a swapped axis or a wrong ID shows up: picture k has X =
  // 10 + 2k and Y = 11 + 2k, for example (16,17) for picture 3.
  for (int32_t v = 0; v < 10; ++v) offsets.Add(10 + v);
  TVorelInfo info;
  BuildDefinition(g.master, offsets, kPicBmp, info);
  const TVorelProcInfo& p0 = info.ObjPics.Get(0);
  EXPECT_EQ(p0.NumOfOp, 7);
  ASSERT_EQ(p0.Ops.Count(), 7);
  struct Op {
    uint8_t op;
    int32_t pic;
    int32_t x, y;
  };
  // Route {1, 3, 2, 0} gives 1 + 2 * 3 = 7 operations. With five pictures the masks start at ID 5,
  // so the step to picture 3 is And with 8, then Or with 3, both at (16,17).
  const std::vector<Op> expected{{kOpCopy, 1, 12, 13}, {kOpAnd, 8, 16, 17}, {kOpOr, 3, 16, 17},
                                 {kOpAnd, 7, 14, 15},  {kOpOr, 2, 14, 15},  {kOpAnd, 5, 10, 11},
                                 {kOpOr, 0, 10, 11}};
  for (int32_t i = 0; i < 7; ++i) {
    const TVorelOpInfo& op = p0.Ops.Get(i);
    EXPECT_EQ(op.Op, expected[static_cast<size_t>(i)].op) << i;
    EXPECT_EQ(op.PicID, expected[static_cast<size_t>(i)].pic) << i;
    EXPECT_EQ(op.DstPos.X, expected[static_cast<size_t>(i)].x) << i;
    EXPECT_EQ(op.DstPos.Y, expected[static_cast<size_t>(i)].y) << i;
    // An all-zero source rectangle is what the definition carries for every operation; the sum is
    // enough to check the four fields together.
    EXPECT_EQ(op.SrcRect.Left + op.SrcRect.Top + op.SrcRect.Width + op.SrcRect.Height, 0);
  }
  // Five pictures give ten part entries. IDs 0 to 4 are named after the pictures and 5 to 9 are
  // their masks, which is why ID 5 is "m0.BMP".
  ASSERT_EQ(info.DivPics.Count(), 10);
  EXPECT_EQ(info.DivPics.Get(4).FileName, "4.BMP");
  EXPECT_EQ(info.DivPics.Get(5).FileName, "m0.BMP");
  EXPECT_EQ(info.DivPics.Get(9).PicType, "BMP");
}

// The offsets are complete here, so the empty route alone has to raise the error. It is an
// internal one because routes come from an earlier stage and not from the user.
TEST(BuildDefinitionTest, NodeWithoutRouteIsAnError) {
  Graph g(1);
  TIntegerList offsets;
  offsets.Add(0);
  offsets.Add(0);
  TVorelInfo info;
  EXPECT_EQ(KindOf([&] { BuildDefinition(g.master, offsets, kPicPng, info); }),
            TErrorKind::kInternal);
}

TEST(EmissionOrderTest, ParentsComeFirstOnlyWhenAsked) {
  Graph g(4);
  SetFourPictureRoutes(g);
  EXPECT_EQ(EmissionOrder(g.master, false), (std::vector<int32_t>{0, 1, 2, 3}));
  // Picture 0 has parent 1, so 1 moves in front of it; 2 and 3 keep their input order.
  EXPECT_EQ(EmissionOrder(g.master, true), (std::vector<int32_t>{1, 0, 2, 3}));
  Graph deep(5);
  for (int32_t id : {4, 3, 2, 0}) deep[0].Route.Add(id);
  for (int32_t id : {4, 1}) deep[1].Route.Add(id);
  for (int32_t id : {4, 3, 2}) deep[2].Route.Add(id);
  for (int32_t id : {4, 3}) deep[3].Route.Add(id);
  deep[4].Route.Add(4);
  // Walking in input order, picture 0 first pulls in its ancestors 4, 3 and 2, from the hub down.
  // Then only 1 is left, since the others are already placed and must not appear twice.
  EXPECT_EQ(EmissionOrder(deep.master, true), (std::vector<int32_t>{4, 3, 2, 0, 1}));
}

// Input pictures dir/a/p<k>.png linked as a forest by the given routes, with
// ToChild set as the route stage sets it.
struct PictureForest {
  PictureForest(const TempDir& dir, const std::vector<TBitmap>& pictures,
                const std::vector<std::vector<int32_t>>& routes)
      : graph(static_cast<int32_t>(pictures.size())) {
    // The pictures lie in a subfolder "a" because the definition records the last folder together
    // with the file name, as in "a\p0.png".
    std::filesystem::create_directory(dir / "a");
    for (size_t k = 0; k < pictures.size(); ++k) {
      TPicNode& node = graph[static_cast<int32_t>(k)];
      node.FileName = dir / ("a/p" + std::to_string(k) + ".png");
      TBitmap copy = pictures[k];
      SavePicture(copy, node.FileName, kPicPng);
      for (int32_t id : routes[k]) node.Route.Add(id);
    }
    for (size_t k = 0; k < routes.size(); ++k) {
      const auto& route = routes[k];
      // A route of one ID belongs to a hub, which gets no jointer upwards; ParentOf relies on that
      // to tell hubs apart.
      if (route.size() < 2) continue;
      TPicNode& child = graph[static_cast<int32_t>(k)];
      // The parent is the last but one ID of the route: for {0, 1, 2} that is picture 1.
      TPicNode& parent = graph[route[route.size() - 2]];
      // ToChild is left at its default on this side. The jointer without it is the one ParentOf
      // follows, while the one added to the parent has it set.
      TPicNodeJointer& up = child.Jointers.AddNew();
      up.Node = &parent;
      TPicNodeJointer& down = parent.Jointers.AddNew();
      down.Node = &child;
      down.ToChild = true;
    }
  }
  Graph graph;
};

// Rebuilds picture k from the run folder alone, through the written definition. A skipped
// operation could still leave a plausible picture, so the helper also demands that none was
// skipped.
TBitmap Decode(const std::string& run_folder, int32_t k) {
  TVorelInfo info;
  info.ReadDefinition(run_folder + "/_.vrldef");
  TBitmap out;
  TComposeStats stats;
  ComposeObjPic(run_folder + "/_.vrldef", info, k, out, &stats);
  EXPECT_EQ(stats.SkippedOps, 0);
  return out;
}

// The one-picture example of docs/format.md.
TEST(EmitPartsTest, OnePictureIsStoredWholeWithTheExampleDefinition) {
  TempDir in, out;
  PictureForest forest(in, {Noise(5, 4, 1)}, {{0}});
  HookRecorder hooks;
  EmitParts(forest.graph.master, out.path(), TSimFuncInfo{0, 5}, TSaveInfo{kPicPng, false});
  EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"0.PNG", "_.vrldef"}));
  EXPECT_EQ(ReadFileText(out / "_.vrldef"), OnePictureDefinition());
  EXPECT_EQ(hooks.events, (std::vector<std::string>{"progress 4 0", "progress 5 0"}));
  EXPECT_TRUE(SamePixels(Load(out / "0.PNG"), Load(forest.graph[0].FileName)));
}

// The two-tree layout of docs/format.md: 0 and 2 against hub 1, 3 alone.
std::vector<TBitmap> FourPictures() {
  TBitmap hub = Noise(12, 9, 2);
  TBitmap p0 = hub;
  FillRect(p0, 2, 3, 4, 2, {0, 0, 0});
  TBitmap p2 = hub;
  // The two changed pixels are the opposite corners of the 12 x 9 picture, so the crop around them
  // covers the full size. In picture 0 the change stays within a 4 x 2 rectangle.
  Put(p2, 11, 8, {1, 2, 3});
  Put(p2, 0, 0, {9, 9, 9});
  return {p0, hub, p2, Noise(12, 9, 3)};
}

TEST(EmitPartsTest, ExactRuleWritesTheStraightforwardParts) {
  for (uint8_t pic_type : {kPicPng, kPicBmp}) {
    TempDir in, out, reference;
    PictureForest forest(in, FourPictures(), {{1, 0}, {1}, {1, 2}, {3}});
    HookRecorder hooks;
    EmitParts(forest.graph.master, out.path(), TSimFuncInfo{0, 5}, TSaveInfo{pic_type, false});
    const std::string t = PicTypeName(pic_type);
    // Seven files: four pictures, the masks of the two children and the definition. No mask file
    // is written for the hubs 1 and 3.
    EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"0." + t, "1." + t, "2." + t, "3." + t,
                                                             "_.vrldef", "m0." + t, "m2." + t}));
    EXPECT_EQ(hooks.Values(kPhaseParts), (std::vector<int32_t>{0, 250, 500, 750}));
    EXPECT_EQ(hooks.Values(kPhaseDefinition), (std::vector<int32_t>{0, 250, 500, 750}));

    // Each difference against the parent's input file, saved as it is.
    for (int32_t k : {0, 2}) {
      TBitmap parent = Load(forest.graph[1].FileName);
      TBitmap child = Load(forest.graph[k].FileName);
      TBitmap diff, mask;
      TBmpLines lp(parent), lc(child), ld(diff), lm(mask);
      TDrawInfo at;
      MakeDiffAndMask(lp, lc, ld, lm, at, TSimFuncInfo{0, 5});
      const std::string name = std::to_string(k) + "." + t;
      SavePicture(diff, reference / name, pic_type);
      SavePicture(mask, reference / ("m" + name), pic_type);
      EXPECT_EQ(ReadFileText(out / name), ReadFileText(reference / name)) << name;
      EXPECT_EQ(ReadFileText(out / ("m" + name)), ReadFileText(reference / ("m" + name)));
    }
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_TRUE(SamePixels(Decode(out.path(), k), Load(forest.graph[k].FileName))) << k;
    }
  }
}

// With no differing pixel there is nothing to crop to. The parts then keep the parent's 7 x 5 size
// and the offset is (-1,-1).
TEST(EmitPartsTest, PictureEqualToItsParentKeepsFullSizeParts) {
  TempDir in, out;
  TBitmap a = Noise(7, 5, 4);
  PictureForest forest(in, {a, a}, {{0}, {0, 1}});
  EmitParts(forest.graph.master, out.path(), TSimFuncInfo{0, 0}, TSaveInfo{kPicPng, false});
  const TBitmap diff = Load(out / "1.PNG");
  const TBitmap mask = Load(out / "m1.PNG");
  EXPECT_EQ(diff.Width(), 7);
  EXPECT_EQ(mask.Height(), 5);
  // The reader takes the minus signs for separators; drawing the white mask
  // and the black difference changes nothing wherever they land.
  const std::string text = ReadFileText(out / "_.vrldef");
  // The mask of picture 1 has ID 2 + 1 = 3, two being the number of pictures.
  EXPECT_NE(text.find("Op.1=And\r\nPicID.1=3\r\nSrcRect.1=0,0,0,0\r\nDstPos.1=-1,-1\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Op.2=Or\r\nPicID.2=1\r\nSrcRect.2=0,0,0,0\r\nDstPos.2=-1,-1\r\n"),
            std::string::npos);
  EXPECT_TRUE(SamePixels(Decode(out.path(), 1), a));
}

TEST(EmitPartsTest, TenPicturesGetTwoDigitNames) {
  TempDir in, out;
  std::vector<TBitmap> pictures;
  std::vector<std::vector<int32_t>> routes;
  for (int32_t k = 0; k < 10; ++k) {
    pictures.push_back(Noise(2, 2, static_cast<uint32_t>(k)));
    // Each picture is its own hub, so ten files and the definition are written and no masks.
    routes.push_back({k});
  }
  PictureForest forest(in, pictures, routes);
  EmitParts(forest.graph.master, out.path(), TSimFuncInfo{0, 0}, TSaveInfo{kPicBmp, false});
  const std::vector<std::string> files = ListDir(out.path());
  // The width of the number follows the picture count and not the highest ID: ten pictures give
  // "00" to "09" although 9 has one digit.
  EXPECT_EQ(files.front(), "00.BMP");
  EXPECT_EQ(files[9], "09.BMP");
  TVorelInfo info;
  info.ReadDefinition(out / "_.vrldef");
  // The definition still lists a mask for each hub, hence 20 entries with the mask of picture 9 at
  // 10 + 9 = 19.
  ASSERT_EQ(info.DivPics.Count(), 20);
  EXPECT_EQ(info.DivPics.Get(19).FileName, "m09.BMP");
}

TEST(EmitPartsTest, JpegHubIsStoredInThePartType) {
  TempDir out;
  Graph g(1);
  g[0].FileName = ::vorel::testing::TestDataDir() + "/jpeg/testorig.jpg";
  g[0].Route.Add(0);
  EmitParts(g.master, out.path(), TSimFuncInfo{0, 0}, TSaveInfo{kPicPng, false});
  EXPECT_TRUE(SamePixels(Load(out / "0.PNG"), Load(g[0].FileName)));
  // Bytes 1 to 3 of a PNG file spell "PNG", so this shows the hub was encoded anew and the JPEG
  // file was not copied under another name.
  EXPECT_EQ(ReadFileText(out / "0.PNG").substr(1, 3), "PNG");
}

TEST(EmitPartsTest, DriftChainComesBackWithinTheTolerance) {
  // Every picture drifts by 4 from the one before; under tolerance 5 a
  // difference against the parent's input would store nothing, and the end
  // of the chain would come back 4 * 11 levels away from its input.
  TempDir in, out;
  std::vector<TBitmap> pictures{Noise(6, 4, 5)};
  std::vector<std::vector<int32_t>> routes{{0}};
  for (int32_t k = 1; k < 12; ++k) {
    TBitmap next = pictures.back();
    Drift(next, 4);
    pictures.push_back(next);
    // Each route extends the one before, so the pictures form a single chain. The last one has 12
    // IDs and is composed with 1 + 2 * 11 = 23 operations.
    std::vector<int32_t> route = routes.back();
    route.push_back(k);
    routes.push_back(route);
  }
  PictureForest forest(in, pictures, routes);
  const TSimFuncInfo rule{1, 5};
  HookRecorder hooks;
  EmitParts(forest.graph.master, out.path(), rule, TSaveInfo{kPicPng, false});
  EXPECT_EQ(hooks.Values(kPhaseParts).size(), 12u);
  for (int32_t k = 0; k < 12; ++k) {
    const TBitmap decoded = Decode(out.path(), k);
    const TBitmap& input = pictures[static_cast<size_t>(k)];
    ASSERT_EQ(decoded.Width(), input.Width());
    for (int32_t y = 0; y < input.Height(); ++y) {
      for (int32_t x = 0; x < input.Width(); ++x) {
        const auto a = At(decoded, x, y);
        const auto b = At(input, x, y);
        // The decoded pixels need not equal the input here. They are held to the same rule that
        // was given to EmitParts, pixel by pixel.
        ASSERT_TRUE(PixelMatches(a[0], a[1], a[2], b[0], b[1], b[2], rule))
            << "picture " << k << " at " << x << "," << y;
      }
    }
  }
}

TEST(EmitPartsTest, ParentsAreWrittenBeforeChildrenUnderATolerance) {
  // Picture 0's parent is 1: under a tolerance 1 is written first; the
  // phase-4 values still count pictures written.
  TempDir in, out;
  PictureForest forest(in, FourPictures(), {{1, 0}, {1}, {1, 2}, {3}});
  HookRecorder hooks;
  EmitParts(forest.graph.master, out.path(), TSimFuncInfo{2, 9}, TSaveInfo{kPicPng, false});
  // The pictures are written as 1, 0, 2, 3, yet the values rise evenly because they come from the
  // position in that order and not from the ID.
  EXPECT_EQ(hooks.Values(kPhaseParts), (std::vector<int32_t>{0, 250, 500, 750}));
  EXPECT_EQ(ListDir(out.path()).size(), 7u);
}

// A smooth picture with a few hard edges, quick to write at any size.
TBitmap Pattern(int32_t w, int32_t h) {
  TBitmap b;
  b.Reset(w, h, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      // The casts wrap the values at 256, which gives the gradients; the 64-pixel squares of 40
      // and 200 in the second channel give the hard edges.
      row[3 * x] = static_cast<uint8_t>(x + y);
      row[3 * x + 1] = static_cast<uint8_t>((x / 64 + y / 64) % 2 == 0 ? 40 : 200);
      row[3 * x + 2] = static_cast<uint8_t>(x * y / 97);
    }
  }
  return b;
}

TEST(EmitPartsTest, JpegXlWholePartsTakeTheEffortOfTheirSizeAndMasksTwo) {
  TBitmap large = Pattern(1024, 1024);  // kSpreadPixels
  TBitmap child = large;
  FillRect(child, 100, 200, 30, 20, {1, 2, 3});
  const std::vector<TBitmap> pictures{large, child, Noise(40, 30, 5)};
  // Encodes a bitmap directly at a given effort, so the tests below can tell from the exact bytes
  // which effort EmitParts used.
  const auto bytes = [](const TBitmap& b, int effort) {
    const std::vector<uint8_t> v = EncodeJxl(b, effort);
    return std::string(v.begin(), v.end());
  };
  // The default effort chooses by size; an effort asked for holds for all.
  for (const auto& [effort, large_effort, small_effort] :
       {std::tuple{kDefaultJxlEffort, 3, 7}, std::tuple{2, 2, 2}}) {
    TempDir in, out;
    PictureForest forest(in, pictures, {{0}, {0, 1}, {2}});
    TSaveInfo save{kPicJxl, false};
    save.Effort = effort;
    EmitParts(forest.graph.master, out.path(), TSimFuncInfo{0, 0}, save);
    EXPECT_EQ(ReadFileText(out / "0.JXL"), bytes(pictures[0], large_effort)) << effort;
    EXPECT_EQ(ReadFileText(out / "2.JXL"), bytes(pictures[2], small_effort)) << effort;
    // The mask of picture 1 against its parent, black and white.
    const TBitmap mask = Load(out / "m1.JXL");
    EXPECT_EQ(ReadFileText(out / "m1.JXL"), bytes(mask, effort == kDefaultJxlEffort ? 2 : effort));
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_TRUE(SamePixels(Decode(out.path(), k), pictures[static_cast<size_t>(k)])) << k;
    }
  }
}

TEST(EmitPartsTest, FailureKeepsEarlierPartsAndWritesNoDefinition) {
  TempDir in, out;
  PictureForest forest(in, FourPictures(), {{1, 0}, {1}, {1, 2}, {3}});
  // Under the exact rule the pictures go in input order, so 0 and 1 are finished when the missing
  // file of picture 2 is met. Picture 0 can still be differenced because its parent, 1, is read
  // from its input file.
  std::filesystem::remove(forest.graph[2].FileName);
  EXPECT_EQ(
      KindOf([&] {
        EmitParts(forest.graph.master, out.path(), TSimFuncInfo{0, 0}, TSaveInfo{kPicPng, false});
      }),
      TErrorKind::kInputMissing);
  // Picture 3 could be read but comes after the failure, so it has no part either.
  EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"0.PNG", "1.PNG", "m0.PNG"}));
}

TEST(EmitPartsTest, RefusesPartTypesThatAreNotLossless) {
  TempDir in, out;
  PictureForest forest(in, {Noise(2, 2, 1)}, {{0}});
  for (uint8_t type : {kPicNone, kPicJpeg}) {
    EXPECT_EQ(
        KindOf([&] {
          EmitParts(forest.graph.master, out.path(), TSimFuncInfo{0, 0}, TSaveInfo{type, false});
        }),
        TErrorKind::kUsage);
  }
  // The type has to be refused before the first write, so the folder is still empty after both
  // attempts.
  EXPECT_TRUE(ListDir(out.path()).empty());
}

}  // namespace
}  // namespace vorel
