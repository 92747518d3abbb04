// SPDX-License-Identifier: MIT
// The main window: the sidebar of runs on the left, the selected run on the
// right, and a toolbar with the folder to scan and Scan/Stop.
//
// Everything shown comes from the AppModel and every action calls one of its
// operations; the window keeps no state of its own beyond the run view of
// the selected run. The sidebar's selection is bound both ways to the
// model's selection. While idle, Return starts a scan from the toolbar,
// the sidebar and the empty state only; elsewhere a focused control takes
// the key (a button is pressed, the table reveals its selected rows, the
// chooser opens) or nothing happens; while scanning, Return does nothing. Every action has a keyboard
// shortcut, shown in the menus and tooltips. Main thread only.
//
// ContentViewLayout.cpp lays the window out and keeps its session,
// ContentViewMenus.cpp makes the actions and the menus and toolbar that show
// them, and ContentView.cpp is what the window does.
#pragma once

#include <QMainWindow>

#include <optional>

#include "records/Uuid.h"
#include "ui/run/PreviewView.h"

class QAction;
class QLabel;
class QListView;
class QSettings;
class QSplitter;
class QKeyEvent;
class QMenu;
class QStackedWidget;

namespace vellum {

class AppModel;
class CertificatesWindow;
class RunListModel;
class RunView;
class TransientNotice;

class ContentView : public QMainWindow {
  Q_OBJECT

 public:
  // Installs a folder picker on `model` that runs the desktop's folder dialog
  // over this window; the destructor removes it again.
  // `loader` reads the preview's excerpts; none: Snippet::load.
  explicit ContentView(AppModel& model, QWidget* parent = nullptr, SnippetLoader loader = {});
  ~ContentView() override;

  // The run view of the selected run, or null while the placeholder shows.
  [[nodiscard]] RunView* runView() const { return runView_; }
  [[nodiscard]] QListView* sidebar() const { return sidebar_; }
  [[nodiscard]] RunListModel* runList() const { return runList_; }
  [[nodiscard]] QLabel* placeholder() const { return placeholder_; }
  [[nodiscard]] QAction* folderAction() const { return folderAction_; }
  // The toolbar's Scan/Stop button.
  [[nodiscard]] QAction* scanAction() const { return scanAction_; }
  // The toolbar's "Look inside archives" toggle, bound to the model's flag.
  [[nodiscard]] QAction* archivesAction() const { return archivesAction_; }
  // The menu's entries, each with its shortcut.
  [[nodiscard]] QAction* startAction() const { return startAction_; }
  [[nodiscard]] QAction* stopAction() const { return stopAction_; }
  [[nodiscard]] QAction* deleteAction() const { return deleteAction_; }
  [[nodiscard]] QAction* exportCsvAction() const { return exportCsvAction_; }
  [[nodiscard]] QAction* exportJsonAction() const { return exportJsonAction_; }
  [[nodiscard]] QAction* quitAction() const { return quitAction_; }
  [[nodiscard]] QAction* aboutAction() const { return aboutAction_; }
  [[nodiscard]] QAction* certificatesAction() const { return certificatesAction_; }
  // The Certificates window, made the first time it is shown; null before.
  [[nodiscard]] CertificatesWindow* certificatesWindow() const { return certificatesWindow_; }
  // Shows the Certificates window in front, making it when needed.
  void showCertificates();
  // The application menu behind the toolbar's menu button.
  [[nodiscard]] QMenu* applicationMenu() const { return applicationMenu_; }
  // The notice over the window's bottom: Undo after a deletion, where an
  // export went.
  [[nodiscard]] TransientNotice* notice() const { return notice_; }

  // What the last session left, read back: window geometry, splitter
  // positions, whether the run view shows the "Package" column, the folder
  // to scan when it still exists, and whether scans look inside archives.
  // Missing or broken entries leave the defaults.
  void restoreSession(const QSettings& settings);
  // Writes what restoreSession reads.
  void saveSession(QSettings& settings) const;

  // Fits the window and its minimum size to the available area of its
  // screen (ScreenFit.h); done for a fresh window and for every restored
  // geometry.
  void fitToScreen();
  // The title bar's height assumed while the window manager has not told it.
  static constexpr int kAssumedTitleBarHeight = 40;  // pixels

  // The context menu of the sidebar row `row`; the caller owns it.
  [[nodiscard]] QMenu* makeRowMenu(int row);

  static constexpr int kMinimumContentWidth = 900;
  static constexpr int kMinimumContentHeight = 560;
  static constexpr int kSidebarMinimumWidth = 180;
  static constexpr int kSidebarStartWidth = 220;
  // The folder button shows at most this much of the path, shortened in
  // the middle, so that no path can widen the window.
  static constexpr int kFolderTextWidth = 320;  // pixels

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The actions, the application menu and the toolbar (ContentViewMenus.cpp).
  void buildMenus();
  void makeToolbarActions();
  void makeMenuActions();
  void buildApplicationMenu();
  void buildToolbar();
  // The sidebar beside the detail column (ContentViewLayout.cpp).
  void buildLayout();
  void buildSidebar();
  void connectSidebar();
  void showSelectedRun();
  void selectModelSelectionInSidebar();
  void takeSidebarSelection();
  void refreshActions();
  void scanOrStop();
  void startFromKeyboard();
  // Whether Return with `focused` holding the focus starts a scan.
  [[nodiscard]] bool returnStartsScan(const QWidget* focused) const;
  void deleteSelectedRun();
  // Deletes the run `id` and offers Undo for a few seconds.
  void deleteRun(const Uuid& id);
  // Asks where to write the selected run as CSV (findings) or JSON (the
  // run file's form) and writes it; a failure is shown in a message box.
  void exportSelectedRun(bool json);

  AppModel& model_;
  SnippetLoader loader_;
  RunListModel* runList_ = nullptr;
  QListView* sidebar_ = nullptr;
  QStackedWidget* detail_ = nullptr;
  QSplitter* split_ = nullptr;
  // The table/preview split of the last run view, given to the next one.
  QByteArray runSplitState_;
  int previewHeight_ = 0;  // the height the next run view opens its preview at; 0: its own
  // Whether the last run view showed its "Package" column, likewise.
  bool showsPackageColumn_ = false;
  QLabel* placeholder_ = nullptr;
  RunView* runView_ = nullptr;
  QAction* folderAction_ = nullptr;
  QAction* scanAction_ = nullptr;
  QAction* archivesAction_ = nullptr;
  QAction* startAction_ = nullptr;
  QAction* stopAction_ = nullptr;
  QAction* deleteAction_ = nullptr;
  QAction* exportCsvAction_ = nullptr;
  QAction* exportJsonAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  QAction* aboutAction_ = nullptr;
  QAction* certificatesAction_ = nullptr;
  CertificatesWindow* certificatesWindow_ = nullptr;
  QMenu* applicationMenu_ = nullptr;
  TransientNotice* notice_ = nullptr;
  // Set while the window moves the sidebar's highlight to the model's
  // selection, so that the move is not written back.
  bool followingModel_ = false;
  // Whether the folder to scan was missing at the last look.
  bool rootMissing_ = false;
};

}  // namespace vellum
