// TForm_Main (fmMain): the main window, the whole user interface. Its
// controls are public members under the names they carry as objects; the
// handlers are public so that the window's own signals and tests reach them
// alike. All work runs on the window's thread inside the two commands'
// click handlers.
#ifndef VOREL_APP_FORM_MAIN_H_
#define VOREL_APP_FORM_MAIN_H_

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/success_notice.h"
#include "commands/decode_command.h"
#include "commands/encode_command.h"

class QCheckBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QAction;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QShortcut;
class QSlider;
class QTabWidget;

namespace vorel {

class TBrowsePage;
class TListBoxEx;
class TProgressDisplay;
class TRadioGroup;
class TUpDown;
class TplBrowseFolder;

// Page indexes of PageControl1.
enum : int {
  kPageEncode = 0,
  kPageDecode = 1,
  kPageProcessing = 2,
  kPageBrowse = 3,
  kPageAbout = 4
};

// The filter of OpenDialog_VRLDef, pairs of description and patterns. The
// first pattern "*vorel" has no dot: it takes .vorel and .zip.vorel alike,
// and any other name that ends in "vorel".
inline constexpr char kVrlDefFilter[] =
    "全ての対応ファイル|*.vrldef;*vorel;*.zip|Vorel 定義ファイル (*.vrldef)|*.vrldef|"
    "Zipped Vorel ファイル (*.zip.vorel)|*.zip.vorel|Vorel ファイル (*.vorel)|*.vorel|"
    "Zip ファイル (*.zip)|*.zip";

class TForm_Main : public QWidget {
  Q_OBJECT

 public:
  // Builds every control in its default state and runs FormCreate, which
  // makes the window the progress target. The message and beep hooks are
  // left to the caller (InstallDialogHooks), so tests can record instead.
  explicit TForm_Main(QWidget* parent = nullptr);
  ~TForm_Main() override;

  // Handlers.
  void FormCreate();
  void CB_CutClick(QObject* sender);
  void TB_CutLineChange(QObject* sender);
  void CB_OptionVisibleClick(QObject* sender);
  void CB_DecOptionVisibleClick(QObject* sender);
  void Button_SaveToClick();
  void Button_DecodeToClick();
  void Button_VRLDefClick();
  void Button_EncodeClick();
  void Button_DecodeClick();
  void LB_InputDropFiles(QObject* sender, const QStringList& names);
  // The files the program was started with (vorel-manager FILE...): a
  // definition or an archive goes into the decode page's field, which is
  // then shown (the last one wins); pictures and folders are added to the
  // input list as a drop adds them.
  void OpenFiles(const QStringList& paths);
  // vorel-manager --browse SET: the browse page, with SET open there.
  void BrowseFile(const QString& path);
  // The pictures chosen on the browse page (positions in ObjPics) saved
  // into the decode page's folder (asked for when it is empty) with its
  // output type and duplicate policy: a decode in every other respect.
  void SaveBrowsedPictures(const std::vector<int32_t>& pictures);
  void Button_InputUpClick();
  void Button_InputDownClick();
  void Button_InputDelClick();
  void Button_InputClClick();
  // The input list's context menu: pictures or a folder chosen in a dialog
  // are added as a drop adds them.
  void Action_AddFilesExecute();
  void Action_AddFolderExecute();
  // Asks the running command to stop at its next unit of work (common/cancel.h).
  void Button_CancelClick();
  // The end the system asks for (a signal): every open dialog is closed as
  // by its close button and the window closes as by its own, a running
  // command being cancelled as the close question's 中止して終了 does.
  void CloseWithoutAsking();

  // Processing mode: only the progress and About tabs stay in the tab row and
  // the progress page is shown. Enter returns the page that was active;
  // Leave makes it active again and brings the normal tab row back.
  int EnterProcessingMode();
  void LeaveProcessingMode(int page);
  // True from entering processing mode until leaving it.
  bool CommandRunning() const { return command_running_; }

  // Where the window's fixed size is larger than room (a small screen, a
  // large scale factor), its pages move into a scroll area as large as room
  // allows and the window takes that size, so that every control can still
  // be reached; where it fits, nothing changes. An empty room is ignored.
  void FitInto(const QSize& room);
  // The scroll area FitInto made; nullptr while the window fits.
  QScrollArea* ScrollBox() const { return scroll_box_; }

  // The commands' reading of the controls.
  TEncodeSettings ReadEncodeSettings() const;
  TDecodeSettings ReadDecodeSettings() const;

  QTabWidget* PageControl1;
  QWidget* TabSheet_Encode;
  QWidget* TabSheet_Decode;
  QWidget* TabSheet_Processing;
  QWidget* TabSheet_Browse;
  QWidget* TabSheet1;

  // Encode page.
  QFrame* Panel_Encode;
  QLabel* Label13;
  QLabel* Label_NumFile;
  TListBoxEx* LB_Input;
  QPushButton* Button_InputUp;
  QPushButton* Button_InputDown;
  QPushButton* Button_InputDel;
  QPushButton* Button_InputCl;
  QCheckBox* CB_InputExtDir;
  QLabel* Label1;
  QLineEdit* Edit_SaveTo;
  QPushButton* Button_SaveTo;
  QPushButton* Button_Encode;
  QCheckBox* CB_OptionVisible;
  QFrame* Panel_Option;
  TRadioGroup* RG_SimFunc;
  QLabel* Label2;
  QLineEdit* Edit_AllowDist;
  TUpDown* UpDown_AllowDist;
  QGroupBox* GB_Cut;
  QCheckBox* CB_Cut;
  QLabel* Label3;
  QLabel* Label_CutLine;
  QSlider* TB_CutLine;
  QLabel* Label4;
  QLabel* Label5;
  TRadioGroup* RG_PicType;
  QCheckBox* CB_Zip;
  QCheckBox* CB_SharedParts;

  // Decode page.
  QFrame* Panel_Decode;
  QLabel* Label6;
  QLineEdit* Edit_VRLDef;
  QPushButton* Button_VRLDef;
  QLabel* Label7;
  QLineEdit* Edit_DecodeTo;
  QPushButton* Button_DecodeTo;
  QPushButton* Button_Decode;
  QCheckBox* CB_DecOptionVisible;
  QFrame* Panel_DecOption;
  TRadioGroup* RG_DecPicType;
  TRadioGroup* RG_DupFName;

  // Progress page.
  QLabel* Label8;
  QLabel* Label_Process;
  QProgressBar* ProgressBar_Process;  // the same value as Label_Process, 0 .. 1000
  QPushButton* Button_Cancel;         // 中止, also Esc

  // Browse page.
  TBrowsePage* Panel_Browse;

  // About page.
  QLabel* Label10;
  QLabel* Label11;

  // The input list's context menu, with its shortcuts.
  QAction* Action_AddFiles;   // ファイルを追加… (Ctrl+O)
  QAction* Action_AddFolder;  // フォルダを追加… (Ctrl+Shift+O)
  QAction* Action_Delete;     // 削除 (Delete, while the list has the focus)

  // What a finished command shows: the notice box in the program; nothing
  // until one is set, so tests may record instead.
  std::function<void(const TNotice&)> NoticeHook;
  // Asked when the window is closed during a command: true cancels it and
  // closes the window once it has stopped. Unset, the default asks in a box.
  std::function<bool()> ConfirmCancelHook;

  // Components.
  TplBrowseFolder* plBrowseFolder1;
  TplBrowseFolder* plBrowseFolder_DecodeTo;
  QFileDialog* OpenDialog_VRLDef;

 protected:
  // A close asked for while a command runs asks whether to cancel it; if so,
  // the command is cancelled and the window closes once it has stopped (the
  // command is using the window until then), else the work goes on.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildEncodePage();
  void BuildDecodePage();
  void BuildProcessingPage();
  void BuildBrowsePage();
  // The decode command with settings, as 実行 runs it: checks, processing
  // mode, messages, notices and cancel.
  void RunDecodeCommand(const TDecodeSettings& settings);
  void BuildAboutPage();
  void SetTabOrder();
  void ConnectHandlers();
  void ShowFileCount();
  void CloseIfPending();
  void BuildInputMenu();
  void Notify(const TNotice& notice);
  // At the end of a command's work: handles the events given meanwhile and
  // returns whether a cancel was asked for a run that completed anyway.
  bool SeeLateCancel(bool completed);

  std::unique_ptr<TProgressDisplay> progress_display_;
  bool command_running_ = false;
  bool close_pending_ = false;
  bool ending_ = false;          // closing without asking
  QShortcut* escape_ = nullptr;  // Esc: cancels while a command runs
  QScrollArea* scroll_box_ = nullptr;
};

}  // namespace vorel

#endif  // VOREL_APP_FORM_MAIN_H_
