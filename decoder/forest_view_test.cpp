/*
 * Checks that definitions become the expected forest, tree text and DOT graph. Pictures are
 * spelled in a short notation that one helper expands into definition text, while another makes
 * part files of chosen lengths. Both are written to a temporary folder, the definition is read and
 * built into a view, and the printed result is compared as a whole string. Part files must be on
 * disk before the view is built, because that is when their bytes and sizes are looked up. The
 * tests of a very long route and a very wide part use an in-memory source instead of files.
 */
#include "decoder/forest_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::TempDir;

// A part file of exactly `bytes` bytes. With a width, it starts with a PNG
// header stating width x height (nothing else needs to be valid for the
// forest); without one, its content tells no size.
struct Part {
  std::string file;
  // The whole file's length, header included: with a width it must be at least 24, or the header
  // is cut short. Definition reads only the file name, so entries that are merely listed leave
  // this at 0.
  uint32_t bytes;
  uint32_t width = 0;
  uint32_t height = 0;
};

std::string PartBytes(const Part& p) {
  std::string out;
  if (p.width > 0) {
    // The length is given explicitly because the literal holds zero bytes, at which a plain C
    // string would end: 8 bytes of signature, 4 of chunk length and 4 of chunk type make 16.
    out = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {p.width, p.height}) {
      // PNG stores these numbers with the high byte first, so 640 is written as 00 00 02 80.
      for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
    }
  }
  // Pads to the stated length, so a 30-byte part with a size is 24 bytes of header and 6 of
  // filler. It would also cut a longer header down.
  out.resize(p.bytes, 'x');
  return out;
}

// Object-picture records of a definition: each picture as "name|op;op;...",
// each op as "Op PicID x,y" or "Op PicID x,y w,h" (SrcRect width, height).
std::string Definition(const std::vector<std::string>& pictures, const std::vector<Part>& parts) {
  std::string text =
      "VOREL\r\n0.11\r\n\r\n$HEADER\r\nNumOfObjPics=" + std::to_string(pictures.size()) +
      "\r\nNumOfDivPics=" + std::to_string(parts.size()) + "\r\n\r\n$OBJPICS\r\n";
  int index = 0;
  for (const std::string& p : pictures) {
    // Each picture needs its bar, even one that draws nothing.
    const size_t bar = p.find('|');
    std::vector<std::string> ops;
    // For "s.png|" the start already equals the length, so no operation is collected and NumOfOp
    // is written as 0.
    for (size_t start = bar + 1; start < p.size();) {
      size_t end = p.find(';', start);
      // The last operation has no semicolon after it and runs to the end of the string.
      if (end == std::string::npos) end = p.size();
      ops.push_back(p.substr(start, end - start));
      start = end + 1;
    }
    // With EntireSize 0,0 the size shown for a hub has to come from its part's header.
    text += "#\r\nIndex=" + std::to_string(index++) + "\r\nFileName=" + p.substr(0, bar) +
            "\r\nEntireSize=0,0\r\nNumOfOp=" + std::to_string(ops.size()) + "\r\n";
    for (size_t j = 0; j < ops.size(); ++j) {
      char op[16] = {};
      // Reset for each operation: the short form "Copy 0 0,0" fills only the first four values,
      // and a width and height left at 0 make the drawn size fall back to the part's own.
      int id = 0, x = 0, y = 0, w = 0, h = 0;
      // The limit of 15 characters leaves room for the terminator in the 16-byte buffer.
      std::sscanf(ops[j].c_str(), "%15s %d %d,%d %d,%d", op, &id, &x, &y, &w, &h);
      const std::string n = std::to_string(j);
      text += "Op." + n + "=" + op + "\r\nPicID." + n + "=" + std::to_string(id) + "\r\nSrcRect." +
              n + "=0,0," + std::to_string(w) + "," + std::to_string(h) + "\r\nDstPos." + n + "=" +
              std::to_string(x) + "," + std::to_string(y) + "\r\n";
    }
    text += "\r\n";
  }
  text += "\r\n$DIVPICS\r\n\r\n";
  // A part's ID is its position in the list, so "And 4" in a picture means the fifth part listed.
  for (size_t i = 0; i < parts.size(); ++i) {
    text += "#\r\nID=" + std::to_string(i) + "\r\nFileName=" + parts[i].file +
            "\r\nPicType=PNG\r\n\r\n";
  }
  return text;
}

struct Case {
  const char* what;
  std::vector<std::string> pictures;
  std::vector<Part> parts;    // listed in DivPics with IDs 0, 1, ...
  std::vector<Part> on_disk;  // the files beside the definition
  // The exact text expected, totals line included.
  std::string tree;
};

const std::vector<Case>& Cases() {
  // In the case of shared parts, the And/Or step at 28,3 follows two different routes, in
  // right.png and in both.png, so it is a region. That makes right.png flat and turns its other
  // step, the copy at 2,3, into a region too, which in turn makes none.png flat. As none.png was
  // visited before right.png, this takes a second pass over the pictures. Both regions draw part
  // 1, yet its 80 bytes are counted once in the totals.
  static const std::vector<Case> cases = {
      {"one picture, as the encoder writes it",
       {"a\\p0.png|Copy 0 0,0"},
       {{"0.PNG", 0}, {"m0.PNG", 0}},
       {{"0.PNG", 100, 8, 6}},
       "a\\p0.png  hub 8x6, 100 bytes\n"
       "1 picture in 1 tree; 1 hub 100 bytes, 0 differences 0 bytes, 0 masks 0 bytes; "
       "100 bytes in all\n"},
      {"the four-picture set: hub 1, routes (1, 0), (1), (1, 2), (3); a mask missing",
       {"a\\p0.png|Copy 1 0,0;And 4 2,3;Or 0 2,3", "a\\p1.png|Copy 1 0,0",
        "a\\p2.png|Copy 1 0,0;And 6 5,5;Or 2 5,5", "a\\p3.png|Copy 3 0,0"},
       {{"0.PNG", 0},
        {"1.PNG", 0},
        {"2.PNG", 0},
        {"3.PNG", 0},
        {"m0.PNG", 0},
        {"m1.PNG", 0},
        {"m2.PNG", 0},
        {"m3.PNG", 0}},
       {{"0.PNG", 50, 4, 2},
        {"1.PNG", 900, 640, 480},
        {"2.PNG", 60, 7, 1},
        {"3.PNG", 800, 20, 10},
        {"m0.PNG", 40, 4, 2}},
       "a\\p1.png  hub 640x480, 900 bytes\n"
       "├─ a\\p0.png  diff 50 bytes, mask 40 bytes, crop 2,3 4x2\n"
       "└─ a\\p2.png  diff 60 bytes, mask missing, crop 5,5 7x1\n"
       "a\\p3.png  hub 20x10, 800 bytes\n"
       "4 pictures in 2 trees; 2 hubs 1700 bytes, 2 differences 110 bytes, 2 masks 40 bytes; "
       "1850 bytes in all, 1 part missing\n"},
      {"a deep route written by hand: each picture under the one before",
       {"d.png|Copy 1 0,0;And 8 0,0;Or 3 0,0;And 7 1,1;Or 2 1,1;And 5 2,2;Or 0 2,2",
        "b.png|Copy 1 0,0", "c.png|Copy 1 0,0;And 8 0,0;Or 3 0,0;And 7 1,1;Or 2 1,1",
        "a.png|Copy 1 0,0;And 8 0,0;Or 3 0,0"},
       {{"0.png", 0},
        {"1.png", 0},
        {"2.png", 0},
        {"3.png", 0},
        {"4.png", 0},
        {"5.png", 0},
        {"6.png", 0},
        {"7.png", 0},
        {"8.png", 0}},
       {{"0.png", 10},
        {"1.png", 20},
        {"2.png", 30},
        {"3.png", 40},
        {"5.png", 1},
        {"7.png", 2},
        {"8.png", 3}},
       "b.png  hub ?x?, 20 bytes\n"
       "└─ a.png  diff 40 bytes, mask 3 bytes, crop 0,0 ?x?\n"
       "   └─ c.png  diff 30 bytes, mask 2 bytes, crop 1,1 ?x?\n"
       "      └─ d.png  diff 10 bytes, mask 1 byte, crop 2,2 ?x?\n"
       "4 pictures in 1 tree; 1 hub 20 bytes, 3 differences 80 bytes, 3 masks 6 bytes; "
       "106 bytes in all\n"},
      {"a route through a picture the set does not list, twin pictures, a source rectangle",
       {"x.png|Copy 0 0,0;And 3 1,2;Or 1 1,2;And 4 3,4 5,6;Or 2 3,4 5,6", "y.png|Copy 0 0,0",
        "z.png|Copy 0 0,0"},
       {{"0.png", 0}, {"1.png", 0}, {"2.png", 0}, {"3.png", 0}, {"4.png", 0}},
       {{"0.png", 50, 9, 9}, {"1.png", 31, 2, 2}, {"2.png", 32, 8, 8}, {"3.png", 3}, {"4.png", 4}},
       "y.png = z.png  hub 9x9, 50 bytes\n"
       "└─ (no picture)  diff 31 bytes, mask 3 bytes, crop 1,2 2x2\n"
       "   └─ x.png  diff 32 bytes, mask 4 bytes, crop 3,4 5x6\n"
       "3 pictures in 1 tree; 1 hub 50 bytes, 2 differences 63 bytes, 2 masks 7 bytes; "
       "120 bytes in all\n"},
      {"other operations, a part the set does not list, a picture without operations",
       {"p.png|Copy 0 0,0;Xor 1 4,4", "q.png|And 0 0,0", "r.png|Copy 9 0,0", "s.png|"},
       {{"0.png", 0}, {"1.png", 0}},
       {{"0.png", 70, 3, 3}, {"1.png", 80, 2, 2}},
       "(no picture)  hub 3x3, 70 bytes\n"
       "└─ p.png  xor 80 bytes, at 4,4 2x2\n"
       "q.png  and 70 bytes, at 0,0 3x3\n"
       "r.png  hub ?x?, missing\n"
       "s.png  no operations\n"
       "4 pictures in 3 trees; 2 hubs 70 bytes, 1 difference 80 bytes, 0 masks 0 bytes; "
       "150 bytes in all, 1 part missing\n"},
      {"a base and regions drawn in any combination: a set of shared parts",
       {"none.png|Copy 0 0,0;Copy 1 2,3 6,4", "left.png|Copy 0 0,0",
        "right.png|Copy 0 0,0;Copy 1 2,3 6,4;And 2 28,3;Or 1 28,3",
        "both.png|Copy 0 0,0;And 2 28,3;Or 1 28,3"},
       {{"0.png", 0}, {"s0.png", 0}, {"ms0.png", 0}},
       {{"0.png", 96, 40, 12}, {"s0.png", 80, 12, 4}, {"ms0.png", 30, 12, 4}},
       "left.png  hub 40x12, 96 bytes\n"
       "├─ region 1  copy 80 bytes, at 2,3 6x4, shared by 2 pictures\n"
       "├─ region 2  diff 80 bytes, mask 30 bytes, crop 28,3 12x4, shared by 2 pictures\n"
       "├─ none.png  base + region 1\n"
       "├─ right.png  base + regions 1, 2\n"
       "└─ both.png  base + region 2\n"
       "4 pictures in 1 tree; 1 hub 96 bytes, 1 difference 80 bytes, 1 mask 30 bytes; "
       "206 bytes in all\n"},
      {"names with control characters; a part name that leaves the folder",
       {"a\x01"
        "b\x7f.png|Copy 0 0,0",
        "tab\there.png|Copy 1 0,0"},
       {{"0.png", 0}, {"../outside.png", 0}},
       {{"0.png", 30, 1, 1}},
       "a\\x01b\\x7f.png  hub 1x1, 30 bytes\n"
       "tab\\x09here.png  hub ?x?, missing\n"
       "2 pictures in 2 trees; 2 hubs 30 bytes, 0 differences 0 bytes, 0 masks 0 bytes; "
       "30 bytes in all, 1 part missing\n"},
  };
  return cases;
}

TEST(ForestView, TreeTextOfDefinitions) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps one case's part files from being found by the next, which
    // reuses the same names.
    TempDir dir;
    // Only on_disk is written, so a part that is listed but not there shows as missing. It counts
    // as missing in the totals only if a picture draws it: m0.PNG in the first case is absent and
    // not reported.
    for (const Part& p : c.on_disk) testing::WriteFileText(dir / p.file, PartBytes(p));
    testing::WriteFileText(dir / "_.vrldef", Definition(c.pictures, c.parts));
    TVorelInfo info;
    info.ReadDefinition(dir / "_.vrldef");
    const TForestView view = BuildForestView(info, dir / "_.vrldef");
    EXPECT_EQ(ForestTreeText(info, view), c.tree);
  }
}

TEST(ForestView, DotNamesEveryPictureOnceAndQuotesNames) {
  TempDir dir;
  // The same list serves as the files on disk and as the DivPics entries. Parts 1 and 2 have no
  // width, hence the ?x? in the expected crop.
  const std::vector<Part> parts = {{"0.png", 50, 9, 9}, {"1.png", 1}, {"2.png", 2}};
  for (const Part& p : parts) testing::WriteFileText(dir / p.file, PartBytes(p));
  // The first name holds a backslash and two quotes, which DOT needs escaped, while the line break
  // inside a label must stay a single \n. The picture "x" has no operations and becomes a dotted
  // box of its own.
  testing::WriteFileText(dir / "_.vrldef",
                         Definition({"set\\\"hub\".png|Copy 0 0,0",
                                     "set\\child.png|Copy 0 0,0;And 2 1,1;Or 1 1,1", "x|"},
                                    parts));
  TVorelInfo info;
  info.ReadDefinition(dir / "_.vrldef");
  const std::string dot = ForestDot(info, BuildForestView(info, dir / "_.vrldef"));
  EXPECT_EQ(dot,
            "digraph vorel {\n"
            "  node [shape=box];\n"
            "  n0 [label=\"set\\\\\\\"hub\\\".png\\nhub 9x9, 50 bytes\", style=bold];\n"
            "  n1 [label=\"set\\\\child.png\\ndiff 1 byte, mask 2 bytes\\ncrop 1,1 ?x?\"];\n"
            "  n0 -> n1;\n"
            "  empty0 [label=\"x\", style=dotted];\n"
            "  label=\"3 pictures in 1 tree; 1 hub 50 bytes, 1 difference 1 byte, 1 mask 2 "
            "bytes; 53 bytes in all\";\n"
            "}\n");
}

// Parts of any size, described without files.
class SizedParts : public TPartSource {
 public:
  // Building a forest asks only for Identity and Describe, so no bitmap has to be supplied.
  bool Load(const std::string&, TBitmap&) const override { return false; }
  // Must not be empty, since a part with an empty identity is treated as missing.
  std::string Identity(const std::string& name) const override { return name; }
  // Called from several threads at once while the view is built; it keeps no state, so the calls
  // cannot disturb each other.
  std::optional<TFacts> Describe(const std::string&) const override {
    // The width still fits in 32 bits, but not once a large negative left edge is subtracted from
    // it.
    return TFacts{10, TPictureSize{2000000000, 7}};
  }
};

TEST(ForestView, DeepRouteIsDrawnInTextLinearInItsLength) {
  // One picture 20,000 steps down a route: each step its own node.
  constexpr int kSteps = 20000;
  std::string ops = "deep.png|Copy 0 0,0";
  // The x position changes with every step so that no step repeats. A step met again after a
  // different route would become a region, and the picture would be shown flat instead of as a
  // deep chain.
  for (int i = 0; i < kSteps; ++i)
    ops += ";And 1 " + std::to_string(i) + ",0;Or 2 " + std::to_string(i) + ",0";
  TVorelInfo info;
  // The side picture's step at 5,5 matches none of the deep picture's, whose y is 0, so it stays a
  // second child of the hub.
  info.ReadDefinitionText(Definition({ops, "side.png|Copy 0 0,0;And 1 5,5;Or 2 5,5"},
                                     {{"h.png", 0}, {"m.png", 0}, {"d.png", 0}}));
  const TForestView view = BuildForestView(info, SizedParts());
  // The hub, 20,000 steps and the side picture's one step.
  ASSERT_EQ(view.Nodes.size(), static_cast<size_t>(kSteps + 2));
  const std::string tree = ForestTreeText(info, view);
  // Each line is bounded: 32 levels of guides, the depth and the step.
  EXPECT_LT(tree.size(), static_cast<size_t>(kSteps + 2) * 220);
  // Level 33 is drawn at level 32's indentation: 31 guides, then the branch. The first guide is a
  // bar because the side picture still follows under the hub; the other 30 are blank, as each
  // deeper node is an only child.
  EXPECT_NE(tree.find("\n│     " + std::string(29 * 3, ' ') + "└─ [33] (no picture)"),
            std::string::npos);
  EXPECT_NE(tree.find("└─ [20000] deep.png  diff 10 bytes, mask 10 bytes, crop 19999,0"),
            std::string::npos);
  // The side picture's step comes last among the hub's children.
  EXPECT_NE(tree.find("\n└─ side.png  diff"), std::string::npos);
  const std::string dot = ForestDot(info, view);
  EXPECT_LT(dot.size(), static_cast<size_t>(kSteps + 2) * 220);
}

TEST(ForestView, DrawnSizeOfAPartWiderThanItsLeftEdgeIsSixtyFourBit) {
  // Width 0 reaches to the part's right edge: 2,000,000,000 less a left edge
  // of -2^31 (2^31 wraps in the reader's 32-bit arithmetic) is beyond 32 bits.
  TVorelInfo info;
  // Written out by hand because Definition gives every source rectangle a left and top edge of 0.
  info.ReadDefinitionText(
      "VOREL\r\n0.11\r\n\r\n$HEADER\r\nNumOfObjPics=1\r\nNumOfDivPics=1\r\n\r\n$OBJPICS\r\n"
      "#\r\nIndex=0\r\nFileName=a\r\nEntireSize=0,0\r\nNumOfOp=1\r\nOp.0=Copy\r\nPicID.0=0\r\n"
      "SrcRect.0=2147483648,0,0,0\r\nDstPos.0=0,0\r\n\r\n$DIVPICS\r\n#\r\nID=0\r\n"
      "FileName=p.png\r\n\r\n");
  const TForestView view = BuildForestView(info, SizedParts());
  // Stops the test here if there is no node, as the next lines index the first one.
  ASSERT_EQ(view.Nodes.size(), 1u);
  // 2,000,000,000 + 2,147,483,648.
  EXPECT_EQ(view.Nodes[0].Step.Width, INT64_C(4147483648));
  EXPECT_EQ(view.Nodes[0].Step.Height, 7);
}

TEST(ForestView, DotDrawsRegionsWithAnEdgeToEachPictureThatSharesThem) {
  TempDir dir;
  const std::vector<Part> parts = {{"0.png", 96, 40, 12}, {"s0.png", 80, 12, 4}};
  for (const Part& p : parts) testing::WriteFileText(dir / p.file, PartBytes(p));
  // The copy at 2,3 comes straight after the base in a.png but after another copy in c.png, so it
  // has two routes and is a region. The copy at 28,3 becomes one as well, though only c.png draws
  // it, because every step of a flat picture after its base does.
  testing::WriteFileText(dir / "_.vrldef",
                         Definition({"a.png|Copy 0 0,0;Copy 1 2,3 6,4", "b.png|Copy 0 0,0",
                                     "c.png|Copy 0 0,0;Copy 1 28,3 6,4;Copy 1 2,3 6,4"},
                                    parts));
  TVorelInfo info;
  info.ReadDefinition(dir / "_.vrldef");
  const std::string dot = ForestDot(info, BuildForestView(info, dir / "_.vrldef"));
  // Regions are numbered as first met, a.png before c.png, while each picture lists them in
  // drawing order, hence "regions 2, 1". Both draw the same part, so the totals count one
  // difference of 80 bytes.
  EXPECT_EQ(dot,
            "digraph vorel {\n"
            "  node [shape=box];\n"
            "  n0 [label=\"b.png\\nhub 40x12, 96 bytes\", style=bold];\n"
            "  r0 [label=\"region 1\\ncopy 80 bytes\\nat 2,3 6x4\\nshared by 2 pictures\", "
            "shape=ellipse];\n"
            "  r1 [label=\"region 2\\ncopy 80 bytes\\nat 28,3 6x4\\nin 1 picture\", "
            "shape=ellipse];\n"
            "  f0 [label=\"a.png\\nbase + region 1\"];\n"
            "  n0 -> f0;\n"
            "  r0 -> f0 [style=dashed];\n"
            "  f1 [label=\"c.png\\nbase + regions 2, 1\"];\n"
            "  n0 -> f1;\n"
            "  r1 -> f1 [style=dashed];\n"
            "  r0 -> f1 [style=dashed];\n"
            "  label=\"3 pictures in 1 tree; 1 hub 96 bytes, 1 difference 80 bytes, 0 masks 0 "
            "bytes; 176 bytes in all\";\n"
            "}\n");
}

// Valid UTF-8 and backslashes pass through unchanged; control characters and each byte of a
// malformed sequence become \x and two lowercase hex digits.
TEST(ForestView, EscapeNameForText) {
  const struct {
    // Strings with a length, since one input has a zero byte in the middle.
    std::string in, out;
  } cases[] = {
      {"plain\\name.png", "plain\\name.png"},
      {"画像\\表情.png", "画像\\表情.png"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"line\nbreak\r", "line\\x0abreak\\x0d"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"\xff\xfe", "\\xff\\xfe"},                      // not UTF-8
      {"\xc3", "\\xc3"},                               // a sequence cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                      // an overlong form
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},             // a surrogate
      {"\xf0\x9f\x98\x80 ok", "\xf0\x9f\x98\x80 ok"},  // a four-byte character stays
  };
  // Prints the expected text on failure to tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(EscapeNameForText(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace vorel
