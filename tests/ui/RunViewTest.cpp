/*
 * Drives a RunView over a real AppModel and checks its certificate bar, filter, preview, context
 * menu and status line. The fixture first points storage at a temporary folder and saves its runs
 * there; each test then builds its own model, and after it the view, on a run id. Tests on the
 * finished run select rows or click certificate entries and compare the table's visible paths. The
 * last two start a real scan over generated files and must pump the event loop with waitFor before
 * they look at the outcome.
 */
#include "ui/RunView.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

#include "UiFixtures.h"
#include "model/AppModel.h"
#include "support/ByteBuilders.h"
#include "ui/CertificateBar.h"
#include "ui/CertificateButton.h"
#include "ui/ElidedLabel.h"
#include "ui/HitFilterModel.h"
#include "ui/HitTableModel.h"
#include "ui/PreviewView.h"

namespace vellum {
namespace {

using testing::kAaa;
using testing::kCodeSigning;
using testing::kEcc;
using testing::kTls;

// Reads the model the table displays, after filtering, so rows hidden by the current filter are
// missing from the result.
std::vector<std::string> shownFiles(const RunView& view) { return testing::fileColumn(*view.table()->model()); }

// Selects the table rows showing `paths`, as a user's clicks would.
void selectRows(RunView& view, const std::set<std::string>& paths) {
  // All rows go into one selection applied once, so the view sees a single change instead of a
  // series of partial selections. Each range spans the first to the last column because
  // selectedRows() reports only rows selected in full. Paths the table does not show are skipped,
  // and an empty set clears the selection.
  QItemSelection selection;
  const QAbstractItemModel& rows = *view.table()->model();
  for (int row = 0; row < rows.rowCount(); ++row) {
    const std::string path = rows.data(rows.index(row, 0), HitTableModel::pathRole).toString().toStdString();
    if (paths.count(path) != 0) selection.select(rows.index(row, 0), rows.index(row, rows.columnCount() - 1));
  }
  view.table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Members are built in declaration order and the constructor body runs last: `home` redirects
// storage before anything is saved, and the path members read `scanned.run.hits`, so they must
// stay below `scanned`. The second saved run gives the history another entry besides the one under
// test.
struct RunViewTest : ::testing::Test {
  RunViewTest() {
    home.save(scanned.run);
    home.save(testing::sampleRun("/elsewhere", 8));
  }

  // Maps each entry's name to its file count and active state. The map sorts by name, so a test of
  // the bar's order has to walk buttons() itself.
  [[nodiscard]] std::map<std::string, std::pair<std::int64_t, bool>> entries(const RunView& view) const {
    std::map<std::string, std::pair<std::int64_t, bool>> result;
    for (const CertificateButton* button : view.certificateBar()->buttons()) {
      result[button->name().toStdString()] = {button->count(), button->isActive()};
    }
    return result;
  }

  testing::DataHome home;
  testing::ScannedTree scanned;  // certs/aaa-root.cer (AAA), web/ca-bundle.pem (TLS, AAA), keys/ecc.key (ECC)
  // The indexes follow the order in which ScannedTree lists its files; reordering them there
  // changes what these names mean.
  std::string certificatePath = scanned.run.hits[0].path;
  std::string bundlePath = scanned.run.hits[1].path;
  std::string keyPath = scanned.run.hits[2].path;
};

TEST_F(RunViewTest, CertificateBarCountsFilesPerTargetInCatalogueOrder) {
  AppModel model;
  RunView view(model, scanned.run.id);
  std::vector<std::string> names;
  for (const CertificateButton* button : view.certificateBar()->buttons()) {
    names.push_back(button->name().toStdString());
    EXPECT_EQ(button->text(), button->name() + QLatin1Char(' ') + QString::number(button->count()));
  }
  // The button indexes used in the other tests rest on this order: 0 is kTls, 1 kCodeSigning, 2
  // kAaa, 3 kEcc.
  EXPECT_EQ(names, (std::vector<std::string>{kTls, kCodeSigning, kAaa, kEcc}));
  const auto counts = entries(view);
  EXPECT_EQ(counts.at(kTls).first, 1);
  EXPECT_EQ(counts.at(kCodeSigning).first, 0);
  EXPECT_EQ(counts.at(kAaa).first, 2);  // the bundle has several AAA findings and counts once
  EXPECT_EQ(counts.at(kEcc).first, 1);
}

TEST_F(RunViewTest, FilterTogglesSwitchesAndAllowsEmptyEntries) {
  AppModel model;
  RunView view(model, scanned.run.id);
  // In Warning mode the tester logs a broken model contract and does not fail the test. It is
  // attached before the first toggle so that it watches the filter changes.
  QAbstractItemModelTester tester(view.filterModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
  const std::vector<std::string> all = {certificatePath, bundlePath, keyPath};
  EXPECT_EQ(shownFiles(view), all);

  CertificateButton* aaa = view.certificateBar()->buttons()[2];
  aaa->click();
  EXPECT_EQ(view.filter(), kAaa);
  EXPECT_TRUE(aaa->isActive());
  EXPECT_EQ(shownFiles(view), (std::vector<std::string>{certificatePath, bundlePath}));
  aaa->click();  // the same entry again: every hit
  EXPECT_EQ(view.filter(), std::nullopt);
  EXPECT_FALSE(aaa->isActive());
  EXPECT_EQ(shownFiles(view), all);

  // toggleFilter() and a click on an entry are interchangeable here: the filter set by the call is
  // replaced by the click.
  view.toggleFilter(kAaa);
  view.certificateBar()->buttons()[3]->click();  // one, then another: switches directly
  EXPECT_EQ(view.filter(), kEcc);
  EXPECT_FALSE(aaa->isActive());
  EXPECT_EQ(shownFiles(view), (std::vector<std::string>{keyPath}));

  view.certificateBar()->buttons()[1]->click();  // a certificate found nowhere
  EXPECT_EQ(view.filter(), kCodeSigning);
  EXPECT_TRUE(shownFiles(view).empty());
}

TEST_F(RunViewTest, PreviewShowsForExactlyOneSelectedFile) {
  AppModel model;
  RunView view(model, scanned.run.id);
  EXPECT_EQ(view.preview(), nullptr);
  EXPECT_EQ(view.previewPlaceholder()->text().toStdString(), "Select a file to see where the certificate is in it.");
  EXPECT_FALSE(view.previewPlaceholder()->isHidden());

  selectRows(view, {bundlePath});
  ASSERT_NE(view.preview(), nullptr);
  EXPECT_EQ(view.preview()->hit().path, bundlePath);
  const PreviewView* first = view.preview();

  // A selection of two files must drop the pane, not keep showing the first file.
  selectRows(view, {bundlePath, keyPath});  // two files, even of one certificate: placeholder
  EXPECT_EQ(view.preview(), nullptr);
  selectRows(view, {keyPath});
  ASSERT_NE(view.preview(), nullptr);
  EXPECT_EQ(view.preview()->hit().path, keyPath);
  EXPECT_NE(view.preview(), first);
}

// The view's selection is kept by path, apart from the rows on display. Comparing the pane's
// pointer, not only its hit, shows that hiding and showing the row does not rebuild the preview.
TEST_F(RunViewTest, ASelectionHiddenByTheFilterKeepsItsPreview) {
  AppModel model;
  RunView view(model, scanned.run.id);
  selectRows(view, {certificatePath});
  const PreviewView* pane = view.preview();
  ASSERT_NE(pane, nullptr);

  view.toggleFilter(kEcc);  // hides the certificate file
  EXPECT_EQ(shownFiles(view), (std::vector<std::string>{keyPath}));
  EXPECT_EQ(view.selection(), (std::set<std::string>{certificatePath}));
  EXPECT_EQ(view.preview(), pane);

  view.toggleFilter(kEcc);  // shown again, and still selected
  EXPECT_EQ(view.preview(), pane);
  // Once the row is back, the table's own selection must hold it again, not only the view's set of
  // paths.
  const QModelIndexList rows = view.table()->selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.front().data(HitTableModel::pathRole).toString().toStdString(), certificatePath);
}

TEST_F(RunViewTest, MenuActsOnTheSelectionOrOnAClickedRowOutsideIt) {
  AppModel model;
  RunView view(model, scanned.run.id);
  const QAbstractItemModel& rows = *view.table()->model();
  selectRows(view, {certificatePath, bundlePath});
  // Row 1 is in the selection, so the menu covers both files; row 2 is outside it and stands
  // alone; an invalid index, as for a click below the rows, falls back to the selection.
  EXPECT_EQ(view.menuPaths(rows.index(1, 0)), (std::set<std::string>{certificatePath, bundlePath}));
  EXPECT_EQ(view.menuPaths(rows.index(2, 0)), (std::set<std::string>{keyPath}));
  EXPECT_EQ(view.menuPaths(QModelIndex()), (std::set<std::string>{certificatePath, bundlePath}));
}

TEST_F(RunViewTest, StatusLineOfAFinishedRun) {
  AppModel model;
  RunView view(model, scanned.run.id);
  // "3 found" counts files with hits, not findings: the bundle alone holds more than one. The
  // sample's 2.4 seconds appear as 0:00:02.
  EXPECT_EQ(view.statusLine()->text().toStdString(),
            scanned.run.root + " \u00B7 3 files \u00B7 3 found \u00B7 done in 0:00:02");
}

// A folder of `count` files that each hold one DER fragment.
std::string treeWithFindings(testing::TempTree& tree, int count) {
  // Fragments rotate through catalogue indexes 0 to 3, so 40 files give 10 for each, while 2 files
  // cover only indexes 0 and 1. The caller owns the tree and must keep it alive while a scan reads
  // it.
  for (int file = 0; file < count; ++file) {
    Bytes bytes = testing::filler(200);
    testing::plant(bytes, 50, testing::derFragment(static_cast<std::size_t>(file % 4)));
    tree.file("batch/" + std::to_string(file) + ".bin", ByteView(bytes));
  }
  return tree.root().string();
}

TEST_F(RunViewTest, RowsAreInsertedWhileHitsArriveAndTheStatusFollowsTheScan) {
  testing::TempTree tree;
  const std::string root = treeWithFindings(tree, 40);
  AppModel model;
  model.setRoot(root);
  model.start();
  ASSERT_TRUE(model.scanning());
  RunView view(model, *model.scanning());
  QAbstractItemModelTester tester(view.hitModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
  // Both spies must be connected before waitFor runs the event loop, or early insertions would go
  // uncounted.
  QSignalSpy inserted(view.hitModel(), &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(view.hitModel(), &QAbstractItemModel::modelReset);
  // Right after the start no folder has been reported: the line ends with the separator.
  EXPECT_EQ(view.statusLine()->text().toStdString(), root + " \u00B7 0 files \u00B7 0 found \u00B7 ");

  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  // Brings the view up to date before counting, so the totals do not depend on when it last
  // refreshed.
  view.flush();
  EXPECT_EQ(view.hitModel()->rowCount(), 40);
  // Hits may arrive in batches, so the number of insertions is open. A reset is ruled out because
  // it would cost the table its selection.
  EXPECT_GE(inserted.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  // Index 0 was planted in files 0, 4, 8 up to 36, which makes 10.
  EXPECT_EQ(view.certificateBar()->buttons()[0]->count(), 10);
  EXPECT_TRUE(view.statusLine()->text().startsWith(QString::fromStdString(root + " \u00B7 40 files \u00B7 40 found \u00B7 done in ")))
      << view.statusLine()->text().toStdString();
}

TEST_F(RunViewTest, StatusLineShowsAFailedSaveOnceTheScanEnds) {
  testing::TempTree tree;
  const std::string root = treeWithFindings(tree, 2);
  AppModel model;
  // Must come before start(), so that the folder is already unusable when the stopped scan tries
  // to save its run.
  home.breakRunFolder();
  model.setRoot(root);
  model.start();
  RunView view(model, *model.scanning());
  model.stop();
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  ASSERT_TRUE(model.saveError().has_value());
  const std::string status = view.statusLine()->text().toStdString();
  EXPECT_NE(status.find(" \u00B7 stopped after "), std::string::npos) << status;
  const std::string tail = " \u00B7 not saved: " + *model.saveError();
  // std::min keeps the unsigned subtraction from wrapping: with a status of 30 characters and a
  // tail of 50 it compares from position 0, and the test fails with a readable difference instead
  // of substr throwing.
  EXPECT_EQ(status.substr(status.size() - std::min(status.size(), tail.size())), tail);
}

}  // namespace
}  // namespace vellum
