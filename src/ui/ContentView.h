// The main window: the sidebar of runs on the left, the selected run on the
// right, and a toolbar with the folder to scan and Scan/Stop.
//
// Everything shown comes from the AppModel and every action calls one of its
// operations; the window keeps no state of its own beyond the run view of
// the selected run. The sidebar's selection is bound both ways to the
// model's selection. While idle, Return starts a scan (unless the table
// takes it to reveal selected rows); while scanning, Return does nothing
// here, since Stop has no shortcut. Main thread only.
#pragma once

#include <QMainWindow>

#include <optional>

#include "records/Uuid.h"

class QAction;
class QLabel;
class QListView;
class QShortcut;
class QStackedWidget;

namespace vellum {

class AppModel;
class RunListModel;
class RunView;

class ContentView : public QMainWindow {
  Q_OBJECT

 public:
  // Installs a folder picker on `model` that runs the desktop's folder dialog
  // over this window; the destructor removes it again.
  explicit ContentView(AppModel& model, QWidget* parent = nullptr);
  ~ContentView() override;

  // The run view of the selected run, or null while the placeholder shows.
  [[nodiscard]] RunView* runView() const { return runView_; }
  [[nodiscard]] QListView* sidebar() const { return sidebar_; }
  [[nodiscard]] RunListModel* runList() const { return runList_; }
  [[nodiscard]] QLabel* placeholder() const { return placeholder_; }
  [[nodiscard]] QAction* folderAction() const { return folderAction_; }
  [[nodiscard]] QAction* scanAction() const { return scanAction_; }

  // The context menu of the sidebar row `row`; the caller owns it.
  [[nodiscard]] QMenu* makeRowMenu(int row);

  static constexpr int kMinimumContentWidth = 900;
  static constexpr int kMinimumContentHeight = 560;
  static constexpr int kSidebarMinimumWidth = 180;
  static constexpr int kSidebarStartWidth = 220;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildToolbar();
  void buildSidebar();
  void showSelectedRun();
  void selectModelSelectionInSidebar();
  void takeSidebarSelection();
  void refreshActions();
  void scanOrStop();
  void startFromKeyboard();

  AppModel& model_;
  RunListModel* runList_ = nullptr;
  QListView* sidebar_ = nullptr;
  QStackedWidget* detail_ = nullptr;
  QLabel* placeholder_ = nullptr;
  RunView* runView_ = nullptr;
  QAction* folderAction_ = nullptr;
  QAction* scanAction_ = nullptr;
  QShortcut* returnKey_ = nullptr;
  QShortcut* enterKey_ = nullptr;
  // Set while the window moves the sidebar's highlight to the model's
  // selection, so that the move is not written back.
  bool followingModel_ = false;
};

}  // namespace vellum
