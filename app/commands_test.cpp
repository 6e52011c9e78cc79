// The two commands as the user starts them: through the buttons, on
// temporary folders, with the hooks recording instead of showing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/app_test_util.h"
#include "app/form_main.h"
#include "app/list_box_ex.h"
#include "app/progress_display.h"
#include "app/radio_group.h"
#include "app/session.h"
#include "app/success_notice.h"
#include "app/up_down.h"
#include "raster/picture_file.h"
#include "tests/testing/hook_recorder.h"
#include "tests/testing/test_util.h"
#include "tests/testing/zip_bytes.h"

namespace vorel {
namespace {

namespace fs = std::filesystem;
using testing::CallbackTarget;
using testing::EntriesStartingWith;
using testing::HookRecorder;
using testing::kNormalTabs;
using testing::kProcessingTabs;
using testing::ListDir;
using testing::MessageSpy;
using testing::OnNextModal;
using testing::RampPicture;
using testing::Rgb;
using testing::TempDir;
using testing::VisibleTabs;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// P and Q alike (Q has a changed patch), R of another size, in shots/.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "shots");
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "decoded");
    QImage q = RampPicture(64, 48);
    for (int y = 10; y < 20; ++y) {
      for (int x = 30; x < 44; ++x) q.setPixelColor(x, y, QColor(250, 10, 10));
    }
    pictures_ = {{"P.png", RampPicture(64, 48)}, {"Q.png", q}, {"R.png", RampPicture(80, 60, 7)}};
    for (const auto& [name, image] : pictures_) {
      ASSERT_TRUE(image.save(Q(dir_ / "shots/" + name), "PNG"));
      form_.LB_Input->addItem(Q(dir_ / "shots/" + name));
    }
    form_.Edit_SaveTo->setText(Q(dir_ / "out"));
    form_.show();
  }

  // The one run folder an encode made.
  std::string EncodeRun() {
    const auto runs = EntriesStartingWith(dir_ / "out", "Vorel_");
    return runs.size() == 1 ? runs[0] : std::string();
  }
  std::string DecodeRun() {
    const auto runs = EntriesStartingWith(dir_ / "decoded", "Vorel_Decode_");
    return runs.size() == 1 ? runs[0] : std::string();
  }
  void PrepareDecode(const std::string& run) {
    form_.PageControl1->setCurrentIndex(kPageDecode);
    form_.Edit_VRLDef->setText(Q(run + "/_.vrldef"));
    form_.Edit_DecodeTo->setText(Q(dir_ / "decoded"));
  }
  // Every input decoded with its pixels, under its lower-cased recorded name
  // with the given extension added.
  void ExpectPicturesDecoded(const std::string& decoded, const std::string& added = "") {
    for (const auto& [name, image] : pictures_) {
      EXPECT_EQ(testing::PixelDifference(Rgb(Q(decoded + "/shots/" + name + added)), image), "")
          << name;
    }
  }

  TempDir dir_;
  TForm_Main form_;
  std::vector<std::pair<std::string, QImage>> pictures_;
};

TEST_F(Commands, EncodeThenDecodeGivesThePicturesBackExactly) {
  HookRecorder hooks;
  form_.Button_Encode->click();
  const std::string run = EncodeRun();
  ASSERT_FALSE(run.empty());
  EXPECT_TRUE(fs::exists(run + "/_.vrldef"));
  for (const std::string& name : ListDir(run)) {
    EXPECT_TRUE(name == "_.vrldef" || name.ends_with(".PNG")) << name;
  }
  // Every phase of the encode, in its order of first appearance.
  std::vector<int32_t> phases;
  for (const auto& [phase, value] : hooks.progress) {
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
  }
  EXPECT_EQ(phases.front(), kPhaseGrouping);
  EXPECT_EQ(phases.back(), kPhaseDefinition);

  PrepareDecode(run);
  form_.Button_Decode->click();
  EXPECT_TRUE(hooks.messages.empty());
  EXPECT_EQ(hooks.Values(kPhaseDecode), (std::vector<int32_t>{0, 333, 666}));
  const std::string decoded = DecodeRun();
  ASSERT_FALSE(decoded.empty());
  // Pictures come back under their names as they went in.
  EXPECT_EQ(ListDir(decoded, true),
            (std::vector<std::string>{"shots", "shots/P.png", "shots/Q.png", "shots/R.png"}));
  ExpectPicturesDecoded(decoded);
  EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
  EXPECT_EQ(form_.PageControl1->currentIndex(), kPageDecode);
}

// With CB_Zip the set goes into one archive, which the decode tab takes
// under each of the three names it offers.
TEST_F(Commands, ArchiveEncodeDecodesFromEachArchiveType) {
  HookRecorder hooks;
  form_.CB_Zip->setChecked(true);
  EXPECT_TRUE(form_.ReadEncodeSettings().Save.Zip);
  form_.Button_Encode->click();
  const std::vector<std::string> written = ListDir(dir_ / "out");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].starts_with("Vorel_") && written[0].ends_with(".vorel")) << written[0];
  const std::string archive = dir_ / ("out/" + written[0]);
  for (const char* name : {"set.vorel", "set.zip.vorel", "set.zip"}) {
    SCOPED_TRACE(name);
    fs::create_directories(dir_ / "typed");
    fs::copy_file(archive, dir_ / (std::string("typed/") + name));
    fs::remove_all(dir_ / "decoded");
    fs::create_directories(dir_ / "decoded");
    form_.PageControl1->setCurrentIndex(kPageDecode);
    form_.Edit_VRLDef->setText(Q(dir_ / (std::string("typed/") + name)));
    form_.Edit_DecodeTo->setText(Q(dir_ / "decoded"));
    form_.Button_Decode->click();
    EXPECT_TRUE(hooks.messages.empty());
    const std::string decoded = DecodeRun();
    ASSERT_FALSE(decoded.empty());
    ExpectPicturesDecoded(decoded);
  }
}

// Archives the decode tab takes by their type but cannot use: an error box
// with the reason and nothing decoded, or a locked part counted as skipped.
TEST_F(Commands, ArchivesThatCannotBeReadSayWhy) {
  HookRecorder hooks;
  form_.Button_Encode->click();
  const std::string run = EncodeRun();
  ASSERT_FALSE(run.empty());
  std::vector<testing::RawZipMember> locked;
  for (const std::string& name : ListDir(run)) {
    const bool hub = name.starts_with("0");
    locked.emplace_back(name, testing::ReadFileText(run + "/" + name), false, std::nullopt,
                        hub ? 1 : 0);  // the first hub's part encrypted
  }
  testing::WriteFileText(dir_ / "text.zip", "no archive at all");
  testing::WriteFileText(dir_ / "none.vorel", testing::RawZip({{"readme.txt", "hello"}}));
  testing::WriteFileText(dir_ / "locked.zip.vorel", testing::RawZip(locked));
  struct Case {
    const char* file;
    const char* caption;
    std::string text_part;
  };
  const Case cases[] = {
      {"text.zip", "エラー", "アーカイブ " + dir_ / "text.zip" + " を開けません: "},
      {"none.vorel", "エラー", "に定義ファイル (.vrldef) がありません"},
      {"locked.zip.vorel", "デコード結果", "分画像を読み込めずにスキップした処理: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    hooks.messages.clear();
    fs::remove_all(dir_ / "decoded");
    fs::create_directories(dir_ / "decoded");
    form_.PageControl1->setCurrentIndex(kPageDecode);
    form_.Edit_VRLDef->setText(Q(dir_ / c.file));
    form_.Edit_DecodeTo->setText(Q(dir_ / "decoded"));
    form_.Button_Decode->click();
    ASSERT_EQ(hooks.messages.size(), 1u);
    EXPECT_EQ(hooks.messages[0].caption, c.caption);
    EXPECT_NE(hooks.messages[0].text.find(c.text_part), std::string::npos)
        << hooks.messages[0].text;
    EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
    if (std::string(c.caption) == "エラー") {
      EXPECT_TRUE(ListDir(dir_ / "decoded").empty());
    } else {
      EXPECT_FALSE(DecodeRun().empty());  // the other pictures are there
    }
  }
}

TEST_F(Commands, SettingsOfThePagesReachTheFiles) {
  HookRecorder hooks;
  form_.RG_PicType->SetItemIndex(1);  // BMP parts
  form_.CB_Cut->setChecked(false);
  form_.Button_Encode->click();
  const std::string run = EncodeRun();
  ASSERT_FALSE(run.empty());
  for (const std::string& name : ListDir(run)) {
    EXPECT_TRUE(name == "_.vrldef" || name.ends_with(".BMP")) << name;
  }

  PrepareDecode(run);
  form_.RG_DecPicType->SetItemIndex(2);  // BMP, appended to the recorded names
  form_.Button_Decode->click();
  const std::string decoded = DecodeRun();
  ASSERT_FALSE(decoded.empty());
  ExpectPicturesDecoded(decoded, ".bmp");
  EXPECT_TRUE(hooks.messages.empty());
}

TEST_F(Commands, JxlPartsComeBackExactly) {
  form_.RG_PicType->SetItemIndex(2);
  form_.Button_Encode->click();
  const std::string run = EncodeRun();
  ASSERT_FALSE(run.empty());
  for (const std::string& name : ListDir(run)) {
    EXPECT_TRUE(name == "_.vrldef" || name.ends_with(".JXL")) << name;
  }
  PrepareDecode(run);
  form_.Button_Decode->click();
  const std::string decoded = DecodeRun();
  ASSERT_FALSE(decoded.empty());
  ExpectPicturesDecoded(decoded);
}

TEST_F(Commands, EncodeSettingsAreReadFromTheControls) {
  TEncodeSettings s = form_.ReadEncodeSettings();
  ASSERT_EQ(s.Inputs.size(), 3u);
  EXPECT_EQ(s.Inputs[0], dir_ / "shots/P.png");
  EXPECT_EQ(s.Inputs[2], dir_ / "shots/R.png");
  EXPECT_EQ(s.OutputFolder, dir_ / "out");
  EXPECT_EQ(s.Match.Mode, 0);
  EXPECT_EQ(s.Match.Tolerance, 5);
  EXPECT_DOUBLE_EQ(s.CutOff, 0.2);
  EXPECT_EQ(s.Save.PicType, kPicPng);
  EXPECT_FALSE(s.Save.Zip);
  EXPECT_FALSE(s.Save.SharedParts);

  form_.RG_SimFunc->SetItemIndex(3);
  form_.UpDown_AllowDist->SetPosition(255);
  form_.RG_PicType->SetItemIndex(1);
  form_.TB_CutLine->setValue(100);
  s = form_.ReadEncodeSettings();
  EXPECT_EQ(s.Match.Mode, 3);
  EXPECT_EQ(s.Match.Tolerance, 255);
  EXPECT_EQ(s.Save.PicType, kPicBmp);
  EXPECT_DOUBLE_EQ(s.CutOff, 1.0);
  form_.RG_PicType->SetItemIndex(2);
  EXPECT_EQ(form_.ReadEncodeSettings().Save.PicType, kPicJxl);
  form_.CB_Cut->setChecked(false);
  EXPECT_DOUBLE_EQ(form_.ReadEncodeSettings().CutOff, 0.0);
  form_.CB_SharedParts->setChecked(true);
  EXPECT_TRUE(form_.ReadEncodeSettings().Save.SharedParts);
}

TEST_F(Commands, DecodeSettingsAreReadFromTheControls) {
  const uint8_t types[] = {kPicNone, kPicPng, kPicBmp, kPicJpeg};
  const TDupPolicy policies[] = {TDupPolicy::kRename, TDupPolicy::kSkip, TDupPolicy::kOverwrite,
                                 TDupPolicy::kStop};
  form_.Edit_VRLDef->setText("/sets/_.vrldef");
  form_.Edit_DecodeTo->setText("/sets/out");
  for (int i = 0; i < 4; ++i) {
    form_.RG_DecPicType->SetItemIndex(i);
    form_.RG_DupFName->SetItemIndex(i);
    const TDecodeSettings s = form_.ReadDecodeSettings();
    EXPECT_EQ(s.DefinitionPath, "/sets/_.vrldef");
    EXPECT_EQ(s.OutputFolder, "/sets/out");
    EXPECT_EQ(s.OutputType, types[i]) << i;
    EXPECT_EQ(s.DupPolicy, policies[i]) << i;
  }
}

// A click that cannot start a command says why on the window and changes
// nothing else.
TEST_F(Commands, EncodeGuardsSayWhy) {
  HookRecorder hooks;
  const std::string q = "\"" + dir_.path();
  const std::vector<std::pair<QString, std::string>> folders = {
      {"", "保存先ディレクトリが指定されていません．"},
      {Q(dir_ / "missing"), "保存先ディレクトリ " + q + "/missing\" が見つかりません．"},
      {Q(dir_ / "shots/P.png"), "保存先ディレクトリ " + q + "/shots/P.png\" が見つかりません．"},
  };
  for (const auto& [folder, text] : folders) {
    hooks.messages.clear();
    form_.Edit_SaveTo->setText(folder);
    form_.Button_Encode->click();
    ASSERT_EQ(hooks.messages.size(), 1u) << folder.toStdString();
    EXPECT_EQ(hooks.messages[0].caption, "エラー");
    EXPECT_EQ(hooks.messages[0].text, text);
    EXPECT_EQ(hooks.messages[0].owner, TMessageOwner::kMainWindow);
    EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
    EXPECT_EQ(form_.PageControl1->currentIndex(), kPageEncode);
  }
  hooks.messages.clear();
  form_.Edit_SaveTo->setText(Q(dir_ / "out"));
  form_.Button_InputCl->click();
  form_.Button_Encode->click();
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_EQ(hooks.messages[0].text, "エンコード対象の画像ファイルがありません．");
  EXPECT_TRUE(hooks.progress.empty());
  EXPECT_TRUE(ListDir(dir_ / "out").empty());
  EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
}

TEST_F(Commands, DecodeGuardsSayWhy) {
  HookRecorder hooks;
  testing::WriteFileText(dir_ / "shots/_.VRLDEF", "VOREL\r\n");
  testing::WriteFileText(dir_ / "shots/a.rar", "");
  testing::WriteFileText(dir_ / "shots/b.ZIP", "");
  testing::WriteFileText(dir_ / "shots/_.vrldef", "VOREL\r\n");
  testing::WriteFileText(dir_ / "shots/x.vrldef", "notes, not a definition\r\n");
  testing::WriteFileText(dir_ / "shots/bom.vrldef", "\xEF\xBB\xBFVOREL\r\n");
  form_.PageControl1->setCurrentIndex(kPageDecode);
  const std::string q = "\"" + dir_.path();
  struct Case {
    std::string definition;
    std::string output;
    std::string text;
  };
  const std::vector<Case> cases = {
      // A wrong extension says so; the type test minds the case.
      {dir_ / "shots/_.VRLDEF", dir_ / "decoded", "ZIP読込他は未実装です．"},
      {dir_ / "shots/a.rar", dir_ / "decoded", "ZIP読込他は未実装です．"},
      {dir_ / "shots/b.ZIP", dir_ / "decoded", "ZIP読込他は未実装です．"},
      {"", dir_ / "decoded", "ZIP読込他は未実装です．"},
      {dir_ / "none/_.vrldef", dir_ / "decoded",
       "デコード対象ファイル " + q + "/none/_.vrldef\" が見つかりません．"},
      {dir_ / "shots/x.vrldef", dir_ / "decoded",
       q + "/shots/x.vrldef\" はVorel定義ファイルではありません．"},
      {dir_ / "shots/bom.vrldef", dir_ / "decoded",
       q + "/shots/bom.vrldef\" はVorel定義ファイルではありません．"},
      {dir_ / "shots/_.vrldef", dir_ / "missing",
       "デコード先ディレクトリ " + q + "/missing\" が見つかりません．"},
      {dir_ / "shots/_.vrldef", "", "デコード先ディレクトリが指定されていません．"},
  };
  for (const Case& c : cases) {
    hooks.messages.clear();
    form_.Edit_VRLDef->setText(Q(c.definition));
    form_.Edit_DecodeTo->setText(Q(c.output));
    form_.Button_Decode->click();
    ASSERT_EQ(hooks.messages.size(), 1u) << c.definition;
    EXPECT_EQ(hooks.messages[0].text, c.text);
    EXPECT_EQ(hooks.messages[0].owner, TMessageOwner::kMainWindow);
    EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
    EXPECT_EQ(form_.PageControl1->currentIndex(), kPageDecode);
  }
  EXPECT_TRUE(hooks.progress.empty());
  EXPECT_TRUE(ListDir(dir_ / "decoded").empty());
}

// A folder that refuses writes fails when the run folder is made; the box
// gives the system's reason and nothing is left behind. The immutable
// attribute holds for root too.
TEST_F(Commands, EncodeToAnUnwritableFolderSaysWhy) {
  const std::string locked = dir_ / "out";
  const int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "no file attributes here";
  const int unlocked = flags;
  flags |= FS_IMMUTABLE_FL;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
    ::close(fd);
    GTEST_SKIP() << "may not set the immutable attribute";
  }
  HookRecorder hooks;
  form_.Button_Encode->click();
  ::ioctl(fd, FS_IOC_SETFLAGS, &unlocked);
  ::close(fd);
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_EQ(hooks.messages[0].caption, "エラー");
  EXPECT_EQ(hooks.messages[0].text.rfind("フォルダ " + locked + "/Vorel_", 0), 0u)
      << hooks.messages[0].text;
  EXPECT_TRUE(hooks.messages[0].text.ends_with("を作成できません: Operation not permitted"))
      << hooks.messages[0].text;
  EXPECT_TRUE(ListDir(locked).empty());
  EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
}

// A real definition with no pictures is a success with nothing to do.
TEST_F(Commands, DefinitionWithoutPicturesDecodesNothing) {
  HookRecorder hooks;
  testing::WriteFileText(dir_ / "none.vrldef", "VOREL\r\n$HEADER\r\nNumOfObjPics=0\r\n");
  form_.PageControl1->setCurrentIndex(kPageDecode);
  form_.Edit_VRLDef->setText(Q(dir_ / "none.vrldef"));
  form_.Edit_DecodeTo->setText(Q(dir_ / "decoded"));
  form_.Button_Decode->click();
  for (const auto& m : hooks.messages) EXPECT_NE(m.caption, "エラー") << m.text;
  EXPECT_TRUE(ListDir(dir_ / "decoded").empty());
  EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
}

// During the work only the progress and About tabs are there; the user
// switches to About meanwhile, and afterwards the page from before is back.
TEST_F(Commands, BothCommandsRunInProcessingMode) {
  std::vector<QStringList> tabs_seen;
  bool first = true;
  CallbackTarget target([&](int32_t, int32_t) {
    tabs_seen.push_back(VisibleTabs(form_));
    if (first) {
      EXPECT_EQ(form_.PageControl1->currentIndex(), kPageProcessing);
    }
    first = false;
    form_.PageControl1->setCurrentIndex(kPageAbout);
  });
  form_.Button_Encode->click();
  ASSERT_FALSE(tabs_seen.empty());
  for (const QStringList& tabs : tabs_seen) EXPECT_EQ(tabs, kProcessingTabs);
  EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
  EXPECT_EQ(form_.PageControl1->currentIndex(), kPageEncode);
  EXPECT_FALSE(form_.CommandRunning());

  tabs_seen.clear();
  first = true;
  PrepareDecode(EncodeRun());
  form_.Button_Decode->click();
  ASSERT_EQ(tabs_seen.size(), 3u);
  for (const QStringList& tabs : tabs_seen) EXPECT_EQ(tabs, kProcessingTabs);
  EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
  EXPECT_EQ(form_.PageControl1->currentIndex(), kPageDecode);
}

// Whether an event posted before the click was handled by the first
// progress report, and the tab row it was handled under.
struct PendingSeen {
  bool handled_by_first_report = false;
  QStringList tabs_when_handled;
};

PendingSeen ClickWithPendingEvent(TForm_Main& form, QPushButton* button) {
  PendingSeen seen;
  bool handled = false;
  QMetaObject::invokeMethod(
      &form,
      [&] {
        handled = true;
        seen.tabs_when_handled = VisibleTabs(form);
      },
      Qt::QueuedConnection);
  bool reported = false;
  CallbackTarget target([&](int32_t, int32_t) {
    if (!reported) seen.handled_by_first_report = handled;
    reported = true;
  });
  button->click();
  QCoreApplication::processEvents();
  return seen;
}

// Both commands let the window handle what is pending once it has switched
// to the progress page, so the page is shown before the work takes the thread.
TEST_F(Commands, BothCommandsShowTheProgressPageBeforeTheirWork) {
  const PendingSeen encode = ClickWithPendingEvent(form_, form_.Button_Encode);
  EXPECT_TRUE(encode.handled_by_first_report);
  EXPECT_EQ(encode.tabs_when_handled, kProcessingTabs);

  PrepareDecode(EncodeRun());
  const PendingSeen decode = ClickWithPendingEvent(form_, form_.Button_Decode);
  EXPECT_TRUE(decode.handled_by_first_report);
  EXPECT_EQ(decode.tabs_when_handled, kProcessingTabs);
}

// A run folder replaced by a file after the first report: the next write
// fails, and the command ends by an error.
void BreakRunFolder(const std::string& parent, const std::string& prefix) {
  for (const std::string& run : EntriesStartingWith(parent, prefix)) {
    fs::remove_all(run);
    testing::WriteFileText(run, "in the way");
  }
}

// Either command with its run folder broken after its first report of a
// phase: the window goes back to its normal mode, on the command's page, and
// then shows the error over itself.
struct FailedRunCase {
  const char* name;
  bool decode;
  int32_t phase;       // the phase whose first report breaks the run folder
  const char* parent;  // the run folder's parent, under the test's folder
  const char* prefix;  // the run folder's name
  int page;
};

class FailedRun : public Commands, public ::testing::WithParamInterface<FailedRunCase> {};

TEST_P(FailedRun, RestoresTheWindowThenShowsTheError) {
  const FailedRunCase& c = GetParam();
  HookRecorder hooks;
  if (c.decode) {
    form_.Button_Encode->click();
    PrepareDecode(EncodeRun());
  }
  MessageSpy messages(form_);
  bool broken = false;
  CallbackTarget target([&](int32_t phase, int32_t) {
    if (phase == c.phase && !broken) {
      BreakRunFolder(dir_ / c.parent, c.prefix);
      broken = true;
    }
  });
  (c.decode ? form_.Button_Decode : form_.Button_Encode)->click();
  ASSERT_TRUE(broken);
  EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
  EXPECT_EQ(form_.PageControl1->currentIndex(), c.page);
  ASSERT_EQ(messages.seen.size(), 1u);
  EXPECT_EQ(messages.seen[0].caption, "エラー");
  EXPECT_FALSE(messages.seen[0].text.empty());
  EXPECT_EQ(messages.seen[0].owner, TMessageOwner::kMainWindow);
  // Shown once the window is back in its normal mode.
  EXPECT_EQ(messages.seen[0].tabs, kNormalTabs);
  EXPECT_FALSE(messages.seen[0].command_running);
}

INSTANTIATE_TEST_SUITE_P(
    Both, FailedRun,
    ::testing::Values(FailedRunCase{"Encode", false, kPhaseParts, "out", "Vorel_", kPageEncode},
                      FailedRunCase{"Decode", true, kPhaseDecode, "decoded", "Vorel_Decode_",
                                    kPageDecode}),
    [](const ::testing::TestParamInfo<FailedRunCase>& p) { return p.param.name; });

TEST_F(Commands, UnreadablePictureIsReportedOnceByTheEncoder) {
  testing::WriteFileText(dir_ / "shots/bad.png", "not a picture");
  form_.LB_Input->addItem(Q(dir_ / "shots/bad.png"));
  HookRecorder hooks;
  form_.Button_Encode->click();
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_EQ(hooks.messages[0].caption, "画像読込エラー");
  EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
  // Nothing is written, not even an empty run folder.
  EXPECT_TRUE(ListDir(dir_ / "out").empty());
}

struct SkipCase {
  const char* removed_prefix;  // the part file taken away: a mask, or the root "0."
  const char* expected_lines;
  int saved;  // the pictures that still came back, in the run folder the text names
};

class DecodeSkips : public Commands, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(DecodeSkips, SayHowManyWereSkipped) {
  HookRecorder hooks;
  form_.Button_Encode->click();
  const std::string run = EncodeRun();
  const auto removed = EntriesStartingWith(run, GetParam().removed_prefix);
  ASSERT_EQ(removed.size(), 1u);
  fs::remove(removed[0]);
  PrepareDecode(run);
  form_.Button_Decode->click();
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_EQ(hooks.messages[0].caption, "デコード結果");
  EXPECT_EQ(hooks.messages[0].owner, TMessageOwner::kMainWindow);
  EXPECT_EQ(hooks.messages[0].text,
            std::string("デコードを終了しましたが，一部の画像は完全には復元されていません．") +
                GetParam().expected_lines + "\n\n保存先: " + DecodeRun() +
                "\n保存した画像: " + std::to_string(GetParam().saved) + " 枚");
  EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
}

INSTANTIATE_TEST_SUITE_P(Parts, DecodeSkips,
                         ::testing::Values(SkipCase{"m",
                                                    "\n分画像を読み込めずにスキップした処理: 1 件"
                                                    "\n不完全な画像: shots/Q.png",
                                                    3},
                                           SkipCase{"0.",
                                                    "\n分画像を読み込めずにスキップした処理: 2 件"
                                                    "\n不完全な画像: shots/Q.png"
                                                    "\n保存しなかった画像: 1 枚",
                                                    2}));

// Closing while a command runs waits for the command; the window then closes.
// A close during a command asks whether to cancel it. No: the work goes on
// to its end and the window stays. Yes: the command is cancelled, and the
// window closes once it has stopped, with nothing more to say.
TEST_F(Commands, CloseDuringACommandAsksWhetherToCancel) {
  HookRecorder hooks;
  std::vector<TNotice> notices;
  form_.NoticeHook = [&](const TNotice& n) { notices.push_back(n); };
  form_.Button_Encode->click();
  const std::string set = EncodeRun();
  ASSERT_FALSE(set.empty());
  for (bool answer : {false, true}) {
    for (int command = 0; command < 2; ++command) {
      SCOPED_TRACE(std::to_string(answer) + " " + std::to_string(command));
      fs::remove_all(dir_ / "decoded");
      fs::create_directories(dir_ / "decoded");
      for (const std::string& run : EntriesStartingWith(dir_ / "out", "Vorel_")) {
        if (run != set) fs::remove_all(run);
      }
      if (command == 1) PrepareDecode(set);
      form_.show();
      notices.clear();
      int asked = 0;
      form_.ConfirmCancelHook = [&] {
        ++asked;
        return answer;
      };
      bool closed_during = true;
      bool still_visible = false;
      CallbackTarget target([&](int32_t, int32_t) {
        if (asked == 0) {
          closed_during = form_.close();
          still_visible = form_.isVisible();
        }
      });
      (command == 0 ? form_.Button_Encode : form_.Button_Decode)->click();
      EXPECT_EQ(asked, 1);
      EXPECT_FALSE(closed_during);
      EXPECT_TRUE(still_visible);
      EXPECT_EQ(form_.isVisible(), !answer);
      EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
      if (answer) {
        EXPECT_TRUE(notices.empty());
        if (command == 0) {
          EXPECT_EQ(EntriesStartingWith(dir_ / "out", "Vorel_").size(), 1u);
        } else {
          // Cancelled at its first report, after the first picture.
          const std::string decoded = DecodeRun();
          ASSERT_FALSE(decoded.empty());
          EXPECT_EQ(ListDir(decoded + "/shots").size(), 1u);
        }
      } else {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].Caption, command == 0 ? "エンコード完了" : "デコード完了");
      }
    }
  }
  EXPECT_TRUE(hooks.messages.empty());
  // Idle, a close is a close and asks nothing.
  form_.show();
  form_.ConfirmCancelHook = [] {
    ADD_FAILURE() << "asked while idle";
    return false;
  };
  EXPECT_TRUE(form_.close());
}

// The notice after a finished command: the run folder, the counts, and the
// folder that its button opens.
TEST_F(Commands, SuccessNoticesGiveTheRunFolderAndTheCounts) {
  HookRecorder hooks;
  std::vector<TNotice> notices;
  form_.NoticeHook = [&](const TNotice& n) { notices.push_back(n); };
  form_.Button_Encode->click();
  const std::string run = EncodeRun();
  ASSERT_FALSE(run.empty());
  ASSERT_EQ(notices.size(), 1u);
  uint64_t in = 0, out = 0;
  for (const auto& [name, image] : pictures_) in += fs::file_size(dir_ / ("shots/" + name));
  for (const std::string& name : ListDir(run)) out += fs::file_size(run + "/" + name);
  char ratio[16];
  std::snprintf(ratio, sizeof ratio, "%.1f%%",
                100.0 * static_cast<double>(out) / static_cast<double>(in));
  EXPECT_EQ(notices[0].Caption, "エンコード完了");
  EXPECT_EQ(notices[0].Text, "エンコードが完了しました．\n\n保存先: " + run +
                                 "\n画像: 3 枚\n入力: " + std::to_string(in) + " バイト\n出力: " +
                                 std::to_string(out) + " バイト\n圧縮率: " + ratio);
  EXPECT_EQ(notices[0].Folder, run);

  notices.clear();
  PrepareDecode(run);
  form_.Button_Decode->click();
  const std::string decoded = DecodeRun();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Caption, "デコード完了");
  EXPECT_EQ(notices[0].Text,
            "デコードが完了しました．\n\n保存先: " + decoded + "\n保存した画像: 3 枚");
  EXPECT_EQ(notices[0].Folder, decoded);

  // A definition with no pictures: nothing saved, no folder to open.
  notices.clear();
  testing::WriteFileText(dir_ / "none.vrldef", "VOREL\r\n$HEADER\r\nNumOfObjPics=0\r\n");
  form_.Edit_VRLDef->setText(Q(dir_ / "none.vrldef"));
  form_.Button_Decode->click();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Text, "デコードが完了しました．\n\n保存する画像はありませんでした．");
  EXPECT_EQ(notices[0].Folder, "");
  EXPECT_TRUE(hooks.messages.empty());
}

// The 中止 button, or Esc, during a command: an encode leaves nothing at
// all, a decode keeps the whole pictures it saved and says how many.
TEST_F(Commands, CancelButtonStopsTheCommand) {
  HookRecorder hooks;
  std::vector<TNotice> notices;
  form_.NoticeHook = [&](const TNotice& n) { notices.push_back(n); };
  form_.Button_Encode->click();
  const std::string set = EncodeRun();
  ASSERT_FALSE(set.empty());
  for (int phase : {kPhaseGrouping, kPhaseParts, kPhaseDefinition}) {
    for (bool escape : {false, true}) {
      SCOPED_TRACE(std::to_string(phase) + (escape ? " Esc" : " button"));
      notices.clear();
      bool pressed = false;
      CallbackTarget target([&](int32_t p, int32_t) {
        if (p != phase || pressed) return;
        pressed = true;
        EXPECT_TRUE(form_.Button_Cancel->isVisible());
        if (escape) {
          QTest::keyClick(&form_, Qt::Key_Escape);
        } else {
          form_.Button_Cancel->click();
        }
      });
      form_.PageControl1->setCurrentIndex(kPageEncode);
      // Shortcuts reach the active window only.
      form_.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
      form_.Button_Encode->click();
      EXPECT_TRUE(pressed);
      EXPECT_EQ(EntriesStartingWith(dir_ / "out", "Vorel_"), std::vector<std::string>{set});
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].Caption, "エンコード中止");
      EXPECT_EQ(notices[0].Text,
                "エンコードを中止しました．\n\n作成途中のフォルダは削除しました．");
      EXPECT_EQ(VisibleTabs(form_), kNormalTabs);
    }
  }
  // Cancelled after the second picture: two whole pictures.
  notices.clear();
  PrepareDecode(set);
  int reports = 0;
  CallbackTarget target([&](int32_t p, int32_t) {
    if (p == kPhaseDecode && ++reports == 2) form_.Button_Cancel->click();
  });
  form_.Button_Decode->click();
  const std::string decoded = DecodeRun();
  ASSERT_FALSE(decoded.empty());
  EXPECT_EQ(ListDir(decoded, true),
            (std::vector<std::string>{"shots", "shots/P.png", "shots/Q.png"}));
  for (const auto& [name, image] : pictures_) {
    if (name == "R.png") continue;
    EXPECT_EQ(testing::PixelDifference(Rgb(Q(decoded + "/shots/" + name)), image), "");
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Caption, "デコード中止");
  EXPECT_EQ(notices[0].Text, "デコードを中止しました．\n\n保存先: " + decoded +
                                 "\n保存した画像: 2 枚（いずれも完全な画像です）");
  EXPECT_EQ(notices[0].Folder, decoded);
  EXPECT_TRUE(hooks.messages.empty());
  // The next command starts afresh, with the button enabled again.
  notices.clear();
  form_.Button_Decode->click();
  EXPECT_TRUE(form_.Button_Cancel->isEnabled());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Caption, "デコード完了");
}

// The bar beside the label shows the same value as the label's text.
TEST_F(Commands, ProgressBarFollowsTheLabel) {
  std::vector<std::pair<QString, int>> seen;
  CallbackTarget target([&](int32_t, int32_t) {
    seen.emplace_back(form_.Label_Process->text(), form_.ProgressBar_Process->value());
  });
  // The callback target stands in for the window's display, so report
  // through the display itself.
  TProgressDisplay display(form_.Label_Process, form_.ProgressBar_Process);
  for (const auto& [phase, value, text, bar] :
       std::vector<std::tuple<int32_t, int32_t, QString, int>>{
           {kPhaseGrouping, 333, "画像形式チェック及び画像サイズ振分中 : 33.3%", 333},
           {kPhaseRoutes, 0, "画像復元ルート作成中", 0},
           {kPhaseParts, 1000, "分画像作成／保存中 : 100.0%", 1000},
           {kPhaseDecode, 2000, "デコード中 : 200.0%", 1000}}) {
    display.OnProgress(phase, value);
    EXPECT_EQ(form_.Label_Process->text(), text);
    EXPECT_EQ(form_.ProgressBar_Process->value(), bar) << text.toStdString();
  }
  EXPECT_EQ(form_.ProgressBar_Process->minimum(), 0);
  EXPECT_EQ(form_.ProgressBar_Process->maximum(), 1000);
}

// The context menu's items and shortcuts add through the path of a drop:
// pictures only, folders expanded by the sub-folder box.
TEST_F(Commands, ContextMenuAddsAsADropDoes) {
  form_.Button_InputCl->click();
  fs::create_directories(dir_ / "shots/sub");
  ASSERT_TRUE(RampPicture(8, 8).save(Q(dir_ / "shots/sub/S.png"), "PNG"));
  testing::WriteFileText(dir_ / "shots/notes.txt", "x");
  EXPECT_EQ(form_.LB_Input->contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_EQ(form_.LB_Input->actions(),
            (QList<QAction*>{form_.Action_AddFiles, form_.Action_AddFolder, form_.Action_Delete}));
  EXPECT_EQ(form_.Action_AddFiles->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(form_.Action_AddFolder->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  EXPECT_EQ(form_.Action_Delete->shortcut(), QKeySequence(Qt::Key_Delete));

  // Files: the chosen picture and the text file; only the picture is added.
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    dialog->setDirectory(Q(dir_ / "shots"));
    dialog->selectFile("\"P.png\" \"notes.txt\"");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  form_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  QTest::keyClick(form_.Edit_SaveTo, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(form_.LB_Input->count(), 1);
  EXPECT_EQ(form_.LB_Input->item(0)->text(), Q(dir_ / "shots/P.png"));
  EXPECT_EQ(form_.Label_NumFile->text(), "1枚");

  // A folder with its sub-folders, as a drop with the box ticked.
  form_.CB_InputExtDir->setChecked(true);
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(Q(dir_.path()));
    dialog->selectFile(Q(dir_ / "shots"));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  form_.Action_AddFolder->trigger();
  QStringList expected = {Q(dir_ / "shots/P.png")};
  TForm_Main reference;
  reference.CB_InputExtDir->setChecked(true);
  reference.LB_InputDropFiles(reference.LB_Input, {Q(dir_ / "shots")});
  for (int i = 0; i < reference.LB_Input->count(); ++i)
    expected.append(reference.LB_Input->item(i)->text());
  QStringList items;
  for (int i = 0; i < form_.LB_Input->count(); ++i) items.append(form_.LB_Input->item(i)->text());
  EXPECT_EQ(items, expected);
  EXPECT_EQ(items.size(), 5);

  // Delete in the list removes the selection; in an edit it edits.
  form_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
  form_.LB_Input->setFocus();
  form_.LB_Input->clearSelection();
  form_.LB_Input->item(0)->setSelected(true);
  QTest::keyClick(form_.LB_Input, Qt::Key_Delete);
  EXPECT_EQ(form_.LB_Input->count(), 4);
  form_.Edit_SaveTo->setText("abc");
  form_.Edit_SaveTo->setFocus();
  form_.Edit_SaveTo->setCursorPosition(0);
  form_.LB_Input->item(0)->setSelected(true);
  QTest::keyClick(form_.Edit_SaveTo, Qt::Key_Delete);
  EXPECT_EQ(form_.Edit_SaveTo->text(), "bc");
  EXPECT_EQ(form_.LB_Input->count(), 4);
}

// Esc cancels from the About page as from the progress page, and 中止 says at
// once that the command is stopping: the button greys out and the label tells.
TEST_F(Commands, EscCancelsFromEveryPageAndTheStopShowsAtOnce) {
  HookRecorder hooks;
  std::vector<TNotice> notices;
  form_.NoticeHook = [&](const TNotice& n) { notices.push_back(n); };
  for (const int page : {kPageProcessing, kPageAbout}) {
    SCOPED_TRACE(page);
    notices.clear();
    bool pressed = false;
    bool stopping_shown = false;
    CallbackTarget target([&](int32_t phase, int32_t) {
      if (phase != kPhaseGrouping || pressed) return;
      pressed = true;
      form_.PageControl1->setCurrentIndex(page);
      QTest::keyClick(&form_, Qt::Key_Escape);
      stopping_shown = !form_.Button_Cancel->isEnabled() &&
                       form_.Label_Process->text().startsWith("中止しています");
    });
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
    form_.Button_Encode->click();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(stopping_shown) << form_.Label_Process->text().toStdString();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Caption, "エンコード中止");
    EXPECT_TRUE(EntriesStartingWith(dir_ / "out", "Vorel_").empty());
  }
  // Out of a command Esc does nothing, and the next command's label and
  // button are its own again.
  QTest::keyClick(&form_, Qt::Key_Escape);
  notices.clear();
  form_.Button_Encode->click();
  EXPECT_TRUE(form_.Button_Cancel->isEnabled());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Caption, "エンコード完了");
}

// A cancel that comes when the work is done (an Esc still among the events as
// the definition is written, a click on the last picture) cannot stop it: the
// command completes and its notice says so.
TEST_F(Commands, CancelTooLateIsToldInTheNotice) {
  HookRecorder hooks;
  std::vector<TNotice> notices;
  form_.NoticeHook = [&](const TNotice& n) { notices.push_back(n); };
  const auto cancel_later = [this] {
    QMetaObject::invokeMethod(
        &form_, [this] { form_.Button_CancelClick(); }, Qt::QueuedConnection);
  };
  bool posted = false;
  {
    // The recorder handles no events, so the click waits until the work is
    // done, as one does behind a long last step.
    CallbackTarget target([&](int32_t phase, int32_t) {
      if (phase == kPhaseDefinition && !posted) {
        posted = true;
        cancel_later();
      }
    });
    form_.Button_Encode->click();
  }
  ASSERT_TRUE(posted);
  const std::string run = EncodeRun();
  ASSERT_FALSE(run.empty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Caption, "エンコード完了");
  EXPECT_NE(notices[0].Text.find("間に合いませんでした"), std::string::npos) << notices[0].Text;

  PrepareDecode(run);
  notices.clear();
  int reports = 0;
  {
    CallbackTarget target([&](int32_t phase, int32_t) {
      if (phase == kPhaseDecode && ++reports == 3) cancel_later();
    });
    form_.Button_Decode->click();
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Caption, "デコード完了");
  EXPECT_NE(notices[0].Text.find("間に合いませんでした"), std::string::npos) << notices[0].Text;
  ExpectPicturesDecoded(DecodeRun());
}

// The decode's notice counts the files saved, the pictures written over one
// of the same name and those passed over, each apart, and says where they
// went, for every rule on duplicate names, the stop included.
TEST_F(Commands, DecodeNoticesCountSavedOverwrittenAndSkippedApart) {
  HookRecorder hooks;
  std::vector<TNotice> notices;
  form_.NoticeHook = [&](const TNotice& n) { notices.push_back(n); };
  form_.Button_Encode->click();
  const std::string run = EncodeRun();
  ASSERT_FALSE(run.empty());
  // Q and R recorded under P's name: three pictures for one file name.
  std::string definition = testing::ReadFileText(run + "/_.vrldef");
  for (const char* name : {"Q.png", "R.png", "q.png", "r.png"}) {
    for (size_t at = definition.find(name); at != std::string::npos; at = definition.find(name)) {
      definition.replace(at, 5, "P.png");
    }
  }
  testing::WriteFileText(run + "/_.vrldef", definition);
  struct Case {
    int rule;  // RG_DupFName's item
    const char* caption;
    const char* lines;  // after the folder line
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {0, "デコード完了", "\n保存した画像: 3 枚", {"P.png", "P0.png", "P01.png"}},
      {1, "デコード完了", "\n保存した画像: 1 枚\n同名のためスキップした画像: 2 枚", {"P.png"}},
      {2, "デコード完了", "\n保存した画像: 1 枚\n同名の画像に上書きした画像: 2 枚", {"P.png"}},
      {3, "デコード中止", "\n保存した画像: 1 枚", {"P.png"}},
  };
  PrepareDecode(run);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    fs::remove_all(dir_ / "decoded");
    fs::create_directories(dir_ / "decoded");
    notices.clear();
    form_.RG_DupFName->SetItemIndex(c.rule);
    form_.Button_Decode->click();
    const std::string decoded = DecodeRun();
    ASSERT_FALSE(decoded.empty());
    std::vector<std::string> files;
    for (const std::string& name : ListDir(decoded + "/shots")) files.push_back(name);
    EXPECT_EQ(files, c.files);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Caption, c.caption);
    EXPECT_NE(notices[0].Text.find("保存先: " + decoded + c.lines), std::string::npos)
        << notices[0].Text;
    EXPECT_EQ(notices[0].Folder, decoded);
  }
}

// SIGTERM (or SIGHUP) closes the window as its close button does, without the
// question: during a command as 中止して終了 does (an encode leaves nothing),
// over a notice by closing the notice first.
TEST_F(Commands, ASignalClosesTheWindowAsACloseDoes) {
  HookRecorder hooks;
  const TCloseOnSignals on_signals([this] { form_.CloseWithoutAsking(); });
  form_.ConfirmCancelHook = [] {
    ADD_FAILURE() << "asked on a signal";
    return false;
  };
  std::vector<TNotice> notices;
  form_.NoticeHook = [&](const TNotice& n) { notices.push_back(n); };
  bool raised = false;
  {
    CallbackTarget target([&](int32_t phase, int32_t) {
      if (phase != kPhaseGrouping || raised) return;
      raised = true;
      raise(SIGTERM);
      // The recorder handles no events; the display would, at its next report.
      for (int i = 0; i < 50 && form_.Button_Cancel->isEnabled(); ++i) QTest::qWait(5);
    });
    form_.Button_Encode->click();
  }
  EXPECT_TRUE(raised);
  EXPECT_FALSE(form_.isVisible());
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(EntriesStartingWith(dir_ / "out", "Vorel_").empty());

  // Over a notice box: the box closes, then the window.
  form_.show();
  form_.NoticeHook = [this](const TNotice& notice) {
    OnNextModal([](QWidget*) { raise(SIGHUP); });
    ShowNoticeBox(&form_, notice);
  };
  form_.Button_Encode->click();
  for (int i = 0; i < 50 && form_.isVisible(); ++i) QTest::qWait(5);
  EXPECT_FALSE(form_.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(EntriesStartingWith(dir_ / "out", "Vorel_").size(), 1u);  // it had completed
}

}  // namespace
}  // namespace vorel
