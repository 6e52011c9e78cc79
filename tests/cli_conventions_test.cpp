// The ways vorel behaves like the commands beside it: it makes its output
// folder, refuses what is no set, prints a JSON result on request, keeps its
// bar to the terminal's width, speaks the user's language, takes its inputs
// from a list and keeps its help to 80 columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "raster/picture_file.h"
#include "tests/testing/picture_helpers.h"
#include "tests/testing/test_util.h"
#include "tests/testing/vorel_cli.h"

namespace vorel {
namespace {

using testing::ListDir;
using testing::ProcessResult;
using testing::RandomPicture;
using testing::RunProcess;
using testing::TempDir;
using testing::Vorel;
using testing::WriteFileText;

// dir/pics: a.png and b.png of one size, c.png of another, notes.txt.
std::string MakePictures(const TempDir& dir) {
  const std::string pics = dir / "pics";
  std::filesystem::create_directory(pics);
  // The byte set at row 3, index 6 is written after a.png is saved, so b.png is a.png with at most
  // that one byte changed. The equal size puts the two in one size group and c.png in another, the
  // "size_groups" of 2 that the JSON test expects.
  TBitmap a = RandomPicture(10, 8, 1);
  SavePicture(a, pics + "/a.png", kPicPng);
  a.ScanLine(3)[6] = 0;
  SavePicture(a, pics + "/b.png", kPicPng);
  TBitmap c = RandomPicture(7, 7, 2);
  SavePicture(c, pics + "/c.png", kPicPng);
  WriteFileText(pics + "/notes.txt", "not a picture");
  return pics;
}

// vorel under the given environment settings ("NAME=value").
ProcessResult VorelWith(const std::vector<std::string>& env, const std::vector<std::string>& args) {
  // env reads its leading NAME=value words as settings and the first other word as the command, so
  // the settings must stand before the program's path and the program's own arguments after it.
  std::vector<std::string> argv{"/usr/bin/env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(VOREL_CLI_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

std::string Chomp(std::string s) {
  // Takes off one newline at most. The commands print the run folder as a path and a newline, and
  // what is left can be passed on as an argument; empty output stays empty.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(CliConventionsTest, OutputFolderIsMadeWithItsParents) {
  TempDir dir, out;
  const std::string pics = MakePictures(dir);
  const ProcessResult e = Vorel({"encode", "-q", "-o", out / "sets/new", pics});
  ASSERT_EQ(e.status, 0) << e.err;
  const std::string run = Chomp(e.out);
  // The run gets a new folder directly below the one asked for, so the parent of the printed path
  // is compared, not the path itself.
  EXPECT_EQ(std::filesystem::path(run).parent_path(), out / "sets/new");
  const ProcessResult d = Vorel({"decode", "-q", "-o", out / "pictures/here", run});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(std::filesystem::path(Chomp(d.out)).parent_path(), out / "pictures/here");
  // A file in the way of a parent: the system's reason, and nothing made.
  WriteFileText(out / "file", "");
  const ProcessResult f = Vorel({"encode", "-q", "-o", out / "file/sub", pics});
  EXPECT_EQ(f.status, 1);
  // The slash binds tighter than the plus signs, so out / "file/sub" is joined to a path first and
  // then set into the message. "file" is a regular file, which is why the system answers that it
  // is not a directory.
  EXPECT_EQ(f.err, "vorel: cannot make the folder " + out / "file/sub" + ": Not a directory\n");
  EXPECT_EQ(f.out, "");
}

// info refuses what decode refuses, with the same words and status; both
// take a run folder for its definition.
TEST(CliConventionsTest, InfoAndDecodeRefuseWhatIsNoSetAndTakeARunFolder) {
  TempDir dir, out;
  const std::string pics = MakePictures(dir);
  WriteFileText(dir / "empty.vrldef", "");
  struct Case {
    std::string path;
    int status;
    std::string err;
  };
  // Status 2 goes with a path that is refused for its extension or is not there, status 1 with a
  // file that exists under the right extension but holds no definition. The folder pics is taken
  // for a run folder, so it is the missing _.vrldef inside it that the message names.
  const std::vector<Case> cases = {
      {pics + "/a.png", 2,
       "vorel: not a definition (.vrldef) or an archive (.vorel, .zip.vorel, .zip)\n"},
      {dir / "empty.vrldef", 1,
       "vorel: \"" + dir / "empty.vrldef" + "\" is not a Vorel definition\n"},
      {dir / "missing.vrldef", 2, "vorel: \"" + dir / "missing.vrldef" + "\" not found\n"},
      {pics, 2, "vorel: \"" + pics + "/_.vrldef\" not found\n"},
  };
  for (const Case& c : cases) {
    // The loop variable is a std::string and not a const char*, so that == below compares the text
    // and + joins it.
    for (const std::string command : {"info", "decode"}) {
      SCOPED_TRACE(command + " " + c.path);
      const ProcessResult r =
          command == "info" ? Vorel({"info", c.path}) : Vorel({"decode", "-o", out.path(), c.path});
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    }
  }
  // The four decode runs above were all given this folder, so a refusal must come before a run
  // folder is made.
  EXPECT_TRUE(ListDir(out.path()).empty());

  const std::string run = Chomp(Vorel({"encode", "-q", "-o", out.path(), pics}).out);
  const ProcessResult info = Vorel({"info", run});
  EXPECT_EQ(info.status, 0) << info.err;
  // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
  // The count is 3 because notes.txt is not recorded.
  EXPECT_EQ(info.out.rfind("NumOfObjPics=3\n", 0), 0u) << info.out;
}

TEST(CliConventionsTest, JsonResultOfEncodeAndDecode) {
  TempDir dir, out;
  const std::string pics = MakePictures(dir);
  const ProcessResult e = Vorel({"encode", "--json", "-q", "-o", out.path(), pics});
  ASSERT_EQ(e.status, 0) << e.err;
  // The whole of stdout is parsed, so any line printed beside the object, such as the plain run
  // path, would make the parse throw.
  const auto encoded = nlohmann::json::parse(e.out);
  EXPECT_EQ(encoded["command"], "encode");
  EXPECT_EQ(encoded["status"], 0);
  // An assertion that ends the test here, since turning a null "output" into a string on the next
  // line would throw.
  ASSERT_TRUE(encoded["output"].is_string());
  const std::string run = encoded["output"];
  EXPECT_TRUE(std::filesystem::is_directory(run));
  EXPECT_EQ(encoded["archive"], false);
  EXPECT_EQ(encoded["pictures"], 3);
  EXPECT_EQ(encoded["size_groups"], 2);
  EXPECT_EQ(encoded["trees"], 2);
  EXPECT_GT(encoded["bytes_in"].get<uint64_t>(), 0u);
  EXPECT_GT(encoded["bytes_out"].get<uint64_t>(), 0u);
  // The whole array is compared, so a picture wrongly passed over would fail this as well as the
  // count of 3.
  EXPECT_EQ(encoded["skipped"], nlohmann::json::array({pics + "/notes.txt"}));
  EXPECT_EQ(encoded["unwritten"], nlohmann::json::array());
  EXPECT_EQ(encoded["warnings"], nlohmann::json::array());
  EXPECT_TRUE(encoded["error"].is_null());

  const ProcessResult d = Vorel({"decode", "--json", "-q", "-o", out / "pictures", run});
  ASSERT_EQ(d.status, 0) << d.err;
  const auto decoded = nlohmann::json::parse(d.out);
  EXPECT_EQ(decoded["command"], "decode");
  EXPECT_EQ(decoded["pictures"], 3);
  EXPECT_EQ(decoded["skipped_pictures"], 0);
  EXPECT_EQ(decoded["unwritten"], nlohmann::json::array());
  EXPECT_EQ(decoded["incomplete"], nlohmann::json::array());
  EXPECT_EQ(decoded["unmatched_patterns"], nlohmann::json::array());
  EXPECT_TRUE(std::filesystem::is_directory(decoded["output"].get<std::string>()));

  // A failed run still ends with its one object, the reason among the warnings.
  WriteFileText(pics + "/broken.png", "garbage");
  // The broken picture is named by itself, so nothing is left to encode, and "output" is null
  // where the run above had its folder. It was written only after that run, whose count of 3 it
  // would have disturbed.
  const ProcessResult f = Vorel({"encode", "--json", "-o", out.path(), pics + "/broken.png"});
  EXPECT_EQ(f.status, 1);
  const auto failed = nlohmann::json::parse(f.out);
  EXPECT_EQ(failed["status"], 1);
  EXPECT_TRUE(failed["output"].is_null());
  EXPECT_EQ(failed["warnings"], nlohmann::json::array({"cannot read \"" + pics + "/broken.png\""}));
}

// Every redraw of the bar fits a 40-column terminal, and nothing rings.
TEST(CliConventionsTest, BarFitsTheTerminalAndNeverRings) {
  TempDir dir, out;
  const std::string pics = MakePictures(dir);
  {
    const ProcessResult r =
        VorelWith({"COLUMNS=40"}, {"encode", "--progress", "bar", "-o", out.path(), pics});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find('\a'), std::string::npos);
    size_t draws = 0;
    // Cuts stderr at its carriage returns; what stands before the first is not looked at. With
    // returns at 0 and 45 the piece starts at 1 and has 45 - 0 - 1 = 44 characters, and the last
    // piece runs to the end of the text.
    for (size_t start = r.err.find('\r'); start != std::string::npos;) {
      const size_t end = r.err.find('\r', start + 1);
      std::string draw = r.err.substr(start + 1, end == std::string::npos ? end : end - start - 1);
      // Moved on before the checks, because the continue below would otherwise look at the same
      // piece for ever.
      start = end;
      ASSERT_EQ(draw.rfind("\x1b[2K", 0), 0u);
      // Drops the four bytes of the erase-line sequence, which take no column. A piece that is
      // then empty only cleared the line, and one that does not begin with a bracket is other
      // text, such as the summary.
      draw.erase(0, 4);
      if (draw.empty() || draw[0] != '[') continue;
      ++draws;
      // The limit is 39, not 40, so the last column stays free. The size counts bytes, which
      // equals columns only while the text is ASCII.
      EXPECT_LE(draw.size(), 39u) << draw;  // all ASCII in English
    }
    // Without this count the test would pass when no bar was drawn at all.
    EXPECT_GT(draws, 0u) << r.err;
  }
}

// The same message in English by default and in the window's Japanese under
// a Japanese locale. The locale is compiled into the test's own folder when
// the system has none, else LANGUAGE asks for Japanese.
TEST(CliConventionsTest, MessagesFollowTheLocale) {
  TempDir dir, out, locales;
  const std::string text = dir / "texts";
  std::filesystem::create_directory(text);
  WriteFileText(text + "/notes.txt", "no picture");
  std::vector<std::string> japanese{"LC_ALL=ja_JP.UTF-8"};
  // localedef exits with 1 when it gave warnings but still wrote the locale, so 1 is as good as 0
  // here; higher values mean that there is no locale to use.
  if (RunProcess({"/usr/bin/localedef", "-i", "ja_JP", "-f", "UTF-8", locales / "ja_JP.UTF-8"})
          .status <= 1) {
    // LOCPATH makes the C library look for locales in the test's folder, where the one just
    // compiled lies under the name that LC_ALL asks for.
    japanese.push_back("LOCPATH=" + locales.path());
  } else {
    japanese = {"LC_ALL=C.UTF-8", "LANGUAGE=ja"};
  }
  struct Case {
    std::vector<std::string> env;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"LC_ALL=C"}, "vorel: there are no pictures to encode\n"},
      {{"LC_ALL=C.UTF-8", "LANGUAGE="}, "vorel: there are no pictures to encode\n"},
      {japanese, "vorel: エンコード対象の画像ファイルがありません．\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = VorelWith(c.env, {"encode", "-o", out.path(), text});
    // The status is the same in each language; only the text changes, and it has to be the whole
    // of stderr.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err) << c.env[0];
  }
}

TEST(CliConventionsTest, FilesFromAListAndVerboseSkips) {
  TempDir dir, out;
  const std::string pics = MakePictures(dir);
  // The list ends in a blank line, which must not count as a path: two pictures are expected, not
  // three.
  WriteFileText(dir / "lines", pics + "/a.png\n" + pics + "/b.png\n\n");
  // The NUL is built with a count because a "\0" literal would end the string before it. No NUL
  // follows the last name, which must be taken all the same.
  WriteFileText(dir / "nul", pics + "/a.png" + std::string(1, '\0') + pics + "/c.png");
  struct Case {
    std::vector<std::string> args;
    int pictures;
  };
  const std::vector<Case> cases = {
      {{"--files-from", dir / "lines"}, 2},
      {{"--files-from", dir / "nul", "--null"}, 2},
      {{"--files-from", dir / "lines", pics + "/c.png"}, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"encode", "--json", "-q", "-o", out.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = Vorel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["pictures"], c.pictures) << c.args[1];
  }
  // "-" is standard input.
  const ProcessResult piped = RunProcess(
      {"/bin/sh", "-c", "printf '%s\\n' \"$1\" | \"$0\" encode -q --files-from - -o \"$2\"",
       VOREL_CLI_PATH, pics + "/a.png", out.path()});
  // After its script, sh -c takes the next words as $0, $1 and $2: here the program, the picture
  // and the output folder. Handed over this way, the paths need no quoting inside the script.
  EXPECT_EQ(piped.status, 0) << piped.err;
  // -v names the files passed over as they are found.
  const ProcessResult v = Vorel({"encode", "-v", "-q", "-o", out.path(), pics});
  // -q silences the summary but not the lines that -v asks for, so the one skipped file is all of
  // stderr.
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.err, "vorel: skipped " + pics + "/notes.txt: not a picture\n");
}

TEST(CliConventionsTest, HelpFitsEightyColumnsWithExamples) {
  for (const std::string sub : {"", "encode", "decode", "info", "cat"}) {
    SCOPED_TRACE(sub);
    const ProcessResult r = sub.empty() ? Vorel({"--help"}) : Vorel({sub, "--help"});
    EXPECT_EQ(r.status, 0);
    size_t examples = 0;
    bool in_examples = false;
    size_t start = 0;
    while (start < r.out.size()) {
      size_t end = r.out.find('\n', start);
      // A last line without a newline ends at the end of the text; start then lies past the end
      // and the loop stops.
      if (end == std::string::npos) end = r.out.size();
      const std::string line = r.out.substr(start, end - start);
      start = end + 1;
      EXPECT_LE(line.size(), 80u) << line;
      if (line == "Examples:") in_examples = true;
      // An example is a line indented by two to five spaces; six or more mark the continuation of
      // the one before. The flag is never cleared, so the examples have to be the last section, or
      // later indented lines would be counted too.
      if (in_examples && line.rfind("  ", 0) == 0 && line.rfind("      ", 0) != 0) ++examples;
    }
    EXPECT_EQ(examples, 2u) << r.out;
  }
  // Defaults are shown.
  const std::string encode = Vorel({"encode", "--help"}).out + Vorel({"decode", "--help"}).out;
  for (const std::string shown : {"(default: 5)", "(default: png)", "(default: rename)"}) {
    EXPECT_NE(encode.find(shown), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace vorel
