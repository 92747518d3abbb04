/*
 * Drives the main window through its actions, sidebar and keys, and checks that the window and the
 * AppModel behind it agree. Each test stores its runs first, then builds the model and then the
 * window on it, so the runs are there from the start. A selection made on either side has to reach
 * the other and swap the run view. Scans are real ones over a small temporary tree, and tests that
 * start one wait for its end before they return.
 */
#include "ui/ContentView.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include "UiFixtures.h"
#include "model/AppModel.h"
#include "support/ByteBuilders.h"
#include "ui/HitTableModel.h"
#include "ui/RunListModel.h"
#include "ui/RunView.h"

namespace vellum {
namespace {

// Reads the row's text from the list model by its role, so no painting is needed.
std::string summaryOf(const ContentView& window, int row) {
  return window.runList()->data(window.runList()->index(row), RunListModel::summaryRole).toString().toStdString();
}

// Takes the run from the sidebar's own selection, not from AppModel, so that a test can compare
// the two. Gives nullopt when no row is selected.
std::optional<Uuid> highlightedRun(const ContentView& window) {
  const QModelIndexList rows = window.sidebar()->selectionModel()->selectedRows();
  return rows.isEmpty() ? std::nullopt : window.runList()->idAt(rows.front().row());
}

// The caller owns the menu that makeRowMenu returns, hence the unique_ptr. A new menu is built on
// each call, so the answer reflects the model's state at that moment.
bool deleteEnabled(ContentView& window, int row) {
  std::unique_ptr<QMenu> menu(window.makeRowMenu(row));
  EXPECT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions().front()->text().toStdString(), "Delete");
  return menu->actions().front()->isEnabled();
}

// GoogleTest builds a new fixture for each test, so neither stored runs nor scanned files carry
// over. The members outlive the model and window that a test creates in its body.
struct ContentViewTest : ::testing::Test {
  testing::DataHome home;
  testing::TempTree tree;  // what the tests scan: one file with a finding

  ContentViewTest() {
    Bytes bytes = testing::filler(100);
    // The fragment goes in at offset 10 of 100 filler bytes, so the scanner has to find it inside
    // a file. This one file is the "1 found" that a finished scan reports.
    testing::plant(bytes, 10, testing::derFragment(2));
    tree.file("cert.bin", ByteView(bytes));
  }
};

TEST_F(ContentViewTest, WithoutRunsTheDetailAsksForAScan) {
  AppModel model;
  ContentView window(model);
  QAbstractItemModelTester tester(window.runList(), QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_EQ(window.windowTitle().toStdString(), "Vellum");
  EXPECT_EQ(window.runList()->rowCount(), 0);
  EXPECT_EQ(window.runView(), nullptr);
  EXPECT_EQ(window.placeholder()->text().toStdString(), "Press Scan to search for the certificates.");
  EXPECT_EQ(window.centralWidget()->minimumSize(), QSize(900, 560));
  EXPECT_EQ(window.folderAction()->text().toStdString(), "/");
  EXPECT_EQ(window.folderAction()->toolTip().toStdString(), "Folder to scan");
  EXPECT_EQ(window.scanAction()->text().toStdString(), "Scan");
}

TEST_F(ContentViewTest, TheNewestRunIsSelectedAndShownAtStart) {
  const vellum::Run nine = testing::sampleRun("/nine", 9);
  const vellum::Run eleven = testing::sampleRun("/eleven", 11);
  const vellum::Run ten = testing::sampleRun("/ten", 10);
  // Saved out of order on purpose: the list has to sort them as 11, 10, 9, which puts "/nine" in
  // row 2.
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
  // Selecting the row goes through the same selection model as a click. The view is asked for
  // again afterwards because a new one takes its place, which is also why the filter set just
  // before is gone.
  window.sidebar()->selectionModel()->select(window.runList()->index(1), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(model.selection(), ten.id);
  ASSERT_NE(window.runView(), nullptr);
  EXPECT_EQ(window.runView()->runId(), ten.id);
  EXPECT_EQ(window.runView()->filter(), std::nullopt);
}

TEST_F(ContentViewTest, ScanningSwapsTheButtonsAndTheRowSummary) {
  home.save(testing::sampleRun("/older"));
  AppModel model;
  model.setRoot(tree.root().string());
  ContentView window(model);
  QAbstractItemModelTester tester(window.runList(), QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_EQ(window.folderAction()->text().toStdString(), tree.root().string());

  window.scanAction()->trigger();
  ASSERT_TRUE(model.isScanning());
  EXPECT_EQ(window.scanAction()->text().toStdString(), "Stop");
  EXPECT_FALSE(window.folderAction()->isEnabled());
  // The running scan already has its own row, above the stored run, before it has finished.
  ASSERT_EQ(window.runList()->rowCount(), 2);
  EXPECT_EQ(highlightedRun(window), model.scanning());
  EXPECT_EQ(summaryOf(window, 0), tree.root().string() + " \u00B7 scanning");
  // Row 0 is the running scan and must not be deleted; the stored run in row 1 still can be.
  EXPECT_FALSE(deleteEnabled(window, 0));
  EXPECT_TRUE(deleteEnabled(window, 1));

  // The Delete key on the running run does nothing.
  QTest::keyClick(window.sidebar(), Qt::Key_Delete);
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
  // The same action both starts and stops, depending on whether a scan is running.
  window.scanAction()->trigger();  // now "Stop"
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  // The wait above shows only that the scan ended; this flag tells a stopped scan from a completed
  // one.
  EXPECT_TRUE(model.runs().front().stopped);
}

// Two stored runs, the newer one selected at start.
struct ContentViewWithTwoRunsTest : ContentViewTest {
  // `older` and `newer` are declared further down but are initialised before this body runs, and
  // `home` belongs to the base class, so all three are ready here.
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

  QTest::keyClick(window.sidebar(), Qt::Key_Delete);
  ASSERT_EQ(model.runs().size(), 1u);
  EXPECT_EQ(model.runs().front().id, older.id);
  EXPECT_EQ(model.selection(), older.id);  // the newest remaining run
  EXPECT_EQ(highlightedRun(window), older.id);
  ASSERT_NE(window.runView(), nullptr);
  EXPECT_EQ(window.runView()->runId(), older.id);

  // Clearing the selection in the model must also empty the detail and the sidebar's highlight,
  // which leaves the Delete key below without a run to act on.
  model.setSelection(std::nullopt);
  EXPECT_EQ(window.runView(), nullptr);
  EXPECT_EQ(highlightedRun(window), std::nullopt);
  QTest::keyClick(window.sidebar(), Qt::Key_Delete);
  EXPECT_EQ(model.runs().size(), 1u);
}

TEST_F(ContentViewWithTwoRunsTest, RowMenuDeletesTheClickedRunNotTheSelectedOne) {
  AppModel model;
  ContentView window(model);
  QAbstractItemModelTester tester(window.runList(), QAbstractItemModelTester::FailureReportingMode::Warning);
  // Row 1 is the older run, while the newer one in row 0 stays selected. The menu has to act on
  // its own row and leave the selection alone.
  std::unique_ptr<QMenu> menu(window.makeRowMenu(1));
  menu->actions().front()->trigger();
  ASSERT_EQ(model.runs().size(), 1u);
  EXPECT_EQ(model.runs().front().id, newer.id);
  EXPECT_EQ(model.selection(), newer.id);
  EXPECT_EQ(highlightedRun(window), newer.id);
}

TEST_F(ContentViewTest, ReturnScansWhileIdleUnlessTheTableHasSelectedRows) {
  home.save(testing::sampleRun(tree.root().string()));
  AppModel model;
  model.setRoot(tree.root().string());
  ContentView window(model);
  window.show();
  window.activateWindow();
  // Keyboard focus and shortcuts depend on an active window, so the keys below mean nothing until
  // this succeeds.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // In the table with a row selected, Return reveals it instead.
  testing::UrlRecorder recorder;
  QTableView* table = window.runView()->table();
  table->setFocus();
  table->selectRow(0);
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_FALSE(model.isScanning());
  EXPECT_EQ(recorder.opened.size(), 1);

  // Without a selection, Return starts a scan; while scanning it does nothing.
  table->clearSelection();
  // The focus is still in the table, so it is the missing selection, not the focus, that lets
  // Return scan.
  QTest::keyClick(table, Qt::Key_Return);
  ASSERT_TRUE(model.isScanning());
  const std::size_t runs = model.runs().size();
  // Counted after the start, `runs` includes the running scan. The key goes to the sidebar because
  // the new run is now selected and its view replaces the one `table` came from. Return must
  // neither stop this scan nor begin a second one.
  QTest::keyClick(window.sidebar(), Qt::Key_Return);
  EXPECT_TRUE(model.isScanning());
  EXPECT_FALSE(model.runs().front().stopped);
  EXPECT_EQ(model.runs().size(), runs);
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
}

}  // namespace
}  // namespace vellum
