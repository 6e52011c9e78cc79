#include "app/form_main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <vector>

#include "app/browse_page.h"
#include "app/group_box.h"
#include "app/input_list.h"
#include "app/list_box_ex.h"
#include "app/message_box.h"
#include "app/path_drop.h"
#include "app/pl_file_dialog.h"
#include "app/processing_mode.h"
#include "app/progress_display.h"
#include "app/radio_group.h"
#include "app/session.h"
#include "app/success_notice.h"
#include "app/up_down.h"
#include "app/window_font.h"
#include "commands/decode_check.h"
#include "commands/encode_check.h"
#include "commands/output_folder_check.h"
#include "common/cancel.h"
#include "common/file_system.h"
#include "common/hooks.h"
#include "decoder/part_source.h"
#include "raster/file_collect.h"
#include "raster/picture_file.h"

namespace vorel {
namespace {

constexpr char kErrorCaption[] = "エラー";

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A label sized to its text at (x, y).
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = Named(new QLabel(text, parent), name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect place) {
  auto* button = Named(new QPushButton(text, parent), name);
  // Enter clicks the button that has the focus, as Space does; outside a
  // dialog that is all an auto-default button does.
  button->setAutoDefault(true);
  button->setGeometry(place);
  return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text, QRect place) {
  auto* box = Named(new QCheckBox(text, parent), name);
  box->setGeometry(place);
  return box;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect place) {
  auto* edit = Named(new QLineEdit(parent), name);
  edit->setGeometry(place);
  return edit;
}

// A panel without a bevel that fills its page.
QFrame* MakeFillingPanel(QWidget* page, const char* name) {
  auto* panel = Named(new QFrame(page), name);
  panel->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
  return panel;
}

// A panel with a lowered outer and a raised inner bevel: an etched frame.
QFrame* MakeBevelPanel(QWidget* parent, const char* name, QRect place) {
  auto* panel = Named(new QFrame(parent), name);
  panel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setMidLineWidth(0);
  panel->setGeometry(place);
  return panel;
}

TRadioGroup* MakeRadioGroup(QWidget* parent, const char* name, const QString& caption,
                            const QStringList& items, QRect place) {
  auto* group = Named(new TRadioGroup(caption, items, parent), name);
  group->setGeometry(place);
  group->SetItemIndex(0);
  return group;
}

// "desc|pat;pat|desc|pat" as Qt's name filters, "desc (pat pat)". A
// description that already ends in its patterns is kept as it is.
QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns =
        QStringLiteral("(%1)").arg(parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' '));
    filters.append(parts[i].endsWith(patterns) ? parts[i] : parts[i] + u' ' + patterns);
  }
  return filters;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

std::string SkipReport(const TDecodeResult& result) {
  std::string text = "デコードを終了しましたが，一部の画像は完全には復元されていません．";
  if (result.SkippedOps > 0) {
    text += "\n分画像を読み込めずにスキップした処理: " + std::to_string(result.SkippedOps) + " 件";
    const std::vector<std::string>& incomplete = result.IncompletePictures;
    for (size_t i = 0; i < incomplete.size() && i < kIncompleteShown; ++i) {
      text += "\n不完全な画像: " + incomplete[i];
    }
    if (incomplete.size() > kIncompleteShown) {
      text += "\nほか " + std::to_string(incomplete.size() - kIncompleteShown) + " 枚";
    }
  }
  if (result.SkippedPictures > 0) {
    text += "\n保存しなかった画像: " + std::to_string(result.SkippedPictures) + " 枚";
  }
  if (result.UnwrittenPictures > 0) {
    text += "\n書き込めなかった画像: " + std::to_string(result.UnwrittenPictures) + " 枚";
    // The first few reasons; the full list would not fit in a message box.
    constexpr size_t kShown = 5;
    for (size_t i = 0; i < result.WriteFailures.size() && i < kShown; ++i) {
      text += "\n" + result.WriteFailures[i];
    }
    if (result.WriteFailures.size() > kShown) {
      text += "\nほか " + std::to_string(result.WriteFailures.size() - kShown) + " 件";
    }
  }
  return text + "\n\n" + SavedPicturesText(result);
}

}  // namespace

TForm_Main::TForm_Main(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form_Main"));
  setWindowTitle(QStringLiteral("Vorel Manager"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // Before any child exists, so that every control measures itself with it.
  setFont(WindowFont());
  setFixedSize(569, 451);
  move(142, 252);

  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  PageControl1->setGeometry(0, 0, 569, 451);
  TabSheet_Encode = Named(new QWidget, "TabSheet_Encode");
  TabSheet_Decode = Named(new QWidget, "TabSheet_Decode");
  TabSheet_Processing = Named(new QWidget, "TabSheet_Processing");
  TabSheet_Browse = Named(new QWidget, "TabSheet_Browse");
  TabSheet1 = Named(new QWidget, "TabSheet1");
  PageControl1->addTab(TabSheet_Encode, QStringLiteral("エンコード"));
  PageControl1->addTab(TabSheet_Decode, QStringLiteral("デコード"));
  PageControl1->addTab(TabSheet_Processing, QStringLiteral("進捗状況"));
  PageControl1->addTab(TabSheet_Browse, QStringLiteral("閲覧"));
  PageControl1->addTab(TabSheet1, QStringLiteral("About"));

  BuildEncodePage();
  BuildDecodePage();
  BuildProcessingPage();
  BuildBrowsePage();
  BuildAboutPage();

  plBrowseFolder1 = Named(new TplBrowseFolder(this), "plBrowseFolder1");
  plBrowseFolder_DecodeTo = Named(new TplBrowseFolder(this), "plBrowseFolder_DecodeTo");
  for (TplBrowseFolder* chooser : {plBrowseFolder1, plBrowseFolder_DecodeTo}) {
    chooser->SetRootSpecialDir(TplBFSpecialDir::sfDesktop);
    chooser->SetInitSpecialDir(TplBFSpecialDir::sfNone);
    chooser->SetOptions(bifReturnOnlyFSDirs | bifStatusText | bifNewDialogStyle);
    chooser->SetFormWidth(371);
    chooser->SetFormHeight(311);
    chooser->SetFormLeft(0);
    chooser->SetFormTop(0);
  }

  OpenDialog_VRLDef = Named(new QFileDialog(this), "OpenDialog_VRLDef");
  OpenDialog_VRLDef->setOption(QFileDialog::DontUseNativeDialog, true);
  OpenDialog_VRLDef->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog_VRLDef->setFileMode(QFileDialog::ExistingFile);
  OpenDialog_VRLDef->setNameFilters(QtNameFilters(QString::fromUtf8(kVrlDefFilter)));
  OpenDialog_VRLDef->selectNameFilter(OpenDialog_VRLDef->nameFilters().value(0));

  progress_display_ = std::make_unique<TProgressDisplay>(Label_Process, ProgressBar_Process);
  // With the X server gone the running command is cancelled as by a close,
  // without handling another event: Qt would end the program at once, with
  // the command's half-made folder left behind.
  progress_display_->SetDisplayCheck(DisplayLost, [this] {
    if (command_running_) RequestCancel();
  });
  SetTabOrder();
  ConnectHandlers();
  FormCreate();
}

TForm_Main::~TForm_Main() {
  // Reports must not reach a window that is gone.
  if (GetProgressTarget() == progress_display_.get()) SetProgressTarget(nullptr);
}

void TForm_Main::BuildEncodePage() {
  QWidget* p = Panel_Encode = MakeFillingPanel(TabSheet_Encode, "Panel_Encode");

  Label13 = MakeLabel(p, "Label13", QStringLiteral("エンコード対象ファイル"), 8, 15);
  Label_NumFile = MakeLabel(p, "Label_NumFile", QStringLiteral("0枚"), 136, 15);
  LB_Input = Named(new TListBoxEx(p), "LB_Input");
  LB_Input->setGeometry(8, 31, 177, 322);
  LB_Input->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LB_Input->SetItemHeight(12);
  LB_Input->SetAcceptDragFile(true);
  Button_InputUp = MakeButton(p, "Button_InputUp", QStringLiteral("▲"), {8, 352, 33, 25});
  Button_InputDown = MakeButton(p, "Button_InputDown", QStringLiteral("▼"), {40, 352, 33, 25});
  Button_InputDel = MakeButton(p, "Button_InputDel", QStringLiteral("Del"), {120, 352, 33, 25});
  Button_InputCl = MakeButton(p, "Button_InputCl", QStringLiteral("Cl"), {152, 352, 33, 25});
  CB_InputExtDir = MakeCheckBox(p, "CB_InputExtDir", QStringLiteral("サブディレクトリも読込む"),
                                {24, 392, 145, 17});
  BuildInputMenu();

  Label1 = MakeLabel(p, "Label1", QStringLiteral("Vorelの保存先ディレクトリ"), 208, 15);
  Edit_SaveTo = MakeEdit(p, "Edit_SaveTo", {208, 32, 281, 20});
  Button_SaveTo = MakeButton(p, "Button_SaveTo", QStringLiteral("..."), {488, 32, 25, 20});
  Button_Encode =
      MakeButton(p, "Button_Encode", QStringLiteral("エンコード実行"), {304, 64, 91, 25});
  CB_OptionVisible =
      MakeCheckBox(p, "CB_OptionVisible", QStringLiteral("処理設定表示"), {440, 86, 97, 17});

  QWidget* o = Panel_Option = MakeBevelPanel(p, "Panel_Option", {200, 104, 353, 297});
  RG_SimFunc = MakeRadioGroup(
      o, "RG_SimFunc", QStringLiteral("画像比較関数の選択"),
      {QStringLiteral("ハミング距離（完全一致）"), QStringLiteral("ハミング距離（許容差分指定A）"),
       QStringLiteral("ハミング距離（許容差分指定B）"),
       QStringLiteral("ハミング距離（許容差分指定C）")},
      {16, 16, 193, 105});
  Label2 = MakeLabel(o, "Label2", QStringLiteral("許容差分"), 217, 80);
  Edit_AllowDist = MakeEdit(o, "Edit_AllowDist", {216, 96, 33, 20});
  Edit_AllowDist->setReadOnly(true);
  UpDown_AllowDist = Named(new TUpDown(o), "UpDown_AllowDist");
  UpDown_AllowDist->setGeometry(249, 96, 15, 20);
  UpDown_AllowDist->SetRange(0, 255);
  UpDown_AllowDist->SetPosition(5);
  UpDown_AllowDist->SetAssociate(Edit_AllowDist);

  QWidget* g = GB_Cut =
      Named(new TGroupBox(QStringLiteral("類似量に関する足切り設定"), o), "GB_Cut");
  GB_Cut->setGeometry(16, 152, 217, 129);
  CB_Cut = MakeCheckBox(g, "CB_Cut", QStringLiteral("類似量が小さい画像は足切りする"),
                        {16, 24, 193, 17});
  CB_Cut->setChecked(true);
  Label3 = MakeLabel(g, "Label3", QStringLiteral("足切りライン"), 18, 53);
  Label_CutLine = MakeLabel(g, "Label_CutLine", QString(), 107, 53);
  TB_CutLine = Named(new QSlider(Qt::Horizontal, g), "TB_CutLine");
  TB_CutLine->setGeometry(19, 72, 150, 25);
  TB_CutLine->setRange(0, 100);
  TB_CutLine->setPageStep(10);
  TB_CutLine->setTickPosition(QSlider::TicksBelow);
  TB_CutLine->setTickInterval(10);
  TB_CutLine->setValue(20);
  TB_CutLineChange(TB_CutLine);
  Label4 = MakeLabel(g, "Label4", QStringLiteral("←類似量小"), 21, 101);
  Label5 = MakeLabel(g, "Label5", QStringLiteral("類似量大→"), 109, 101);

  // The third item grows the group downwards into the free space above
  // CB_Zip, at the same height per item; nothing else moves.
  RG_PicType = MakeRadioGroup(o, "RG_PicType", QStringLiteral("画像形式"),
                              {QStringLiteral("PNG"), QStringLiteral("BMP"), QStringLiteral("JXL")},
                              {248, 176, 89, 65});
  CB_Zip = MakeCheckBox(o, "CB_Zip", QStringLiteral("ZIP圧縮する"), {248, 248, 89, 17});
  // Below CB_Zip, in the space left at the bottom of the panel.
  CB_SharedParts =
      MakeCheckBox(o, "CB_SharedParts", QStringLiteral("部品を共有する"), {248, 268, 100, 17});
}

void TForm_Main::BuildInputMenu() {
  const auto add = [this](const char* name, const QString& text, const QKeySequence& keys,
                          Qt::ShortcutContext context) {
    auto* action = Named(new QAction(text, LB_Input), name);
    action->setShortcut(keys);
    action->setShortcutContext(context);
    LB_Input->addAction(action);
    return action;
  };
  // Adding works from anywhere on the encode page; Delete only in the list,
  // so that it still deletes text in the edits.
  Action_AddFiles = add("Action_AddFiles", QStringLiteral("ファイルを追加…"),
                        QKeySequence(Qt::CTRL | Qt::Key_O), Qt::WindowShortcut);
  Action_AddFolder = add("Action_AddFolder", QStringLiteral("フォルダを追加…"),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), Qt::WindowShortcut);
  Action_Delete = add("Action_Delete", QStringLiteral("削除"), QKeySequence(Qt::Key_Delete),
                      Qt::WidgetShortcut);
  LB_Input->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TForm_Main::BuildDecodePage() {
  QWidget* p = Panel_Decode = MakeFillingPanel(TabSheet_Decode, "Panel_Decode");

  Label6 = MakeLabel(
      p, "Label6", QStringLiteral("デコード対象ファイル（*.vrldef, *.zip.vorel, *.vorel, *.zip）"),
      8, 39);
  Edit_VRLDef = MakeEdit(p, "Edit_VRLDef", {16, 56, 505, 20});
  Button_VRLDef = MakeButton(p, "Button_VRLDef", QStringLiteral("..."), {520, 56, 25, 20});
  Label7 = MakeLabel(p, "Label7", QStringLiteral("デコード先ディレクトリ"), 8, 87);
  Edit_DecodeTo = MakeEdit(p, "Edit_DecodeTo", {16, 104, 505, 20});
  Button_DecodeTo = MakeButton(p, "Button_DecodeTo", QStringLiteral("..."), {520, 104, 25, 20});
  Button_Decode =
      MakeButton(p, "Button_Decode", QStringLiteral("デコード実行"), {232, 144, 91, 25});
  CB_DecOptionVisible =
      MakeCheckBox(p, "CB_DecOptionVisible", QStringLiteral("処理設定表示"), {448, 190, 97, 17});

  QWidget* o = Panel_DecOption = MakeBevelPanel(p, "Panel_DecOption", {16, 208, 529, 193});
  RG_DecPicType = MakeRadioGroup(o, "RG_DecPicType", QStringLiteral("保存画像形式"),
                                 {QStringLiteral("VRLDefの記述に合わせる"), QStringLiteral("PNG"),
                                  QStringLiteral("BMP"), QStringLiteral("JPG")},
                                 {48, 32, 177, 121});
  RG_DupFName = MakeRadioGroup(o, "RG_DupFName", QStringLiteral("ファイル名重複時の処理"),
                               {QStringLiteral("リネーム（番号付加）"), QStringLiteral("スキップ"),
                                QStringLiteral("上書き"), QStringLiteral("その場で終了")},
                               {288, 32, 193, 121});
}

void TForm_Main::BuildProcessingPage() {
  QWidget* p = TabSheet_Processing;
  Label8 = MakeLabel(p, "Label8", QStringLiteral("現在の処理"), 56, 56);
  Label_Process = MakeLabel(p, "Label_Process", QStringLiteral("-"), 80, 80);
  // Under the label's text, which grows and shrinks with the phase.
  ProgressBar_Process = Named(new QProgressBar(p), "ProgressBar_Process");
  ProgressBar_Process->setGeometry(80, 104, 409, 17);
  ProgressBar_Process->setRange(0, 1000);
  ProgressBar_Process->setValue(0);
  ProgressBar_Process->setTextVisible(false);
  Button_Cancel = MakeButton(p, "Button_Cancel", QStringLiteral("中止"), {56, 320, 75, 25});
  Button_Cancel->setToolTip(QStringLiteral("処理を中止します (Esc)"));
  // Esc cancels at once: a button's own shortcut would click it only after
  // its press has been shown for a while, which a busy command may not allow.
  // It belongs to the window, so that it works from the About page too, and
  // is on only while a command runs.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_->setContext(Qt::WindowShortcut);
  escape_->setEnabled(false);
  connect(escape_, &QShortcut::activated, this, &TForm_Main::Button_CancelClick);
}

void TForm_Main::BuildBrowsePage() {
  Panel_Browse = new TBrowsePage(TabSheet_Browse);
  auto* layout = new QVBoxLayout(TabSheet_Browse);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel_Browse);
  Panel_Browse->DecodeFileHook = [this] { return Edit_VRLDef->text(); };
  Panel_Browse->SaveHook = [this](const std::vector<int32_t>& pictures) {
    SaveBrowsedPictures(pictures);
  };
}

void TForm_Main::BuildAboutPage() {
  QWidget* p = TabSheet1;
  Label10 = MakeLabel(p, "Label10", QStringLiteral("Vorel Manager Ver.α1"), 176, 104);
  Label11 = MakeLabel(p, "Label11", QStringLiteral("Author Vorel Manager developers"), 176, 128);
}

void TForm_Main::SetTabOrder() {
  std::vector<QWidget*> encode = {Edit_SaveTo, Button_SaveTo, Button_Encode};
  for (int i = 0; i < RG_SimFunc->Count(); ++i) encode.push_back(RG_SimFunc->Button(i));
  encode.insert(encode.end(), {Edit_AllowDist, UpDown_AllowDist, CB_Cut, TB_CutLine});
  for (int i = 0; i < RG_PicType->Count(); ++i) encode.push_back(RG_PicType->Button(i));
  encode.insert(encode.end(), {CB_Zip, CB_SharedParts, CB_OptionVisible, LB_Input, Button_InputUp,
                               Button_InputDown, Button_InputDel, CB_InputExtDir, Button_InputCl});
  std::vector<QWidget*> decode = {Edit_VRLDef,   Button_VRLDef,   Button_Decode,
                                  Edit_DecodeTo, Button_DecodeTo, CB_DecOptionVisible};
  for (int i = 0; i < RG_DecPicType->Count(); ++i) decode.push_back(RG_DecPicType->Button(i));
  for (int i = 0; i < RG_DupFName->Count(); ++i) decode.push_back(RG_DupFName->Button(i));
  for (const auto* chain : {&encode, &decode}) {
    for (size_t i = 1; i < chain->size(); ++i) setTabOrder((*chain)[i - 1], (*chain)[i]);
  }
}

void TForm_Main::ConnectHandlers() {
  connect(CB_Cut, &QCheckBox::toggled, this, [this] { CB_CutClick(CB_Cut); });
  connect(TB_CutLine, &QSlider::valueChanged, this, [this] { TB_CutLineChange(TB_CutLine); });
  connect(CB_OptionVisible, &QCheckBox::toggled, this,
          [this] { CB_OptionVisibleClick(CB_OptionVisible); });
  connect(CB_DecOptionVisible, &QCheckBox::toggled, this,
          [this] { CB_DecOptionVisibleClick(CB_DecOptionVisible); });
  connect(Button_SaveTo, &QPushButton::clicked, this, &TForm_Main::Button_SaveToClick);
  connect(Button_DecodeTo, &QPushButton::clicked, this, &TForm_Main::Button_DecodeToClick);
  connect(Button_VRLDef, &QPushButton::clicked, this, &TForm_Main::Button_VRLDefClick);
  connect(Button_Encode, &QPushButton::clicked, this, &TForm_Main::Button_EncodeClick);
  connect(Button_Decode, &QPushButton::clicked, this, &TForm_Main::Button_DecodeClick);
  connect(Button_InputUp, &QPushButton::clicked, this, &TForm_Main::Button_InputUpClick);
  connect(Button_InputDown, &QPushButton::clicked, this, &TForm_Main::Button_InputDownClick);
  connect(Button_InputDel, &QPushButton::clicked, this, &TForm_Main::Button_InputDelClick);
  connect(Button_InputCl, &QPushButton::clicked, this, &TForm_Main::Button_InputClClick);
  connect(Action_AddFiles, &QAction::triggered, this, &TForm_Main::Action_AddFilesExecute);
  connect(Action_AddFolder, &QAction::triggered, this, &TForm_Main::Action_AddFolderExecute);
  connect(Action_Delete, &QAction::triggered, this, &TForm_Main::Button_InputDelClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &TForm_Main::Button_CancelClick);
  LB_Input->OnDropFiles = [this](QObject* sender, const QStringList& names) {
    LB_InputDropFiles(sender, names);
  };

  // A drop on a path field is checked as the command would check the path,
  // which says why when it refuses it.
  const auto folder_check = [](const char* label) {
    return [label](const QString& path) {
      const std::string why = CheckOutputFolder(Utf8(path), label);
      if (!why.empty()) ShowMessage(kErrorCaption, why, TMessageOwner::kMainWindow);
      return why.empty();
    };
  };
  AcceptPathDrops(Edit_SaveTo, folder_check("保存先ディレクトリ"));
  AcceptPathDrops(Edit_DecodeTo, folder_check("デコード先ディレクトリ"));
  AcceptPathDrops(Edit_VRLDef, [](const QString& path) {
    // The decode's checks of its file; the root stands for an output folder
    // that exists, so that only the file's own are made.
    return CheckDecodeInputs(Utf8(path), "/") == TDecodeCheck::kOk;
  });
}

void TForm_Main::FitInto(const QSize& room) {
  const QSize whole(569, 451);
  if (room.isEmpty() || (room.width() >= whole.width() && room.height() >= whole.height())) return;
  if (scroll_box_ == nullptr) {
    scroll_box_ = Named(new QScrollArea(this), "ScrollBox_Main");
    scroll_box_->setFrameShape(QFrame::NoFrame);
    // The pages keep their fixed size and places; the area only pans them.
    scroll_box_->setWidgetResizable(false);
    scroll_box_->setWidget(PageControl1);
    // The area is no stop of its own; whatever takes the focus, by Tab, by
    // a shortcut or by the program, is scrolled into view.
    scroll_box_->setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, scroll_box_, [this](QWidget*, QWidget* now) {
      if (now != nullptr && PageControl1->isAncestorOf(now)) scroll_box_->ensureWidgetVisible(now);
    });
  }
  const QSize size = room.boundedTo(whole);
  setFixedSize(size);
  scroll_box_->setGeometry(0, 0, size.width(), size.height());
}

void TForm_Main::FormCreate() {
  SetProgressTarget(progress_display_.get());
  PageControl1->setTabVisible(kPageProcessing, false);
  PageControl1->setCurrentIndex(kPageEncode);
  CB_OptionVisibleClick(CB_OptionVisible);
  CB_DecOptionVisibleClick(CB_DecOptionVisible);
  // The list is where the work begins; it has the focus when the window opens.
  LB_Input->setFocus(Qt::OtherFocusReason);
}

void TForm_Main::CB_CutClick(QObject*) { TB_CutLine->setEnabled(CB_Cut->isChecked()); }

void TForm_Main::TB_CutLineChange(QObject*) {
  Label_CutLine->setText(QString::asprintf("%3d%%", TB_CutLine->value()));
  Label_CutLine->adjustSize();
}

void TForm_Main::CB_OptionVisibleClick(QObject* sender) {
  const auto* box = qobject_cast<const QCheckBox*>(sender);
  Panel_Option->setVisible(box != nullptr && box->isChecked());
}

void TForm_Main::CB_DecOptionVisibleClick(QObject* sender) {
  const auto* box = qobject_cast<const QCheckBox*>(sender);
  Panel_DecOption->setVisible(box != nullptr && box->isChecked());
}

void TForm_Main::Button_SaveToClick() {
  if (plBrowseFolder1->Execute()) Edit_SaveTo->setText(plBrowseFolder1->SelectedDir());
}

void TForm_Main::Button_DecodeToClick() {
  plBrowseFolder_DecodeTo->SetInitDir(Edit_DecodeTo->text());
  if (plBrowseFolder_DecodeTo->Execute()) {
    Edit_DecodeTo->setText(plBrowseFolder_DecodeTo->SelectedDir());
  }
}

void TForm_Main::Button_VRLDefClick() {
  const std::string folder = ExtractFileDir(Utf8(Edit_VRLDef->text()));
  if (DirectoryExists(folder)) OpenDialog_VRLDef->setDirectory(QString::fromStdString(folder));
  if (OpenDialog_VRLDef->exec() != QDialog::Accepted) return;
  const QStringList files = OpenDialog_VRLDef->selectedFiles();
  if (!files.isEmpty()) Edit_VRLDef->setText(files.first());
}

TEncodeSettings TForm_Main::ReadEncodeSettings() const {
  TEncodeSettings settings;
  for (int i = 0; i < LB_Input->count(); ++i)
    settings.Inputs.push_back(Utf8(LB_Input->item(i)->text()));
  settings.TreeNames = InputTreeNames(LB_Input);
  settings.OutputFolder = Utf8(Edit_SaveTo->text());
  settings.Match.Mode = static_cast<uint8_t>(RG_SimFunc->ItemIndex());
  // The up-down keeps its position within 0 .. 255; the edit only shows it.
  settings.Match.Tolerance = static_cast<uint8_t>(UpDown_AllowDist->Position());
  switch (RG_PicType->ItemIndex()) {
    case 1:
      settings.Save.PicType = kPicBmp;
      break;
    case 2:
      settings.Save.PicType = kPicJxl;
      break;
    default:
      settings.Save.PicType = kPicPng;
  }
  settings.Save.Zip = CB_Zip->isChecked();
  settings.Save.SharedParts = CB_SharedParts->isChecked();
  settings.CutOff = CB_Cut->isChecked() ? static_cast<double>(TB_CutLine->value()) /
                                              static_cast<double>(TB_CutLine->maximum())
                                        : 0.0;
  return settings;
}

TDecodeSettings TForm_Main::ReadDecodeSettings() const {
  TDecodeSettings settings;
  settings.DefinitionPath = Utf8(Edit_VRLDef->text());
  settings.OutputFolder = Utf8(Edit_DecodeTo->text());
  switch (RG_DecPicType->ItemIndex()) {
    case 1:
      settings.OutputType = kPicPng;
      break;
    case 2:
      settings.OutputType = kPicBmp;
      break;
    case 3:
      settings.OutputType = kPicJpeg;
      break;
    default:
      settings.OutputType = kPicNone;  // as recorded
  }
  switch (RG_DupFName->ItemIndex()) {
    case 1:
      settings.DupPolicy = TDupPolicy::kSkip;
      break;
    case 2:
      settings.DupPolicy = TDupPolicy::kOverwrite;
      break;
    case 3:
      settings.DupPolicy = TDupPolicy::kStop;
      break;
    default:
      settings.DupPolicy = TDupPolicy::kRename;
  }
  return settings;
}

int TForm_Main::EnterProcessingMode() {
  const int page = PageControl1->currentIndex();
  command_running_ = true;
  ResetCancel();
  progress_display_->Release();
  Button_Cancel->setEnabled(true);
  escape_->setEnabled(true);
  Label_Process->setText(QStringLiteral("-"));
  Label_Process->adjustSize();
  ProgressBar_Process->setValue(0);
  // Shown before it is made current: a hidden tab cannot become current.
  PageControl1->setTabVisible(kPageProcessing, true);
  PageControl1->setCurrentIndex(kPageProcessing);
  PageControl1->setTabVisible(kPageEncode, false);
  PageControl1->setTabVisible(kPageDecode, false);
  PageControl1->setTabVisible(kPageBrowse, false);
  return page;
}

void TForm_Main::LeaveProcessingMode(int page) {
  PageControl1->setTabVisible(kPageEncode, true);
  PageControl1->setTabVisible(kPageDecode, true);
  PageControl1->setTabVisible(kPageBrowse, true);
  PageControl1->setCurrentIndex(page);
  PageControl1->setTabVisible(kPageProcessing, false);
  escape_->setEnabled(false);
  command_running_ = false;
}

void TForm_Main::Button_EncodeClick() {
  if (command_running_) return;
  const TEncodeSettings settings = ReadEncodeSettings();
  // A check that fails has said why in a message box.
  if (CheckEncodeInputs(settings) != TEncodeCheck::kOk) return;
  std::optional<std::string> failure;
  TEncodeResult result;
  bool cancelled = false;
  bool late_cancel = false;
  {
    TProcessingMode mode(*this);
    // Paint the progress page before the work takes the thread.
    QCoreApplication::processEvents();
    try {
      result = RunEncode(settings);
    } catch (const CancelledError&) {
      cancelled = true;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "エンコード中に不明なエラーが発生しました．";
    }
    late_cancel = SeeLateCancel(!cancelled && !failure);
  }
  if (failure) ShowMessage(kErrorCaption, *failure, TMessageOwner::kMainWindow);
  // A window closing after a cancel asked for by the close says nothing more.
  if (!close_pending_) {
    if (cancelled) Notify(CancelledEncodeNotice());
    // An unreadable input has been reported by the encode itself.
    if (!failure && !cancelled && result.Completed) {
      TNotice notice = EncodeNotice(result, settings.Save.Zip);
      if (late_cancel) AddLateCancel(notice);
      Notify(notice);
    }
  }
  CloseIfPending();
}

void TForm_Main::Button_DecodeClick() { RunDecodeCommand(ReadDecodeSettings()); }

void TForm_Main::SaveBrowsedPictures(const std::vector<int32_t>& pictures) {
  const TSetReader* set = Panel_Browse->Set();
  if (command_running_ || set == nullptr || pictures.empty()) return;
  TDecodeSettings settings = ReadDecodeSettings();
  settings.DefinitionPath = SetDefinitionPath(set->Path());
  if (settings.OutputFolder.empty()) {
    Button_DecodeToClick();
    settings.OutputFolder = Utf8(Edit_DecodeTo->text());
    if (settings.OutputFolder.empty()) return;
  }
  settings.OnlyPictures = pictures;
  RunDecodeCommand(settings);
}

void TForm_Main::RunDecodeCommand(const TDecodeSettings& settings) {
  if (command_running_) return;
  // A check that fails has said why in a message box.
  if (CheckDecodeInputs(settings.DefinitionPath, settings.OutputFolder) != TDecodeCheck::kOk) {
    return;
  }
  std::optional<std::string> failure;
  TDecodeResult result;
  bool late_cancel = false;
  {
    TProcessingMode mode(*this);
    // The progress page is shown at once, as for an encode.
    QCoreApplication::processEvents();
    try {
      result = RunDecode(settings);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "デコード中に不明なエラーが発生しました．";
    }
    late_cancel = SeeLateCancel(!failure && !result.Cancelled);
  }
  // Shown after the processing page has closed, over the window as the user
  // left it, the same as an encode's failure.
  if (failure) ShowMessage(kErrorCaption, *failure, TMessageOwner::kMainWindow);
  const bool skipped =
      result.SkippedOps > 0 || result.SkippedPictures > 0 || result.UnwrittenPictures > 0;
  if (skipped) ShowMessage("デコード結果", SkipReport(result), TMessageOwner::kMainWindow);
  if (!failure && !close_pending_) {
    if (result.Cancelled) {
      Notify(CancelledDecodeNotice(result));
    } else if (result.Stopped) {
      Notify(StoppedDecodeNotice(result));
    } else if (!skipped) {
      TNotice notice = DecodeNotice(result);
      if (late_cancel) AddLateCancel(notice);
      Notify(notice);
    }
  }
  CloseIfPending();
}

void TForm_Main::LB_InputDropFiles(QObject*, const QStringList& names) {
  std::vector<std::string> paths;
  for (const QString& name : names) paths.push_back(Utf8(name));
  // What vorel encode takes from the same paths: with the sub-folders, a
  // picture keeps its path beneath the dropped folder as its recorded name.
  const TPictureInputs found = CollectPictureInputs(paths, CB_InputExtDir->isChecked());
  AddInputs(LB_Input, found.Pictures, found.TreeNames);
  FitScrollWidth(LB_Input, 10);
  ShowFileCount();
}

void TForm_Main::OpenFiles(const QStringList& paths) {
  QStringList inputs;
  QString definition;
  for (const QString& path : paths) {
    // The decode's own test of its file's name, ".vrldef" or an archive's.
    const std::string name = Utf8(path);
    if (!DirectoryExists(name) && (name.ends_with(".vrldef") || IsArchivePath(name))) {
      definition = path;
    } else {
      inputs.append(path);
    }
  }
  if (!inputs.isEmpty()) LB_InputDropFiles(LB_Input, inputs);
  if (!definition.isEmpty()) {
    Edit_VRLDef->setText(definition);
    PageControl1->setCurrentIndex(kPageDecode);
  }
}

void TForm_Main::BrowseFile(const QString& path) {
  PageControl1->setCurrentIndex(kPageBrowse);
  Panel_Browse->StartOpen(path);
}

namespace {

// "*.bmp *.png ...": every extension of the table of picture types, in its
// order.
QString PicturePatterns() {
  QStringList patterns;
  for (const TPictureType& type : PictureTypes()) {
    for (const std::string_view ext : type.Extensions) {
      patterns << QStringLiteral("*") +
                      QString::fromUtf8(ext.data(), static_cast<qsizetype>(ext.size()));
    }
  }
  return patterns.join(QLatin1Char(' '));
}

// The input dialogs: the toolkit's own, as for the other dialogs of the window.
QStringList AskForInputs(QWidget* parent, bool folder) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (folder) {
    dialog.setWindowTitle(QStringLiteral("フォルダを追加"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    dialog.setWindowTitle(QStringLiteral("ファイルを追加"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters({QStringLiteral("画像ファイル (%1)").arg(PicturePatterns()),
                           QStringLiteral("全てのファイル (*)")});
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

}  // namespace

void TForm_Main::Action_AddFilesExecute() {
  if (command_running_) return;
  const QStringList names = AskForInputs(this, false);
  if (!names.isEmpty()) LB_InputDropFiles(LB_Input, names);
}

void TForm_Main::Action_AddFolderExecute() {
  if (command_running_) return;
  const QStringList names = AskForInputs(this, true);
  if (!names.isEmpty()) LB_InputDropFiles(LB_Input, names);
}

void TForm_Main::Button_CancelClick() {
  if (!command_running_) return;
  RequestCancel();
  // Once asked, the work stops at its next picture, band of pairs or part,
  // which may be seconds away: the button and the label say so at once.
  Button_Cancel->setEnabled(false);
  Button_Cancel->repaint();
  progress_display_->Hold(QStringLiteral("中止しています…（処理中の画像が終わり次第停止します）"));
}

bool TForm_Main::SeeLateCancel(bool completed) {
  // A key or a click given while the work was finishing waits among the
  // events; handled here, in processing mode still, a 中止 or an Esc
  // that came too late is seen and told rather than lost.
  QCoreApplication::processEvents();
  return completed && CancelRequested();
}

void TForm_Main::Notify(const TNotice& notice) {
  if (NoticeHook) NoticeHook(notice);
}

void TForm_Main::Button_InputUpClick() { MoveSelection(LB_Input, 1); }

void TForm_Main::Button_InputDownClick() { MoveSelection(LB_Input, 0); }

void TForm_Main::Button_InputDelClick() {
  DeleteSelection(LB_Input);
  FitScrollWidth(LB_Input, 10);
  ShowFileCount();
}

void TForm_Main::Button_InputClClick() {
  LB_Input->clear();
  FitScrollWidth(LB_Input, 10);
  ShowFileCount();
}

void TForm_Main::ShowFileCount() {
  Label_NumFile->setText(QString::number(LB_Input->count()) + QStringLiteral("枚"));
  Label_NumFile->adjustSize();
}

void TForm_Main::closeEvent(QCloseEvent* event) {
  if (command_running_) {
    event->ignore();
    if (close_pending_) return;  // already cancelling
    bool cancel = false;
    if (ending_) {
      cancel = true;
    } else if (ConfirmCancelHook) {
      cancel = ConfirmCancelHook();
    } else {
      TMessageBox box(QMessageBox::Question, QStringLiteral("Vorel Manager"),
                      QStringLiteral("処理中です．処理を中止して終了しますか？"),
                      QMessageBox::Yes | QMessageBox::No, this);
      box.button(QMessageBox::Yes)->setText(QStringLiteral("中止して終了"));
      box.button(QMessageBox::No)->setText(QStringLiteral("続ける"));
      box.setDefaultButton(QMessageBox::No);
      // An end asked for while the question is open closes it as No.
      cancel = box.exec() == QMessageBox::Yes || ending_;
    }
    if (!cancel) return;
    if (command_running_) {
      close_pending_ = true;
      Button_CancelClick();
      return;
    }
    // The command ended while the question was open: a close is a close.
    event->accept();
  }
  QWidget::closeEvent(event);
}

void TForm_Main::CloseWithoutAsking() {
  ending_ = true;
  // Each dialog's loop returns once control comes back to it; the window's
  // close then runs on whichever loop is left.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible()) {
      dialog->reject();
    }
  }
  close();
}

void TForm_Main::CloseIfPending() {
  if (!close_pending_) return;
  close_pending_ = false;
  close();
}

}  // namespace vorel
