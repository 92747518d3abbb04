// SPDX-License-Identifier: MIT
#include "ui/window/ContentView.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QTextEdit>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScreen>
#include <QPushButton>
#include <QTreeWidget>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "ui/UiFixtures.h"
#include "history/History.h"
#include "model/AppModel.h"
#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"
#include "ui/run/CertificateBar.h"
#include "ui/run/CertificateButton.h"
#include "ui/ElidedLabel.h"
#include "model/HistoryWatcher.h"
#include "ui/run/HitFilterModel.h"
#include "ui/run/HitTableModel.h"
#include "ui/run/PreviewView.h"
#include "ui/window/RunListModel.h"
#include "ui/window/RunCompareDialog.h"
#include "ui/run/RunView.h"
#include "ui/TransientNotice.h"

namespace vellum {
namespace {

// Drives a ContentView over an AppModel through its actions, keys and mouse, then checks that the
// model and the widgets agree. Runs that should be there from the start are saved to the fixture's
// home before the AppModel is built. Starting a scan returns while it is still running, so the
// tests check the running state first and use waitFor before they read results. Each test declares
// the model before the window, so the window that was given the model is destroyed first. A launch
// after an earlier one is played by a new model and window over the same home or settings.
std::string summaryOf(const ContentView& window, int row) {
  return window.runList()->data(window.runList()->index(row), RunListModel::kSummaryRole).toString().toStdString();
}

// Reads the row from the sidebar's selection model and not from AppModel::selection, so that tests
// can compare the two. Without a selected row there is no front() to read, and the result is
// nullopt.
std::optional<Uuid> highlightedRun(const ContentView& window) {
  const QModelIndexList rows = window.sidebar()->selectionModel()->selectedRows();
  return rows.isEmpty() ? std::nullopt : window.runList()->idAt(rows.front().row());
}

// Builds the row's menu anew on each call, so the answer reflects the state at that moment. It
// also checks that Delete comes first, which other tests rely on when they trigger
// actions().front().
bool deleteEnabled(ContentView& window, int row) {
  std::unique_ptr<QMenu> menu(window.makeRowMenu(row));
  EXPECT_EQ(menu->actions().size(), 2);  // Delete, then Compare with the Previous Run
  EXPECT_EQ(menu->actions().front()->text().toStdString(), "Delete");
  return menu->actions().front()->isEnabled();
}

// GoogleTest constructs this anew for each test, and before the test body runs, so home and tree
// exist by the time a body builds its AppModel.
struct ContentViewTest : ::testing::Test {
  testing::DataHome home;
  testing::TempTree tree;  // what the tests scan: one file with a finding

  ContentViewTest() {
    Bytes bytes = testing::filler(100);
    // One planted fragment in 100 bytes of filler gives a scan of this tree exactly one hit, which
    // the row summaries below show as "1 found".
    testing::plant(bytes, 10, testing::derFragment(2));
    tree.file("cert.bin", ByteView(bytes));
  }
};

TEST_F(ContentViewTest, WithoutRunsTheDetailAsksForAScan) {
  AppModel model;
  ContentView window(model);
  // The tester stays attached to the list model and checks its signals and indexes on every later
  // change. Warning mode logs a broken rule; the Qt Test mode would report it through Qt Test,
  // whose results GoogleTest does not collect.
  QAbstractItemModelTester tester(window.runList(), QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_EQ(window.windowTitle().toStdString(), "Vellum");
  EXPECT_EQ(window.runList()->rowCount(), 0);
  EXPECT_EQ(window.runView(), nullptr);
  EXPECT_EQ(window.placeholder()->text().toStdString(), "Press Scan to search for the certificates.");
  // The minimum gives way only where the screen is smaller (offscreen: 800 wide).
  const QSize screen = window.screen()->availableGeometry().size();
  // With the 800 wide offscreen screen this expects 800, with one 1920 wide it expects 900. Only
  // the width gives way; the height stays 560.
  EXPECT_EQ(window.centralWidget()->minimumSize(), QSize(std::min(900, screen.width()), 560));
  EXPECT_EQ(window.folderAction()->text().toStdString(), "/");
  EXPECT_NE(window.folderAction()->toolTip().indexOf(QStringLiteral("Folder to scan: / (Ctrl+O)")), -1);
  EXPECT_EQ(window.scanAction()->text().toStdString(), "Scan");
}

TEST_F(ContentViewTest, TheNewestRunIsSelectedAndShownAtStart) {
  const vellum::Run nine = testing::sampleRun("/nine", 9);
  const vellum::Run eleven = testing::sampleRun("/eleven", 11);
  const vellum::Run ten = testing::sampleRun("/ten", 10);
  // Saved in the order 9, 11, 10, which is neither oldest nor newest first, so the list passes
  // only if it sorts. The rows must then be eleven, ten, nine.
  for (const vellum::Run& run : {nine, eleven, ten}) home.save(run);
  AppModel model;
  ContentView window(model);
  QAbstractItemModelTester tester(window.runList(), QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_EQ(window.runList()->rowCount(), 3);
  EXPECT_EQ(window.runList()->idAt(0), eleven.id);
  EXPECT_EQ(highlightedRun(window), eleven.id);
  ASSERT_NE(window.runView(), nullptr);
  EXPECT_EQ(window.runView()->runId(), eleven.id);
  EXPECT_EQ(summaryOf(window, 2), "/nine \u00B7 4 found");

  // Clicking another row selects its run and shows a fresh run view.
  window.runView()->toggleFilter(testing::kAaa);
  // Selecting through the selection model takes the same path as a click on the row: the view's
  // selection changes first and the model has to follow. ClearAndSelect is needed so that row 0
  // does not stay selected beside row 1.
  window.sidebar()->selectionModel()->select(window.runList()->index(1), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(model.selection(), ten.id);
  ASSERT_NE(window.runView(), nullptr);
  EXPECT_EQ(window.runView()->runId(), ten.id);
  // The filter toggled on the view of run eleven must not carry over to run ten.
  EXPECT_EQ(window.runView()->filter(), std::nullopt);
}

TEST_F(ContentViewTest, ScanningSwapsTheButtonsAndTheRowSummary) {
  // This idle run gives the list a second row, so Delete can be seen enabled for it while it is
  // disabled for the run being scanned.
  home.save(testing::sampleRun("/older"));
  AppModel model;
  model.setRoot(tree.root().string());
  ContentView window(model);
  QAbstractItemModelTester tester(window.runList(), QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_EQ(window.folderAction()->text().toStdString(), tree.root().string());

  // Everything from here to the waitFor describes the running state. The new run is already in the
  // list then: it takes row 0, is selected, and pushes the stored run down to row 1.
  window.scanAction()->trigger();
  ASSERT_TRUE(model.isScanning());
  EXPECT_EQ(window.scanAction()->text().toStdString(), "Stop");
  EXPECT_FALSE(window.folderAction()->isEnabled());
  ASSERT_EQ(window.runList()->rowCount(), 2);
  EXPECT_EQ(highlightedRun(window), model.scanning());
  EXPECT_EQ(summaryOf(window, 0), tree.root().string() + " \u00B7 scanning");
  EXPECT_FALSE(deleteEnabled(window, 0));
  EXPECT_TRUE(deleteEnabled(window, 1));

  // The Delete key on the running run does nothing.
  QTest::keyClick(window.sidebar(), Qt::Key_Delete);
  // The running run is the highlighted one, so the key was aimed at it. Both runs must still be
  // there.
  EXPECT_EQ(model.runs().size(), 2u);

  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  EXPECT_EQ(window.scanAction()->text().toStdString(), "Scan");
  EXPECT_TRUE(window.folderAction()->isEnabled());
  EXPECT_EQ(summaryOf(window, 0), tree.root().string() + " \u00B7 1 found");
  EXPECT_TRUE(deleteEnabled(window, 0));
}

TEST_F(ContentViewTest, StopEndsTheScanAsStopped) {
  AppModel model;
  model.setRoot(tree.root().string());
  ContentView window(model);
  window.scanAction()->trigger();
  // The one action starts a scan when idle and stops it when scanning, so triggering it twice is
  // start and stop. The stopped run stays in the list and carries the flag.
  window.scanAction()->trigger();  // now "Stop"
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  EXPECT_TRUE(model.runs().front().stopped);
}

// Two stored runs, the newer one selected at start.
struct ContentViewWithTwoRunsTest : ContentViewTest {
  // The two runs are declared below, but members are initialised before the constructor body runs,
  // so both are complete when they are saved. home belongs to the base and is built before either.
  ContentViewWithTwoRunsTest() {
    home.save(older);
    home.save(newer);
  }

  const vellum::Run older = testing::sampleRun("/older", 9);
  const vellum::Run newer = testing::sampleRun("/newer", 10);
};

TEST_F(ContentViewWithTwoRunsTest, DeleteKeyDeletesTheSelectedRunAndNothingWithoutSelection) {
  AppModel model;
  ContentView window(model);
  QAbstractItemModelTester tester(window.runList(), QAbstractItemModelTester::FailureReportingMode::Warning);

  // The key goes straight to the sidebar, so the window need not be shown. The newer run is
  // selected at start and is therefore the one deleted.
  QTest::keyClick(window.sidebar(), Qt::Key_Delete);
  ASSERT_EQ(model.runs().size(), 1u);
  EXPECT_EQ(model.runs().front().id, older.id);
  EXPECT_EQ(model.selection(), older.id);  // the newest remaining run
  EXPECT_EQ(highlightedRun(window), older.id);
  ASSERT_NE(window.runView(), nullptr);
  EXPECT_EQ(window.runView()->runId(), older.id);

  // One run is left but none is selected. That way the second Delete has something it could
  // wrongly remove, and the count of 1 shows that it did not fall back to the first row.
  model.setSelection(std::nullopt);
  EXPECT_EQ(window.runView(), nullptr);
  EXPECT_EQ(highlightedRun(window), std::nullopt);
  QTest::keyClick(window.sidebar(), Qt::Key_Delete);
  EXPECT_EQ(model.runs().size(), 1u);
}

// A run is compared with the previous run of its folder; the first run of
// a folder has none to compare with.
TEST_F(ContentViewTest, RowMenuComparesARunWithThePreviousRunOfItsFolder) {
  const vellum::Run first = testing::sampleRun("/srv", 8);
  vellum::Run second = testing::sampleRun("/srv", 9);
  // The later run is the earlier one less its last hit, so the comparison has exactly one change
  // to show.
  second.hits.pop_back();
  home.save(first);
  home.save(second);
  home.save(testing::sampleRun("/other", 10));
  AppModel model;
  ContentView window(model);
  // The menu owns its actions, so it is returned along with the flag: the action of row 1 must
  // still be alive when it is triggered further down. For the other rows the menu is deleted at
  // the end of the statement.
  const auto compareAction = [&window](int row) {
    std::unique_ptr<QMenu> menu(window.makeRowMenu(row));
    for (QAction* action : menu->actions()) {
      if (action->text() == QStringLiteral("Compare with the Previous Run")) return std::pair{action->isEnabled(), std::move(menu)};
    }
    ADD_FAILURE() << "no Compare action";
    return std::pair{false, std::move(menu)};
  };
  // The rows run from newest to oldest: /other at 10 is row 0, the second /srv run at 9 is row 1,
  // the first at 8 is row 2. Only row 1 has an earlier run of the same folder.
  EXPECT_FALSE(compareAction(0).first);  // /other: its only run
  EXPECT_FALSE(compareAction(2).first);  // the first run of /srv
  auto [enabled, menu] = compareAction(1);
  ASSERT_TRUE(enabled);
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("Compare with the Previous Run")) action->trigger();
  }
  // The trigger returns while the dialog is still there, and the dialog is a child of the window,
  // so it can be looked up by type.
  const auto dialogs = window.findChildren<RunCompareDialog*>();
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_EQ(dialogs.front()->changes()->topLevelItemCount(), 1);  // the file gone since
}

TEST_F(ContentViewWithTwoRunsTest, RowMenuDeletesTheClickedRunNotTheSelectedOne) {
  AppModel model;
  ContentView window(model);
  QAbstractItemModelTester tester(window.runList(), QAbstractItemModelTester::FailureReportingMode::Warning);
  // Row 1 is the older run while row 0 is selected. A menu that acted on the selection instead of
  // its own row would delete the newer run, and the checks below would fail.
  std::unique_ptr<QMenu> menu(window.makeRowMenu(1));
  menu->actions().front()->trigger();
  ASSERT_EQ(model.runs().size(), 1u);
  EXPECT_EQ(model.runs().front().id, newer.id);
  EXPECT_EQ(model.selection(), newer.id);
  EXPECT_EQ(highlightedRun(window), newer.id);
}

// Return starts a scan only from the toolbar, the sidebar and the empty
// state: from the excerpt or the table it would scan the toolbar's folder,
// which may be "/", without the user asking.
TEST_F(ContentViewTest, ReturnScansOnlyFromTheToolbarTheSidebarAndTheEmptyState) {
  home.save(testing::sampleRun(tree.root().string()));
  AppModel model;
  model.setRoot(tree.root().string());
  ContentView window(model);
  window.show();
  window.activateWindow();
  // Activation arrives as an event from the platform, and until the window is active setFocus
  // gives no widget the keyboard. The key checks below would mean little without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // In the table with a row selected, Return reveals it instead.
  testing::UrlRecorder recorder;
  QTableView* table = window.runView()->table();
  table->setFocus();
  table->selectRow(0);
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_FALSE(model.isScanning());
  // The reveal shows up as one URL in the recorder, which has to exist before the key is pressed.
  EXPECT_EQ(recorder.opened.size(), 1);
  // The excerpt of the selected file, and the table without a selection.
  ASSERT_NE(window.runView()->preview(), nullptr);
  QWidget* excerpt = window.runView()->preview()->excerpt();
  excerpt->setFocus();
  QTest::keyClick(excerpt, Qt::Key_Return);
  EXPECT_FALSE(model.isScanning()) << "Return in the excerpt";
  // Cleared only after the excerpt was checked, since the preview is there for the selected row.
  // With nothing selected the table has no row to reveal, and Return must still not fall through
  // to Scan.
  table->clearSelection();
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_FALSE(model.isScanning()) << "Return in the table";

  // From the sidebar Return scans; while scanning it does nothing.
  window.sidebar()->setFocus();
  QTest::keyClick(window.sidebar(), Qt::Key_Return);
  ASSERT_TRUE(model.isScanning());
  // Counted after the scan began, so the running run is included. Return on an action that has
  // turned into Stop would end the scan, and one that started another would add a run; the flag
  // and the count below rule out both.
  const std::size_t runs = model.runs().size();
  QTest::keyClick(window.sidebar(), Qt::Key_Return);
  EXPECT_TRUE(model.isScanning());
  EXPECT_FALSE(model.runs().front().stopped);
  EXPECT_EQ(model.runs().size(), runs);
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
}

// Shows the window and waits until it has keyboard focus.
void showActive(ContentView& window) {
  window.show();
  window.activateWindow();
  // ASSERT_TRUE leaves by a plain return, so this helper has to be void. A failure here ends the
  // helper and marks the test as failed, but the caller goes on.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST_F(ContentViewTest, ALongFolderPathNeitherWidensTheWindowNorHidesScan) {
  AppModel model;
  ContentView window(model);
  showActive(window);
  // The baseline is taken while the model still has its short starting folder. The long paths are
  // then held to exactly this width.
  const int shortPathWidth = window.minimumSizeHint().width();
  for (const int length : {160, 300}) {
    // The slash counts towards the length: for 160 it is followed by 159 letters.
    const std::string path = "/" + std::string(static_cast<std::size_t>(length - 1), 'x');
    model.setRoot(path);
    EXPECT_EQ(window.minimumSizeHint().width(), shortPathWidth) << length;
    // The button's text must be shortened to fit its fixed width, so the full path is looked for
    // in the tooltip.
    EXPECT_LE(window.fontMetrics().horizontalAdvance(window.folderAction()->text()), ContentView::kFolderTextWidth);
    EXPECT_NE(window.folderAction()->toolTip().indexOf(QString::fromStdString(path)), -1);
    auto* toolbar = window.findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    // A QToolBar without enough room moves buttons into its extension menu and hides their
    // widgets. The action would still be enabled then, so the button itself is checked for being
    // visible.
    QWidget* scanButton = toolbar->widgetForAction(window.scanAction());
    ASSERT_NE(scanButton, nullptr);
    EXPECT_TRUE(scanButton->isVisible()) << "Scan went behind the overflow at " << length;
  }
}

TEST_F(ContentViewTest, ReturnOnAFocusedControlActsOnThatControlNotScan) {
  home.save(testing::sampleRun(tree.root().string()));
  AppModel model;
  model.setRoot(tree.root().string());
  ContentView window(model);
  showActive(window);

  // On the certificate bar Return chooses the entry the bar is on.
  CertificateBar* bar = window.runView()->certificateBar();
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_Return);
  // No arrow key was pressed, so the bar is on its first entry, and the filter must become that
  // entry's name. An unchanged filter would mean that Return went past the bar.
  EXPECT_EQ(window.runView()->filter(), bar->shownOrder().front()->name().toStdString());
  EXPECT_FALSE(model.isScanning());

  // Where no control takes it, Return is still the default action.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  // With the focus cleared no child can take the key, so it is sent to the window itself.
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_TRUE(model.isScanning());
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
}

TEST_F(ContentViewTest, DeletingTheSelectedRunSelectsTheNewestRemainingNotItsNeighbour) {
  const vellum::Run oldest = testing::sampleRun("/oldest", 8);
  const vellum::Run middle = testing::sampleRun("/middle", 9);
  const vellum::Run newest = testing::sampleRun("/newest", 10);
  for (const vellum::Run& run : {oldest, middle, newest}) home.save(run);
  // Each round opens a new model and window over the same home. Saving the middle run again at the
  // end puts back what the round deleted, so the second round starts with all three runs.
  for (const bool byMenu : {false, true}) {
    AppModel model;
    ContentView window(model);
    // The middle run is row 1, with a neighbour on either side, so that staying at the same row
    // and going to the newest lead to different runs.
    window.sidebar()->selectionModel()->select(window.runList()->index(window.runList()->rowOf(middle.id)),
                                               QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(model.selection(), middle.id);
    if (byMenu) window.deleteAction()->trigger();
    else QTest::keyClick(window.sidebar(), Qt::Key_Delete);
    EXPECT_EQ(model.run(middle.id), nullptr);
    // After the deletion the oldest run moves up into row 1. A highlight that kept its row number
    // would land there, while the rule asks for row 0.
    EXPECT_EQ(model.selection(), newest.id) << (byMenu ? "menu" : "Delete key");
    EXPECT_EQ(highlightedRun(window), newest.id);
    home.save(middle);
  }
}

// A run deleted by one key comes back with Undo, file and all, for a few
// seconds; file managers offer the same instead of asking first.
TEST_F(ContentViewTest, ADeletedRunComesBackWithUndo) {
  const vellum::Run older = testing::sampleRun("/older", 8);
  const vellum::Run newer = testing::sampleRun("/newer", 9);
  home.save(older);
  home.save(newer);
  AppModel model;
  ContentView window(model);
  showActive(window);
  ASSERT_EQ(model.selection(), newer.id);
  window.sidebar()->setFocus();
  QTest::keyClick(window.sidebar(), Qt::Key_Delete);
  ASSERT_EQ(model.run(newer.id), nullptr);
  // The file goes with the key press and not when the notice disappears. Undo therefore has to
  // bring back the file as well as the row.
  EXPECT_FALSE(std::filesystem::exists(History::standard().fileFor(newer.id)));
  ASSERT_TRUE(window.notice()->isVisible());
  EXPECT_NE(window.notice()->label()->text().indexOf(QStringLiteral("/newer")), -1)
      << window.notice()->label()->text().toStdString();
  EXPECT_EQ(window.notice()->actionButton()->text(), QStringLiteral("Undo"));

  QTest::keySequence(&window, QKeySequence::Undo);
  ASSERT_NE(model.run(newer.id), nullptr);
  // The run returns under its old id and to its old place at the top, not as a new entry at the
  // end.
  EXPECT_EQ(model.runs().front().id, newer.id);
  EXPECT_EQ(model.selection(), newer.id);
  EXPECT_TRUE(std::filesystem::exists(History::standard().fileFor(newer.id))) << "kept for the next launch too";
  EXPECT_FALSE(window.notice()->isVisible());

  // Once the notice is gone, Undo does nothing more.
  QTest::keyClick(window.sidebar(), Qt::Key_Delete);
  // The offer ends with the notice. Dismissing it here stands for the notice running out, without
  // the test having to wait for that.
  window.notice()->dismiss();
  QTest::keySequence(&window, QKeySequence::Undo);
  EXPECT_EQ(model.run(newer.id), nullptr);
}

TEST_F(ContentViewWithTwoRunsTest, RightClickOnARowKeepsTheShownRun) {
  AppModel model;
  ContentView window(model);
  showActive(window);
  // Kept only to compare addresses: a view rebuilt for the same run would pass the runId check but
  // lose its filter and scroll position.
  const RunView* shown = window.runView();
  // The row's menu opens on the click; close it as soon as it shows.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  // Started before the click, because a menu can run its own event loop and keep the click from
  // returning until it is closed. The timer repeats, since the menu may not be up at the first
  // tick.
  closer.start(10);
  // visualRect gives viewport coordinates, so the click has to go to the viewport and not to the
  // sidebar itself.
  const QRect olderRow = window.sidebar()->visualRect(window.runList()->index(1));
  QTest::mouseClick(window.sidebar()->viewport(), Qt::RightButton, {}, olderRow.center());
  EXPECT_EQ(model.selection(), newer.id);
  EXPECT_EQ(highlightedRun(window), newer.id);
  EXPECT_EQ(window.runView(), shown);
}

TEST_F(ContentViewTest, TabWalksTheMainControlsAndShortcutsReachTheRest) {
  testing::ScannedTree scanned;
  home.save(scanned.run);
  AppModel model;
  model.setRoot(tree.root().string());
  ContentView window(model);
  showActive(window);
  RunView* view = window.runView();
  ASSERT_NE(view, nullptr);
  view->table()->selectRow(1);  // the bundle: several findings, so a chooser
  ASSERT_NE(view->preview(), nullptr);
  ASSERT_NE(view->preview()->chooser(), nullptr);

  window.sidebar()->setFocus();
  std::vector<QWidget*> visited;
  // Ends once the focus is back at the sidebar, or after 12 presses if Tab gets stuck elsewhere.
  // The empty() test comes first because back() on an empty vector is undefined.
  for (int press = 0; press < 12 && (visited.empty() || visited.back() != window.sidebar()); ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  // Gives the position of the first visit, or visited.size() for a widget that Tab did not reach.
  const auto at = [&visited](const QWidget* widget) {
    return std::find(visited.begin(), visited.end(), widget) - visited.begin();
  };
  ASSERT_EQ(visited.back(), window.sidebar()) << "Tab never came back to the sidebar";
  const auto bar = at(view->certificateBar());
  const auto table = at(view->table());
  const auto chooser = at(view->preview()->chooser());
  const auto excerpt = at(view->preview()->excerpt());
  EXPECT_LT(bar, table);
  EXPECT_LT(table, chooser);
  EXPECT_LT(chooser, excerpt);
  // An unreached widget has the position visited.size(), so this bound together with the rising
  // order above proves that all four were visited.
  EXPECT_LT(excerpt, static_cast<long>(visited.size()));
  EXPECT_EQ(std::count(visited.begin(), visited.end(), view->table()), 1);
  EXPECT_EQ(std::count(visited.begin(), visited.end(), view->certificateBar()), 1) << "the bar is one stop";
  // The sidebar and the table show where the keys go: their edge changes
  // colour with the focus.
  for (QAbstractItemView* list : {static_cast<QAbstractItemView*>(window.sidebar()),
                                  static_cast<QAbstractItemView*>(view->table())}) {
    list->setFocus();
    const QImage focused = list->grab().toImage();
    (list == window.sidebar() ? static_cast<QWidget*>(view->table()) : window.sidebar())->setFocus();
    const QImage unfocused = list->grab().toImage();
    // The leftmost pixel at half height lies on the frame, clear of the rows, so a difference
    // there comes from the edge and not from the selection.
    const QPoint edge(0, focused.height() / 2);
    EXPECT_NE(focused.pixel(edge), unfocused.pixel(edge)) << list->metaObject()->className();
  }
  // "Look inside archives" is in the Tab order, in the menu, and has keys.
  auto* toolbar = window.findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  QWidget* archives = toolbar->widgetForAction(window.archivesAction());
  EXPECT_LT(at(archives), static_cast<long>(visited.size())) << "the archive toggle is reached with Tab";
  EXPECT_TRUE(window.applicationMenu()->actions().contains(window.archivesAction()));
  // The setting is flipped twice, once by the shortcut and once by Space on the focused button, so
  // it must end where it began.
  const bool before = model.looksInsideArchives();
  QTest::keySequence(&window, window.archivesAction()->shortcut());
  EXPECT_NE(model.looksInsideArchives(), before);
  archives->setFocus();
  QTest::keyClick(archives, Qt::Key_Space);
  EXPECT_EQ(model.looksInsideArchives(), before);

  // Every action has its keys, named in its tooltip and menu entry.
  const struct {
    QAction* action;
    QKeySequence keys;
  } shortcuts[] = {
      {window.folderAction(), QKeySequence(Qt::CTRL | Qt::Key_O)},
      {window.startAction(), QKeySequence(Qt::CTRL | Qt::Key_R)},
      {window.stopAction(), QKeySequence(Qt::Key_Escape)},
      {window.deleteAction(), QKeySequence(Qt::Key_Delete)},
      {window.quitAction(), QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {window.exportCsvAction(), QKeySequence(Qt::CTRL | Qt::Key_E)},
      {window.exportJsonAction(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
      {window.certificatesAction(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
      {window.archivesAction(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)},
  };
  for (const auto& entry : shortcuts) {
    // Tested with contains because an action may have more than one key: startAction has F5
    // besides Ctrl+R.
    EXPECT_TRUE(entry.action->shortcuts().contains(entry.keys)) << entry.action->text().toStdString();
    // NativeText is the form in which the platform shows keys to the user, so the tooltip is
    // searched for that and not for the portable spelling.
    EXPECT_NE(entry.action->toolTip().indexOf(entry.keys.toString(QKeySequence::NativeText)), -1)
        << entry.action->toolTip().toStdString();
  }
  EXPECT_TRUE(window.startAction()->shortcuts().contains(QKeySequence(Qt::Key_F5)));
  for (QAction* action : {window.startAction(), window.stopAction(), window.deleteAction(), window.quitAction(),
                          window.exportCsvAction(), window.exportJsonAction(), window.certificatesAction(),
                          window.aboutAction()}) {
    EXPECT_TRUE(window.applicationMenu()->actions().contains(action)) << action->text().toStdString();
  }

  view->table()->setFocus();
  QTest::keyClick(view->table(), Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(model.isScanning());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  // The flag is set by the key press itself, before the scan has wound down. The wait that follows
  // is needed so that F5 finds the model idle and starts a new scan.
  EXPECT_TRUE(model.runs().front().stopped);
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  EXPECT_TRUE(model.isScanning());
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(ContentViewTest, TheScanningRowCarriesTheBusyMark) {
  AppModel model;
  model.setRoot(tree.root().string());
  ContentView window(model);
  window.scanAction()->trigger();
  EXPECT_TRUE(window.runList()->data(window.runList()->index(0), RunListModel::kScanningRole).toBool());
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  EXPECT_FALSE(window.runList()->data(window.runList()->index(0), RunListModel::kScanningRole).toBool());
}

TEST_F(ContentViewTest, TheNextLaunchRestoresFolderGeometryAndSplits) {
  // Without a stored run there would be no run view, and so no split to save or restore.
  home.save(testing::sampleRun("/srv", 9));
  QTemporaryDir config;
  // An INI file in a temporary folder keeps the test away from the user's own settings.
  QSettings settings(config.filePath(QStringLiteral("Vellum.conf")), QSettings::IniFormat);
  QList<int> previewSplit;
  QSize savedSize;
  {
    // The block ends the first launch: its window and model are destroyed before the second pair
    // is built, so only the settings and the saved run can carry anything over.
    AppModel model;
    model.setRoot(tree.root().string());
    ContentView window(model);
    // A size the screen holds, title bar included, so that it is not refitted.
    savedSize = window.screen()->availableGeometry().size() - QSize(0, ContentView::kAssumedTitleBarHeight + 10);
    window.resize(savedSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(window.runView(), nullptr);
    // The preview's height, as set while a file showed, outlasts the fold.
    window.runView()->table()->selectRow(0);
    ASSERT_NE(window.runView()->preview(), nullptr);
    window.runView()->split()->setSizes({150, 200});
    // setSizes is a request that the splitter scales to the height it has, so the sizes it settled
    // on are read back instead of expecting 150 and 200.
    previewSplit = window.runView()->split()->sizes();
    window.runView()->table()->clearSelection();
    window.saveSession(settings);
  }
  AppModel model;
  ContentView window(model);
  window.restoreSession(settings);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(model.root(), tree.root().string());
  EXPECT_EQ(window.size(), savedSize);
  ASSERT_NE(window.runView(), nullptr);
  // The split has its two parts only while a file is previewed, so a row is selected before the
  // sizes are compared.
  window.runView()->table()->selectRow(0);
  ASSERT_NE(window.runView()->preview(), nullptr);
  EXPECT_EQ(window.runView()->split()->sizes(), previewSplit);

  // A folder that is gone (an unmounted disk) is kept and shown missing;
  // a scan of it says so and makes no run.
  const std::string gone = (tree.root() / "gone").string();
  // Overwrites the folder stored by saveSession under the key that restoreSession reads. The path
  // lies inside the test's tree but was not created.
  settings.setValue(QStringLiteral("scan/folder"), QString::fromStdString(gone));
  AppModel fresh;
  ContentView another(fresh);
  another.restoreSession(settings);
  EXPECT_EQ(fresh.root(), gone);
  EXPECT_TRUE(another.folderAction()->text().endsWith(QStringLiteral("(missing)")))
      << another.folderAction()->text().toStdString();
  const std::size_t runs = fresh.runs().size();
  another.startAction()->trigger();
  EXPECT_FALSE(fresh.isScanning());
  EXPECT_EQ(fresh.runs().size(), runs);
  // This window was not shown, so isVisible would be false for all its children. isVisibleTo asks
  // whether the notice would show if the window did.
  ASSERT_TRUE(another.notice()->isVisibleTo(&another));
  EXPECT_EQ(another.notice()->label()->text(), QStringLiteral("The folder %1 is missing.").arg(QString::fromStdString(gone)));
}

TEST_F(ContentViewTest, ThePackageColumnIsHiddenAtFirstAndStaysAsLeftAcrossRunsAndLaunches) {
  home.save(testing::sampleRun("/srv", 9));
  home.save(testing::sampleRun("/opt", 8));
  QTemporaryDir config;
  QSettings settings(config.filePath(QStringLiteral("Vellum.conf")), QSettings::IniFormat);
  {
    AppModel model;
    ContentView window(model);
    window.restoreSession(settings);  // a first launch: nothing stored
    ASSERT_NE(window.runView(), nullptr);
    EXPECT_FALSE(window.runView()->showsPackageColumn());
    window.runView()->setShowsPackageColumn(true);
    // Another run's view shows the column too.
    model.setSelection(model.runs().back().id);
    ASSERT_EQ(window.runView()->runId(), model.runs().back().id);
    EXPECT_TRUE(window.runView()->showsPackageColumn());
    window.saveSession(settings);
  }
  {
    AppModel model;
    ContentView window(model);
    window.restoreSession(settings);
    ASSERT_NE(window.runView(), nullptr);
    EXPECT_TRUE(window.runView()->showsPackageColumn());
    // Switched off again after it was stored as on. The third launch then shows that a stored
    // "off" replaces the stored "on", which a check of the default alone would not prove.
    window.runView()->setShowsPackageColumn(false);
    window.saveSession(settings);
  }
  AppModel model;
  ContentView window(model);
  window.restoreSession(settings);
  ASSERT_NE(window.runView(), nullptr);
  EXPECT_FALSE(window.runView()->showsPackageColumn());
}

TEST_F(ContentViewTest, LookInsideArchivesIsOffAtFirstAndComesBackOnTheNextLaunch) {
  QTemporaryDir config;
  QSettings settings(config.filePath(QStringLiteral("Vellum.conf")), QSettings::IniFormat);
  {
    AppModel model;
    ContentView window(model);
    window.restoreSession(settings);  // a first launch: nothing stored
    QAction* toggle = window.archivesAction();
    EXPECT_EQ(toggle->text().toStdString(), "Look inside archives");
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(model.looksInsideArchives());
    EXPECT_NE(toggle->toolTip().indexOf(QStringLiteral("compressed files")), -1) << toggle->toolTip().toStdString();
    EXPECT_NE(toggle->toolTip().indexOf(QStringLiteral("longer")), -1) << toggle->toolTip().toStdString();
    // trigger on a checkable action flips it as a click would, so the check mark and the model's
    // setting have to change together.
    toggle->trigger();
    EXPECT_TRUE(model.looksInsideArchives());
    window.saveSession(settings);
  }
  {
    AppModel model;
    ContentView window(model);
    window.restoreSession(settings);
    EXPECT_TRUE(model.looksInsideArchives());
    EXPECT_TRUE(window.archivesAction()->isChecked());
    // The second launch stores "off" over "on", so the last part checks that the setting can also
    // be turned back for good.
    window.archivesAction()->trigger();
    window.saveSession(settings);
  }
  AppModel model;
  ContentView window(model);
  window.restoreSession(settings);
  EXPECT_FALSE(model.looksInsideArchives());
  EXPECT_FALSE(window.archivesAction()->isChecked());
}

TEST_F(ContentViewTest, WithArchivesOnAScanListsTheMemberOfACompressedFile) {
  testing::TempTree archives;
  const std::string pem = testing::pemOf(0);
  archives.file("x.pem.gz", ByteView(testing::compressed(testing::Filter::gzip, ByteView(testing::bytesOf(pem)))));
  const std::string root = archives.root().string();
  AppModel model;
  model.setRoot(root);
  ContentView window(model);
  // Set before the scan starts, since the action is disabled while one is running.
  window.archivesAction()->trigger();
  window.scanAction()->trigger();
  ASSERT_TRUE(model.isScanning());
  EXPECT_FALSE(window.archivesAction()->isEnabled());  // it applies to the next scan
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  EXPECT_TRUE(window.archivesAction()->isEnabled());
  ASSERT_NE(window.runView(), nullptr);
  // A member is written as the path of the outer file, then "!/", then the name inside. For gzip
  // that name is the file's own without the ending, so x.pem.gz gives x.pem.
  const std::vector<std::string> member = {root + "/x.pem.gz!/x.pem"};
  // The rows are waited for separately, as the table need not be filled at the moment the scan
  // ends.
  ASSERT_TRUE(testing::waitFor([&] { return testing::fileColumn(*window.runView()->filterModel()) == member; }))
      << testing::cellText(*window.runView()->filterModel(), 0, HitTableModel::fileColumn);
  // Each run records whether it looked inside archives, so it still tells after the toggle has
  // changed.
  EXPECT_TRUE(model.runs().front().archives);

  // Off again, the same tree has nothing plain to find.
  window.archivesAction()->trigger();
  window.scanAction()->trigger();
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  EXPECT_FALSE(model.runs().front().archives);
  EXPECT_TRUE(model.runs().front().hits.empty());
}

TEST_F(ContentViewTest, ARunThatFailedToSaveIsMarkedNotSavedInTheSidebar) {
  home.save(testing::sampleRun("/older"));
  AppModel model;
  model.setRoot(tree.root().string());
  ContentView window(model);
  // Broken only after the model has loaded the older run and before the scan starts, so that
  // reading works and just the new save fails.
  home.breakRunFolder();
  window.scanAction()->trigger();
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  const std::string failed = tree.root().string() + " \u00B7 1 found \u00B7 not saved";
  // The end of the scan and the outcome of the save are separate, so the mark may come a little
  // later and is waited for.
  ASSERT_TRUE(testing::waitFor([&] { return summaryOf(window, 0) == failed; })) << summaryOf(window, 0);
  // The run loaded from its file was saved: no mark.
  EXPECT_EQ(summaryOf(window, 1), "/older \u00B7 4 found");
}

TEST_F(ContentViewWithTwoRunsTest, RunsSavedOrDeletedElsewhereComeAndGoWithoutARestart) {
  AppModel model;
  ContentView window(model);
  QAbstractItemModelTester tester(window.runList(), QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_EQ(window.runList()->rowCount(), 2);

  // Saved by vellum-scan --save, say: between the two by date.
  const vellum::Run between = [] {
    vellum::Run run = testing::sampleRun("/between", 9);
    // Half an hour after the older run's 9 and still before the newer one's 10, which puts it in
    // row 1 of a list that runs from newest to oldest.
    run.started += std::chrono::minutes(30);
    return run;
  }();
  home.save(between);
  ASSERT_TRUE(testing::waitFor([&] { return model.run(between.id) != nullptr; }));
  EXPECT_EQ(window.runList()->rowOf(between.id), 1);
  // A run that arrives from elsewhere must not take the selection away from the one the user is
  // looking at.
  EXPECT_EQ(model.selection(), newer.id);

  // Deleted elsewhere.
  std::filesystem::remove(History::standard().fileFor(older.id));
  ASSERT_TRUE(testing::waitFor([&] { return model.run(older.id) == nullptr; }));
  EXPECT_EQ(window.runList()->rowCount(), 2);

  // A scan of this window's own is listed once.
  model.setRoot(tree.root().string());
  model.start();
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  // Look at the folder now rather than waiting for the watcher's delay.
  auto* watcher = window.findChild<HistoryWatcher*>();
  ASSERT_NE(watcher, nullptr);
  // The refresh finishes in the background, so the counts are read only once isRefreshing is
  // false.
  watcher->refresh();
  ASSERT_TRUE(testing::waitFor([&] { return !watcher->isRefreshing(); }));
  // The three are newer, between and the scan just made. A fourth would mean that the scan's own
  // file was read back as another run.
  EXPECT_EQ(model.runs().size(), 3u);
  EXPECT_EQ(window.runList()->rowCount(), 3);
}

}  // namespace
}  // namespace vellum
