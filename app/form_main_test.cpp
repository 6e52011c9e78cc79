/*
 * Checks the main window from outside: its default state, fixed size and font, the place, parent
 * and caption of its controls, the keyboard order, and how it behaves when options, processing
 * mode and dialogs are used. Tests build their own TForm_Main and reach the controls through its
 * public members or by object name, so no state passes from one test to the next. Many tests never
 * show the window; those that need real visibility, laid-out radio groups or key input call show()
 * first. Modal dialogs are driven by a function handed to OnNextModal before the click that opens
 * them, because that click returns only after the dialog has closed.
 */
#include "app/form_main.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <set>
#include <tuple>

#include "app/app_test_util.h"
#include "app/list_box_ex.h"
#include "app/pl_file_dialog.h"
#include "app/radio_group.h"
#include "app/up_down.h"
#include "common/file_system.h"
#include "tests/testing/test_util.h"

namespace vorel {
namespace {

using testing::kNormalTabs;
using testing::kProcessingTabs;
using testing::OnNextModal;
using testing::TempDir;
using testing::VisibleTabs;

TEST(FormMainStart, ShowsEncodePageWithDefaults) {
  TForm_Main form;
  EXPECT_EQ(form.windowTitle(), "Vorel Manager");
  EXPECT_EQ(VisibleTabs(form), kNormalTabs);
  EXPECT_EQ(form.PageControl1->currentIndex(), kPageEncode);
  EXPECT_TRUE(form.Panel_Option->isHidden());
  EXPECT_TRUE(form.Panel_DecOption->isHidden());
  EXPECT_FALSE(form.CB_OptionVisible->isChecked());
  EXPECT_FALSE(form.CB_DecOptionVisible->isChecked());

  EXPECT_TRUE(form.TB_CutLine->isEnabled());
  EXPECT_EQ(form.TB_CutLine->value(), 20);
  EXPECT_EQ(form.TB_CutLine->minimum(), 0);
  EXPECT_EQ(form.TB_CutLine->maximum(), 100);
  EXPECT_EQ(form.TB_CutLine->pageStep(), 10);
  EXPECT_EQ(form.TB_CutLine->tickInterval(), 10);
  EXPECT_EQ(form.TB_CutLine->tickPosition(), QSlider::TicksBelow);
  // The number is padded to three characters, so 20 gives one leading space.
  EXPECT_EQ(form.Label_CutLine->text(), " 20%");
  EXPECT_TRUE(form.CB_Cut->isChecked());

  EXPECT_EQ(form.RG_SimFunc->ItemIndex(), 0);
  EXPECT_EQ(form.RG_PicType->ItemIndex(), 0);
  EXPECT_EQ(form.RG_DecPicType->ItemIndex(), 0);
  EXPECT_EQ(form.RG_DupFName->ItemIndex(), 0);
  EXPECT_EQ(form.Edit_AllowDist->text(), "5");
  EXPECT_TRUE(form.Edit_AllowDist->isReadOnly());
  // The edit shows the position of the up-down beside it and cannot be typed into, so both must
  // start at the same 5.
  EXPECT_EQ(form.UpDown_AllowDist->Position(), 5);
  EXPECT_TRUE(form.CB_Zip->isEnabled());
  EXPECT_FALSE(form.CB_Zip->isChecked());
  EXPECT_TRUE(form.CB_SharedParts->isEnabled());
  EXPECT_FALSE(form.CB_SharedParts->isChecked());
  EXPECT_FALSE(form.CB_InputExtDir->isChecked());

  EXPECT_EQ(form.LB_Input->count(), 0);
  EXPECT_EQ(form.LB_Input->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(form.LB_Input->ItemHeight(), 12);
  EXPECT_TRUE(form.LB_Input->AcceptDragFile());
  EXPECT_EQ(form.Label_NumFile->text(), "0枚");
  EXPECT_TRUE(form.Edit_SaveTo->text().isEmpty());
  EXPECT_TRUE(form.Edit_VRLDef->text().isEmpty());
  EXPECT_TRUE(form.Edit_DecodeTo->text().isEmpty());
  EXPECT_EQ(form.Label_Process->text(), "-");
}

TEST(FormMainStart, WindowIsFixedAtItsSizeWithTheJapaneseFont) {
  TForm_Main form;
  EXPECT_EQ(form.size(), QSize(569, 451));
  // Equal minimum and maximum sizes are what keep the window from being resized; the size alone
  // would also match a resizable window.
  EXPECT_EQ(form.minimumSize(), QSize(569, 451));
  EXPECT_EQ(form.maximumSize(), QSize(569, 451));
  // Read before the window is shown, while no window manager can have moved it.
  EXPECT_EQ(form.pos(), QPoint(142, 252));
  EXPECT_EQ(form.font().pixelSize(), 12);
  // The family as the user's language names it: IPAPGothic is "IPA Pゴシック"
  // under a Japanese locale.
  const std::set<QString> japanese = {"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic",
                                      "IPA Pゴシック"};
  // QFontInfo reports the font that was really matched, while font() reports only what was asked
  // for. The test therefore needs one of these families installed on the machine that runs it.
  EXPECT_TRUE(japanese.count(QFontInfo(form.font()).family()))
      << QFontInfo(form.font()).family().toStdString();
  // Samples a plain label, a radio button nested in a group and a label on another page, to show
  // that the window's font reaches children at different depths.
  for (const QWidget* child :
       {static_cast<QWidget*>(form.Label13), static_cast<QWidget*>(form.RG_SimFunc->Button(1)),
        static_cast<QWidget*>(form.Label_Process)}) {
    EXPECT_EQ(QFontInfo(child->font()).family(), QFontInfo(form.font()).family());
    EXPECT_EQ(child->font().pixelSize(), 12);
  }
}

// The window's places are fixed for a proportional 12-pixel Gothic: every
// caption of a check box, radio button or label must fit its box, and the
// file count must stand clear of the label before it. A monospaced face, as
// the window once took under a Japanese locale, overlaps and clips them.
TEST(FormMainStart, CaptionsFitTheirPlaces) {
  TForm_Main form;
  // Opens the option panel so that its radio buttons and check boxes are visible and get measured
  // below.
  form.CB_OptionVisible->setChecked(true);
  form.show();
  std::set<const QAbstractButton*> checked;
  for (const int page : {kPageEncode, kPageDecode}) {
    form.PageControl1->setCurrentIndex(page);
    QApplication::processEvents();  // radio groups place their buttons when shown
    for (const QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
      // Push buttons are passed over because the indicator sum below does not apply to them. The
      // insert stands last on purpose: a button that is still hidden on this page must not be
      // marked as checked, or it would be skipped when its own page comes up. For a button already
      // measured, insert returns false and it is not measured again.
      if (qobject_cast<const QPushButton*>(button) != nullptr || button->text().isEmpty() ||
          !button->isVisible() || !checked.insert(button).second) {
        continue;
      }
      const QStyle* style = button->style();
      const bool radio = qobject_cast<const QRadioButton*>(button) != nullptr;
      // The room a caption loses to the circle or box and the gap after it, as the current style
      // draws them. If a style gave 13 and 6, a check box 89 pixels wide would have 70 left for
      // its text.
      const int indicator =
          style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                             nullptr, button) +
          style->pixelMetric(
              radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr,
              button);
      EXPECT_LE(indicator + button->fontMetrics().horizontalAdvance(button->text()),
                button->width())
          << button->objectName().toStdString() << ": " << button->text().toStdString();
    }
  }
  // Keeps the loop from passing without measuring anything. With the option panel open the encode
  // page alone has 12 captions: four and three radio buttons in its two groups and five check
  // boxes. If the panel stayed closed, too few would be counted.
  EXPECT_GT(checked.size(), 10u);
  // sizeHint is the width the caption wants, whatever the label was given. With the labels at x 8
  // and 136, the caption may take at most 128 pixels.
  EXPECT_LE(form.Label13->x() + form.Label13->sizeHint().width(), form.Label_NumFile->x())
      << QFontInfo(form.font()).family().toStdString();
}

// One row of the layout table: a control's object name, the object name of its direct parent, and
// its rectangle in that parent's coordinates.
struct Place {
  const char* name;
  const char* parent;
  QRect rect;  // an empty size: only the place is given
};

// Holds nothing of its own; it only lets the table's rows reach the test as parameters.
class FormMainPlaces : public ::testing::TestWithParam<Place> {};

TEST_P(FormMainPlaces, ControlIsWhereItBelongs) {
  TForm_Main form;
  const Place& p = GetParam();
  // Searches the whole tree below the window by object name, so a control is found however deeply
  // it is nested; the parent is checked separately.
  auto* widget = form.findChild<QWidget*>(p.name);
  ASSERT_NE(widget, nullptr) << p.name;
  ASSERT_NE(widget->parentWidget(), nullptr);
  // The coordinates count from the parent, so the same numbers under another parent would be
  // another place on the screen.
  EXPECT_EQ(widget->parentWidget()->objectName(), p.parent) << p.name;
  // Rows with a size of 0 by 0 are the labels, whose size comes from their text and font; for them
  // only the top left corner is compared.
  if (p.rect.size().isEmpty()) {
    EXPECT_EQ(widget->pos(), p.rect.topLeft()) << p.name;
  } else {
    EXPECT_EQ(widget->geometry(), p.rect) << p.name;
  }
}

// Makes one test per row and names it after the control, as in
// All/FormMainPlaces.ControlIsWhereItBelongs/Button_Encode. GoogleTest wants these names unique
// and made of letters, digits and underscores, so a control can have only one row. When a control
// is moved in the window, its row has to change with it.
INSTANTIATE_TEST_SUITE_P(
    All, FormMainPlaces,
    ::testing::Values(Place{"PageControl1", "Form_Main", {0, 0, 569, 451}},
                      Place{"Label13", "Panel_Encode", {8, 15, 0, 0}},
                      Place{"Label_NumFile", "Panel_Encode", {136, 15, 0, 0}},
                      Place{"LB_Input", "Panel_Encode", {8, 31, 177, 322}},
                      Place{"Button_InputUp", "Panel_Encode", {8, 352, 33, 25}},
                      Place{"Button_InputDown", "Panel_Encode", {40, 352, 33, 25}},
                      Place{"Button_InputDel", "Panel_Encode", {120, 352, 33, 25}},
                      Place{"Button_InputCl", "Panel_Encode", {152, 352, 33, 25}},
                      Place{"CB_InputExtDir", "Panel_Encode", {24, 392, 145, 17}},
                      Place{"Label1", "Panel_Encode", {208, 15, 0, 0}},
                      Place{"Edit_SaveTo", "Panel_Encode", {208, 32, 281, 20}},
                      Place{"Button_SaveTo", "Panel_Encode", {488, 32, 25, 20}},
                      Place{"Button_Encode", "Panel_Encode", {304, 64, 91, 25}},
                      Place{"CB_OptionVisible", "Panel_Encode", {440, 86, 97, 17}},
                      Place{"Panel_Option", "Panel_Encode", {200, 104, 353, 297}},
                      Place{"RG_SimFunc", "Panel_Option", {16, 16, 193, 105}},
                      Place{"Label2", "Panel_Option", {217, 80, 0, 0}},
                      Place{"Edit_AllowDist", "Panel_Option", {216, 96, 33, 20}},
                      Place{"UpDown_AllowDist", "Panel_Option", {249, 96, 15, 20}},
                      Place{"GB_Cut", "Panel_Option", {16, 152, 217, 129}},
                      Place{"RG_PicType", "Panel_Option", {248, 176, 89, 65}},
                      Place{"CB_Zip", "Panel_Option", {248, 248, 89, 17}},
                      Place{"CB_SharedParts", "Panel_Option", {248, 268, 100, 17}},
                      Place{"CB_Cut", "GB_Cut", {16, 24, 193, 17}},
                      Place{"Label3", "GB_Cut", {18, 53, 0, 0}},
                      Place{"Label_CutLine", "GB_Cut", {107, 53, 0, 0}},
                      Place{"TB_CutLine", "GB_Cut", {19, 72, 150, 25}},
                      Place{"Label4", "GB_Cut", {21, 101, 0, 0}},
                      Place{"Label5", "GB_Cut", {109, 101, 0, 0}},
                      Place{"Label6", "Panel_Decode", {8, 39, 0, 0}},
                      Place{"Edit_VRLDef", "Panel_Decode", {16, 56, 505, 20}},
                      Place{"Button_VRLDef", "Panel_Decode", {520, 56, 25, 20}},
                      Place{"Label7", "Panel_Decode", {8, 87, 0, 0}},
                      Place{"Edit_DecodeTo", "Panel_Decode", {16, 104, 505, 20}},
                      Place{"Button_DecodeTo", "Panel_Decode", {520, 104, 25, 20}},
                      Place{"Button_Decode", "Panel_Decode", {232, 144, 91, 25}},
                      Place{"CB_DecOptionVisible", "Panel_Decode", {448, 190, 97, 17}},
                      Place{"Panel_DecOption", "Panel_Decode", {16, 208, 529, 193}},
                      Place{"RG_DecPicType", "Panel_DecOption", {48, 32, 177, 121}},
                      Place{"RG_DupFName", "Panel_DecOption", {288, 32, 193, 121}},
                      Place{"Label8", "TabSheet_Processing", {56, 56, 0, 0}},
                      Place{"Label_Process", "TabSheet_Processing", {80, 80, 0, 0}},
                      Place{"ProgressBar_Process", "TabSheet_Processing", {80, 104, 409, 17}},
                      Place{"Button_Cancel", "TabSheet_Processing", {56, 320, 75, 25}},
                      Place{"Label10", "TabSheet1", {176, 104, 0, 0}},
                      Place{"Label11", "TabSheet1", {176, 128, 0, 0}}),
    [](const ::testing::TestParamInfo<Place>& param) { return std::string(param.param.name); });

// Compares pointers, not just names, so a member that points to a different object than the one
// carrying its name is caught. Searching for QObject instead of QWidget lets the same loop cover
// the actions and the folder choosers. Being found also proves that the object is a descendant of
// the window, which deletes it on destruction.
TEST(FormMainStart, MembersAreTheNamedObjects) {
  TForm_Main form;
  const std::vector<std::pair<QObject*, const char*>> members = {
      {form.PageControl1, "PageControl1"},
      {form.TabSheet_Encode, "TabSheet_Encode"},
      {form.TabSheet_Decode, "TabSheet_Decode"},
      {form.TabSheet_Processing, "TabSheet_Processing"},
      {form.TabSheet1, "TabSheet1"},
      {form.Panel_Encode, "Panel_Encode"},
      {form.LB_Input, "LB_Input"},
      {form.Panel_Option, "Panel_Option"},
      {form.RG_SimFunc, "RG_SimFunc"},
      {form.UpDown_AllowDist, "UpDown_AllowDist"},
      {form.GB_Cut, "GB_Cut"},
      {form.TB_CutLine, "TB_CutLine"},
      {form.RG_PicType, "RG_PicType"},
      {form.Panel_Decode, "Panel_Decode"},
      {form.Panel_DecOption, "Panel_DecOption"},
      {form.RG_DecPicType, "RG_DecPicType"},
      {form.RG_DupFName, "RG_DupFName"},
      {form.Label_Process, "Label_Process"},
      {form.ProgressBar_Process, "ProgressBar_Process"},
      {form.Button_Cancel, "Button_Cancel"},
      {form.Action_AddFiles, "Action_AddFiles"},
      {form.Action_AddFolder, "Action_AddFolder"},
      {form.Action_Delete, "Action_Delete"},
      {form.plBrowseFolder1, "plBrowseFolder1"},
      {form.plBrowseFolder_DecodeTo, "plBrowseFolder_DecodeTo"},
      {form.OpenDialog_VRLDef, "OpenDialog_VRLDef"}};
  for (const auto& [object, name] : members) {
    EXPECT_EQ(form.findChild<QObject*>(name), object) << name;
  }
  EXPECT_EQ(form.objectName(), "Form_Main");
}

TEST(FormMainStart, CaptionsAndItems) {
  TForm_Main form;
  const std::vector<std::pair<QString, QString>> texts = {
      {form.PageControl1->tabText(0), "エンコード"},
      {form.PageControl1->tabText(1), "デコード"},
      {form.PageControl1->tabText(2), "進捗状況"},
      {form.PageControl1->tabText(3), "閲覧"},
      {form.PageControl1->tabText(4), "About"},
      {form.Label13->text(), "エンコード対象ファイル"},
      {form.Button_InputUp->text(), "▲"},
      {form.Button_InputDown->text(), "▼"},
      {form.Button_InputDel->text(), "Del"},
      {form.Button_InputCl->text(), "Cl"},
      {form.CB_InputExtDir->text(), "サブディレクトリも読込む"},
      {form.Label1->text(), "Vorelの保存先ディレクトリ"},
      {form.Button_SaveTo->text(), "..."},
      {form.Button_Encode->text(), "エンコード実行"},
      {form.CB_OptionVisible->text(), "処理設定表示"},
      {form.RG_SimFunc->title(), "画像比較関数の選択"},
      {form.RG_SimFunc->Button(0)->text(), "ハミング距離（完全一致）"},
      {form.RG_SimFunc->Button(1)->text(), "ハミング距離（許容差分指定A）"},
      {form.RG_SimFunc->Button(2)->text(), "ハミング距離（許容差分指定B）"},
      {form.RG_SimFunc->Button(3)->text(), "ハミング距離（許容差分指定C）"},
      {form.Label2->text(), "許容差分"},
      {form.GB_Cut->title(), "類似量に関する足切り設定"},
      {form.RG_PicType->title(), "画像形式"},
      {form.RG_PicType->Button(0)->text(), "PNG"},
      {form.RG_PicType->Button(1)->text(), "BMP"},
      {form.RG_PicType->Button(2)->text(), "JXL"},
      {form.CB_Zip->text(), "ZIP圧縮する"},
      {form.CB_SharedParts->text(), "部品を共有する"},
      {form.CB_Cut->text(), "類似量が小さい画像は足切りする"},
      {form.Label3->text(), "足切りライン"},
      {form.Label4->text(), "←類似量小"},
      {form.Label5->text(), "類似量大→"},
      {form.Label6->text(), "デコード対象ファイル（*.vrldef, *.zip.vorel, *.vorel, *.zip）"},
      {form.Button_VRLDef->text(), "..."},
      {form.Label7->text(), "デコード先ディレクトリ"},
      {form.Button_DecodeTo->text(), "..."},
      {form.Button_Decode->text(), "デコード実行"},
      {form.CB_DecOptionVisible->text(), "処理設定表示"},
      {form.RG_DecPicType->title(), "保存画像形式"},
      {form.RG_DecPicType->Button(0)->text(), "VRLDefの記述に合わせる"},
      {form.RG_DecPicType->Button(1)->text(), "PNG"},
      {form.RG_DecPicType->Button(2)->text(), "BMP"},
      {form.RG_DecPicType->Button(3)->text(), "JPG"},
      {form.RG_DupFName->title(), "ファイル名重複時の処理"},
      {form.RG_DupFName->Button(0)->text(), "リネーム（番号付加）"},
      {form.RG_DupFName->Button(1)->text(), "スキップ"},
      {form.RG_DupFName->Button(2)->text(), "上書き"},
      {form.RG_DupFName->Button(3)->text(), "その場で終了"},
      {form.Label8->text(), "現在の処理"},
      {form.Button_Cancel->text(), "中止"},
      {form.Action_AddFiles->text(), "ファイルを追加…"},
      {form.Action_AddFolder->text(), "フォルダを追加…"},
      {form.Action_Delete->text(), "削除"},
      {form.Label10->text(), "Vorel Manager Ver.α1"},
      {form.Label11->text(), "Author Vorel Manager developers"},
  };
  for (const auto& [actual, expected] : texts) EXPECT_EQ(actual, expected);
  // The texts above reach only the buttons they index; the counts catch one added to a group
  // without a caption listed here.
  EXPECT_EQ(form.RG_SimFunc->Count(), 4);
  EXPECT_EQ(form.RG_PicType->Count(), 3);
  EXPECT_EQ(form.RG_DecPicType->Count(), 4);
  EXPECT_EQ(form.RG_DupFName->Count(), 4);
}

TEST(FormMainStart, AboutPageNamesNoPerson) {
  TForm_Main form;
  QStringList texts;
  for (const QLabel* label : form.TabSheet1->findChildren<QLabel*>()) texts.append(label->text());
  // Fixes the number of labels, so the loop cannot pass on an empty page and a new label on it
  // makes this test fail until the count is changed.
  EXPECT_EQ(texts.size(), 2);
  for (const QString& text : texts) {
    EXPECT_FALSE(text.contains('@')) << text.toStdString();
    EXPECT_FALSE(text.contains("http")) << text.toStdString();
  }
}

// The named controls of a page in the order the keyboard reaches them; the
// radio buttons count as their group.
QStringList FocusOrder(QWidget* first, const std::set<QString>& names) {
  QStringList order;
  QWidget* w = first;
  // The focus chain is a ring, so the walk ends when it comes back to the first widget. The test
  // stands at the end because at the start w is already that widget.
  do {
    QString name = w->objectName();
    // A radio button is reported under the name of the widget that holds it, which is the group
    // the expected lists name.
    if (qobject_cast<QRadioButton*>(w) && w->parentWidget()) name = w->parentWidget()->objectName();
    const bool tabbable = (w->focusPolicy() & Qt::TabFocus) != 0;
    // Repeats are dropped only when they follow each other: the four buttons of RG_SimFunc give
    // one entry. If another listed control came between them, the group would appear twice and the
    // comparison would fail.
    if (tabbable && names.count(name) && (order.isEmpty() || order.last() != name)) {
      order.append(name);
    }
    w = w->nextInFocusChain();
  } while (w != first);
  return order;
}

TEST(FormMainStart, TabOrderOfBothPages) {
  TForm_Main form;
  // The walk starts at the save folder, not at the input list, which comes near the end with its
  // buttons. Button_InputCl is reached after the check box, although it stands beside
  // Button_InputDel.
  const QStringList encode = {
      "Edit_SaveTo",      "Button_SaveTo",    "Button_Encode", "RG_SimFunc",     "Edit_AllowDist",
      "UpDown_AllowDist", "CB_Cut",           "TB_CutLine",    "RG_PicType",     "CB_Zip",
      "CB_SharedParts",   "CB_OptionVisible", "LB_Input",      "Button_InputUp", "Button_InputDown",
      "Button_InputDel",  "CB_InputExtDir",   "Button_InputCl"};
  const QStringList decode = {"Edit_VRLDef",   "Button_VRLDef",   "Button_Decode",
                              "Edit_DecodeTo", "Button_DecodeTo", "CB_DecOptionVisible",
                              "RG_DecPicType", "RG_DupFName"};
  // Each list serves both as the filter and as the expected result. Widgets it does not name, such
  // as those of other pages in the same chain, are ignored, so a new control is covered only once
  // it is added here.
  EXPECT_EQ(FocusOrder(form.Edit_SaveTo, {encode.begin(), encode.end()}), encode);
  EXPECT_EQ(FocusOrder(form.Edit_VRLDef, {decode.begin(), decode.end()}), decode);
}

TEST(FormMainOptions, CheckBoxesShowAndHideTheirPanels) {
  TForm_Main form;
  // isVisible is true only when the widget and all its ancestors are shown, so the window must be
  // shown here and the control's page made current below.
  form.show();
  const std::vector<std::tuple<int, QCheckBox*, QFrame*>> cases = {
      {kPageEncode, form.CB_OptionVisible, form.Panel_Option},
      {kPageDecode, form.CB_DecOptionVisible, form.Panel_DecOption}};
  for (const auto& [page, box, panel] : cases) {
    form.PageControl1->setCurrentIndex(page);
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(panel->isVisible()) << panel->objectName().toStdString();
    box->click();
    EXPECT_FALSE(panel->isVisible()) << panel->objectName().toStdString();
  }
}

TEST(FormMainOptions, CutCheckBoxEnablesTheBarAndLeavesTheLabel) {
  TForm_Main form;
  // 35 differs from the starting 20, so a handler that put the bar or its label back to the
  // default would be noticed.
  form.TB_CutLine->setValue(35);
  form.CB_Cut->click();
  EXPECT_FALSE(form.CB_Cut->isChecked());
  EXPECT_FALSE(form.TB_CutLine->isEnabled());
  EXPECT_EQ(form.TB_CutLine->value(), 35);
  EXPECT_EQ(form.Label_CutLine->text(), " 35%");
  form.CB_Cut->click();
  EXPECT_TRUE(form.TB_CutLine->isEnabled());
  EXPECT_EQ(form.Label_CutLine->text(), " 35%");
}

TEST(FormMainOptions, CutLineLabelIsRightAlignedInThreeCharacters) {
  TForm_Main form;
  // 0 comes before 20 because the bar already starts at 20: QSlider signals only a real change, so
  // setting 20 first would not exercise the label's update.
  const std::vector<std::pair<int, QString>> cases = {
      {0, "  0%"}, {20, " 20%"}, {100, "100%"}, {7, "  7%"}};
  for (const auto& [position, text] : cases) {
    form.TB_CutLine->setValue(position);
    EXPECT_EQ(form.Label_CutLine->text(), text);
    // The label grows with its text: nothing of it is cut off.
    EXPECT_GE(form.Label_CutLine->width(),
              form.Label_CutLine->fontMetrics().horizontalAdvance(text));
  }
}

TEST(FormMainOptions, ToleranceCannotBeTypedAndStopsAtItsEnds) {
  TForm_Main form;
  form.show();
  // If the edit took the key, its text would gain a 9 beside the 5.
  QTest::keyClicks(form.Edit_AllowDist, "9");
  EXPECT_EQ(form.Edit_AllowDist->text(), "5");
  form.UpDown_AllowDist->UpButton()->click();
  EXPECT_EQ(form.Edit_AllowDist->text(), "6");
  // The Down key steps the value from 6 to 5 although the edit is read-only: typing is refused,
  // but the arrow still works.
  QTest::keyClick(form.Edit_AllowDist, Qt::Key_Down);
  EXPECT_EQ(form.Edit_AllowDist->text(), "5");
  // Steps at either end of 0 to 255 must stay there, neither passing the end nor wrapping round
  // from 0 to 255.
  form.UpDown_AllowDist->SetPosition(0);
  form.UpDown_AllowDist->DownButton()->click();
  EXPECT_EQ(form.Edit_AllowDist->text(), "0");
  form.UpDown_AllowDist->SetPosition(255);
  form.UpDown_AllowDist->UpButton()->click();
  EXPECT_EQ(form.Edit_AllowDist->text(), "255");
  // A position set from code is held to the same range: after 1000 it still reads 255.
  form.UpDown_AllowDist->SetPosition(1000);
  EXPECT_EQ(form.UpDown_AllowDist->Position(), 255);
}

TEST(FormMainProcessingMode, OnlyProgressAndAboutTabsWhileInIt) {
  TForm_Main form;
  // One window goes through the mode several times, so leaving must restore enough for the next
  // entry to work.
  for (int page : {kPageEncode, kPageDecode, kPageBrowse, kPageAbout}) {
    form.PageControl1->setCurrentIndex(page);
    // The page to return to is handed to the caller, who must pass it back to LeaveProcessingMode.
    const int remembered = form.EnterProcessingMode();
    EXPECT_EQ(remembered, page);
    EXPECT_TRUE(form.CommandRunning());
    EXPECT_EQ(VisibleTabs(form), kProcessingTabs);
    EXPECT_EQ(form.PageControl1->currentIndex(), kPageProcessing);
    // The user may look at the About page meanwhile.
    form.PageControl1->setCurrentIndex(kPageAbout);
    // The current page is About by now, so going back to the right one depends on the index passed
    // in, not on where the user happens to be.
    form.LeaveProcessingMode(remembered);
    EXPECT_FALSE(form.CommandRunning());
    EXPECT_EQ(VisibleTabs(form), kNormalTabs);
    EXPECT_EQ(form.PageControl1->currentIndex(), page);
  }
}

TEST(FormMainDialogs, DefinitionFilterKeepsItsPatterns) {
  TForm_Main form;
  // The filter string's pairs become Qt name filters: semicolons turn into spaces, and the
  // patterns are put in brackets after the description. A description that already ends in its
  // pattern, such as the one for *.zip, does not get it a second time.
  const QStringList expected = {
      "全ての対応ファイル (*.vrldef *vorel *.zip)", "Vorel 定義ファイル (*.vrldef)",
      "Zipped Vorel ファイル (*.zip.vorel)", "Vorel ファイル (*.vorel)", "Zip ファイル (*.zip)"};
  EXPECT_EQ(form.OpenDialog_VRLDef->nameFilters(), expected);
  EXPECT_EQ(form.OpenDialog_VRLDef->selectedNameFilter(), expected.first());
}

TEST(FormMainDialogs, DefinitionButtonStartsInTheEditsFolderAndTakesThePick) {
  TempDir dir;
  testing::WriteFileText(dir / "_.vrldef", "VOREL\r\n");
  TForm_Main form;
  // old.vrldef is never created: the dialog's starting folder comes from the path in the edit,
  // even when the file is missing.
  form.Edit_VRLDef->setText(QString::fromStdString(dir / "old.vrldef"));
  QString started_in;
  // Must be set before the click, which blocks in the dialog until this function closes it. A
  // failed ASSERT in here leaves only the function, not the test.
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    started_in = dialog->directory().absolutePath();
    dialog->selectFile(QString::fromStdString(dir / "_.vrldef"));
    // accept is protected in QFileDialog but public in QDialog, so the call goes through the base
    // class; being virtual, it still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  });
  form.Button_VRLDef->click();
  EXPECT_EQ(started_in, QString::fromStdString(dir.path()));
  EXPECT_EQ(form.Edit_VRLDef->text(), QString::fromStdString(dir / "_.vrldef"));

  // A dismissed dialog must leave the earlier pick in the edit.
  OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  form.Button_VRLDef->click();
  EXPECT_EQ(form.Edit_VRLDef->text(), QString::fromStdString(dir / "_.vrldef"));
}

TEST(FormMainDialogs, FolderButtonsFillTheirEditsAndCancelKeepsThem) {
  TempDir dir;
  TForm_Main form;
  EXPECT_EQ(form.plBrowseFolder1->Options(),
            bifReturnOnlyFSDirs | bifStatusText | bifNewDialogStyle);
  EXPECT_EQ(form.plBrowseFolder_DecodeTo->Options(),
            bifReturnOnlyFSDirs | bifStatusText | bifNewDialogStyle);

  // The decode folder chooser starts on the edit's folder.
  form.Edit_DecodeTo->setText(QString::fromStdString(dir.path()));
  QString started_in;
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    started_in = dialog->directory().absolutePath();
    // Accepted without choosing anything, the dialog gives back the folder it opened on, so the
    // edit ends with the path it had.
    static_cast<QDialog*>(dialog)->accept();
  });
  form.Button_DecodeTo->click();
  EXPECT_EQ(started_in, QString::fromStdString(dir.path()));
  EXPECT_EQ(form.Edit_DecodeTo->text(), QString::fromStdString(dir.path()));

  // The encode one starts at home every time, and a cancel keeps the edit.
  form.Edit_SaveTo->setText("kept");
  OnNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // Overwrites the folder recorded for the decode chooser; if this function did not run, the old
    // value would remain and the comparison with the home folder would fail.
    started_in = dialog->directory().absolutePath();
    dialog->reject();
  });
  form.Button_SaveTo->click();
  EXPECT_EQ(started_in, QDir::homePath());
  EXPECT_EQ(form.Edit_SaveTo->text(), "kept");
}

// vorel-manager FILE...: definitions and archives on the decode page,
// pictures and folders on the encode list, as a drop gives them.
TEST(FormMainStart, OpensTheFilesItIsStartedWith) {
  TempDir dir;
  std::filesystem::create_directory(dir / "pics");
  // The files are empty, so what enters the list is decided without picture content. notes.txt is
  // there to be left out: the folder gives two inputs, not three.
  for (const char* name : {"pics/a.png", "pics/b.bmp", "pics/notes.txt", "c.jpg"}) {
    testing::WriteFileText(dir / name, "");
  }
  struct Case {
    QStringList files;
    int page;
    QString definition;
    int inputs;
  };
  // Neither the definition nor the archive exists on disk; the decode field is filled from the
  // path alone.
  const QString def = QString::fromStdString(dir / "Vorel_x/_.vrldef");
  const QString archive = QString::fromStdString(dir / "set.vorel");
  const QString pics = QString::fromStdString(dir / "pics");
  const QString jpg = QString::fromStdString(dir / "c.jpg");
  // In the fourth case the folder gives a.png and b.bmp and the single picture makes three. In the
  // last, the archive replaces the definition because it comes later, the picture still enters the
  // list, and the decode page is shown although a picture came first.
  const std::vector<Case> cases = {
      {{}, kPageEncode, "", 0},
      {{def}, kPageDecode, def, 0},
      {{archive}, kPageDecode, archive, 0},
      {{pics, jpg}, kPageEncode, "", 3},
      {{jpg, def, archive}, kPageDecode, archive, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.join(' ').toStdString());
    // A new window for each case, since the input list and the definition field would otherwise
    // carry over into the next one.
    TForm_Main form;
    form.OpenFiles(c.files);
    EXPECT_EQ(form.PageControl1->currentIndex(), c.page);
    EXPECT_EQ(form.Edit_VRLDef->text(), c.definition);
    EXPECT_EQ(form.LB_Input->count(), c.inputs);
  }
}

}  // namespace
}  // namespace vorel
