// SPDX-License-Identifier: MIT
#include "ui/run/RunView.h"

#include <QSplitter>
#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <QAbstractButton>
#include <QPointer>

#include <gtest/gtest.h>

#include "ui/UiFixtures.h"
#include "model/AppModel.h"
#include "support/ByteBuilders.h"
#include "support/CertificateMaker.h"
#include "support/DpkgDatabase.h"
#include "ui/run/CertificateBar.h"
#include "ui/run/CertificateButton.h"
#include "ui/ElidedLabel.h"
#include "ui/run/HitFilterModel.h"
#include "ui/run/HitTableModel.h"
#include "ui/run/NotFullySearchedList.h"
#include "ui/run/PreviewView.h"
#include "ui/Appearance.h"

namespace vellum {
namespace {

using testing::kAaa;
using testing::kCodeSigning;
using testing::kEcc;
using testing::kTls;

// Reads the model the table shows, not the hit model behind it, so rows the filter hides are
// missing from the result and the order is the one on screen.
std::vector<std::string> shownFiles(const RunView& view) { return testing::fileColumn(*view.table()->model()); }

// Selects the table rows showing `paths`, as a user's clicks would.
void selectRows(RunView& view, const std::set<std::string>& paths) {
  // The rows are gathered first and applied in a single call at the end, so the view sees one
  // change of selection. Selecting two files row by row would pass through a state with one file
  // selected, which opens a preview.
  QItemSelection selection;
  const QAbstractItemModel& rows = *view.table()->model();
  for (int row = 0; row < rows.rowCount(); ++row) {
    const std::string path = rows.data(rows.index(row, 0), Qt::DisplayRole).toString().toStdString();
    // The range spans the row from its first to its last column, because selectedRows() reports a
    // row only when its columns are all selected. A path with no row in the table is skipped
    // without an error.
    if (paths.count(path) != 0) selection.select(rows.index(row, 0), rows.index(row, rows.columnCount() - 1));
  }
  // Replaces whatever was selected before. An empty set of paths therefore clears the selection,
  // which the test of the preview's height relies on.
  view.table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The sample run and one more file holding all four certificates, whose
// "Certificate" cell is the widest there is.
vellum::Run sampleRunWithAllFourInOneFile() {
  vellum::Run run = testing::sampleRun("/srv", 9);
  // Appended last, so that its row is the last of the table, where the column width test looks for
  // its tooltip. The four findings do not overlap: bytes 1 to 48, 100 to 147, 200 to 247 and 300
  // to 347.
  run.hits.push_back({"/srv/all.pem",
                      {{kTls, Encoding::der, 1, 48}, {kCodeSigning, Encoding::der, 100, 48},
                       {kAaa, Encoding::der, 200, 48}, {kEcc, Encoding::der, 300, 48}}});
  return run;
}

// Gives each test a data home with two saved runs. The constructor runs before the test body
// builds its AppModel, so the model can find both by id.
struct RunViewTest : ::testing::Test {
  RunViewTest() {
    home.save(scanned.run);
    // A second run, so that a test can check that news about one run stays off the view of
    // another.
    home.save(testing::sampleRun("/elsewhere", 8));
  }

  // Maps a certificate's name to its file count and whether its filter is on. The map sorts by
  // name, so the order of the buttons has to be checked separately.
  [[nodiscard]] std::map<std::string, std::pair<std::int64_t, bool>> entries(const RunView& view) const {
    std::map<std::string, std::pair<std::int64_t, bool>> result;
    for (const CertificateButton* button : view.certificateBar()->buttons()) {
      result[button->name().toStdString()] = {button->count(), button->isActive()};
    }
    return result;
  }

  testing::DataHome home;
  testing::ScannedTree scanned;  // certs/aaa-root.cer (AAA), web/ca-bundle.pem (TLS, AAA), keys/ecc.key (ECC)
  // These three paths are initialised from `scanned`, so they must stay declared below it. They
  // follow the order of the hits, which the tests also expect as the order of the table's rows.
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
  // A certificate found nowhere keeps its entry, with a count of 0. Other tests pick buttons by
  // position and depend on this order: 0 is TLS, 1 code signing, 2 AAA and 3 ECC.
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
  // Checks the model's signals and indexes through every filter change below. In this mode it logs
  // a warning about a broken rule and does not fail the test.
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

  // Sets by name the same filter a click on the AAA button sets, so the click that follows meets
  // an active filter and has to replace it, not clear it.
  view.toggleFilter(kAaa);
  view.certificateBar()->buttons()[3]->click();  // one, then another: switches directly
  EXPECT_EQ(view.filter(), kEcc);
  EXPECT_FALSE(aaa->isActive());
  EXPECT_EQ(shownFiles(view), (std::vector<std::string>{keyPath}));

  view.certificateBar()->buttons()[1]->click();  // a certificate found nowhere
  EXPECT_EQ(view.filter(), kCodeSigning);
  // The filter stays on though no row matches: an empty table is the right answer, not a fall back
  // to every hit.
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
  // Watched rather than compared by address, which a new view may reuse.
  const QPointer<const PreviewView> first(view.preview());

  selectRows(view, {bundlePath, keyPath});  // two files, even of one certificate: placeholder
  EXPECT_EQ(view.preview(), nullptr);
  selectRows(view, {keyPath});
  ASSERT_NE(view.preview(), nullptr);
  EXPECT_EQ(view.preview()->hit().path, keyPath);
  // QPointer turns null when its object is destroyed. No event loop has run since the selection
  // changed, so the old pane must be deleted at once; a deleteLater() would still be pending here.
  EXPECT_TRUE(first.isNull()) << "each file gets a preview of its own";
}

// The package lookup is read when first needed (a preview, the column) and
// named wherever the file shows once it is there.
TEST_F(RunViewTest, ThePackageShowsInThePreviewAndInAColumnTheHeaderMenuShows) {
  testing::DpkgDatabase dpkg;
  dpkg.list("ca-fixture:amd64", {"/.", bundlePath});
  // Set before the model exists, so that no lookup can have read the system's own package database
  // first.
  qputenv("DPKG_ADMINDIR", QByteArray::fromStdString(dpkg.adminFolder().string()));  // home puts the old one back
  AppModel model;
  RunView view(model, scanned.run.id);
  EXPECT_FALSE(view.showsPackageColumn());
  EXPECT_TRUE(view.table()->isColumnHidden(HitTableModel::packageColumn));

  selectRows(view, {bundlePath});
  ASSERT_NE(view.preview(), nullptr);
  // The lookup ends after the preview is already open, so the label starts hidden and is filled in
  // later. The wait covers that gap.
  ASSERT_TRUE(testing::waitFor([&view] { return !view.preview()->packageLabel()->isHidden(); }));
  EXPECT_EQ(view.preview()->packageLabel()->text().toStdString(), "Package: ca-fixture");
  selectRows(view, {keyPath});
  ASSERT_NE(view.preview(), nullptr);
  // The lookup is there by now, so the hidden label means that no package lists this file, not
  // that the answer is still to come.
  EXPECT_TRUE(view.preview()->packageLabel()->isHidden());

  // The caller owns the menu, hence the unique_ptr. It is built anew for each opening and takes
  // its check mark from the column's state at that moment, as the second menu below shows.
  std::unique_ptr<QMenu> menu(view.makeHeaderMenu());
  ASSERT_EQ(menu->actions().size(), 1);
  QAction* package = menu->actions().front();
  EXPECT_EQ(package->text().toStdString(), "Package");
  EXPECT_TRUE(package->isCheckable());
  EXPECT_FALSE(package->isChecked());
  package->trigger();
  EXPECT_TRUE(view.showsPackageColumn());
  EXPECT_FALSE(view.table()->isColumnHidden(HitTableModel::packageColumn));
  const QAbstractItemModel& rows = *view.table()->model();
  for (int row = 0; row < rows.rowCount(); ++row) {
    // Rows are told apart by their path, not their position. A file that no package lists has an
    // empty cell.
    const std::string expected = testing::cellText(rows, row, 0) == bundlePath ? "ca-fixture" : "";
    EXPECT_EQ(testing::cellText(rows, row, HitTableModel::packageColumn), expected) << row;
  }
  std::unique_ptr<QMenu> again(view.makeHeaderMenu());
  EXPECT_TRUE(again->actions().front()->isChecked());
  again->actions().front()->trigger();
  EXPECT_FALSE(view.showsPackageColumn());
}

TEST_F(RunViewTest, ShowingThePackageColumnReadsTheLookupWhenNoneIsRead) {
  testing::DpkgDatabase dpkg;
  dpkg.list("ca-fixture", {"/.", keyPath});
  qputenv("DPKG_ADMINDIR", QByteArray::fromStdString(dpkg.adminFolder().string()));  // home puts the old one back
  AppModel model;
  RunView view(model, scanned.run.id);
  // Nothing is selected, so no preview has asked for the lookup. Showing the column has to start
  // it.
  view.setShowsPackageColumn(true);
  const QAbstractItemModel& rows = *view.table()->model();
  // Reads the table afresh on each call, since the cell is filled in later. "no row" tells a
  // missing file apart from one whose package is still empty.
  const auto keyRowPackage = [&rows, this] {
    for (int row = 0; row < rows.rowCount(); ++row) {
      if (testing::cellText(rows, row, 0) == keyPath) return testing::cellText(rows, row, HitTableModel::packageColumn);
    }
    return std::string("no row");
  };
  ASSERT_TRUE(testing::waitFor([&keyRowPackage] { return keyRowPackage() == "ca-fixture"; })) << keyRowPackage();
}

TEST_F(RunViewTest, ASelectionHiddenByTheFilterKeepsItsPreview) {
  AppModel model;
  RunView view(model, scanned.run.id);
  selectRows(view, {certificatePath});
  const PreviewView* pane = view.preview();
  ASSERT_NE(pane, nullptr);

  view.toggleFilter(kEcc);  // hides the certificate file
  EXPECT_EQ(shownFiles(view), (std::vector<std::string>{keyPath}));
  // The view remembers the selected paths itself. The table's selection cannot do that, as it
  // loses a row that the filter removes.
  EXPECT_EQ(view.selection(), (std::set<std::string>{certificatePath}));
  EXPECT_EQ(view.preview(), pane);

  view.toggleFilter(kEcc);  // shown again, and still selected
  EXPECT_EQ(view.preview(), pane);
  // The table's own selection must be put back when the row returns, or the preview would show a
  // file that no row marks as selected.
  const QModelIndexList rows = view.table()->selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.front().data(Qt::DisplayRole).toString().toStdString(), certificatePath);
}

TEST_F(RunViewTest, MenuActsOnTheSelectionOrOnAClickedRowOutsideIt) {
  AppModel model;
  RunView view(model, scanned.run.id);
  const QAbstractItemModel& rows = *view.table()->model();
  selectRows(view, {certificatePath, bundlePath});
  // Row 1 is part of the selection, so the menu acts on both files. Row 2 is outside it and stands
  // alone, and a click on no row falls back to the selection.
  EXPECT_EQ(view.menuPaths(rows.index(1, 0)), (std::set<std::string>{certificatePath, bundlePath}));
  EXPECT_EQ(view.menuPaths(rows.index(2, 0)), (std::set<std::string>{keyPath}));
  EXPECT_EQ(view.menuPaths(QModelIndex()), (std::set<std::string>{certificatePath, bundlePath}));
}

TEST_F(RunViewTest, StatusLineOfAFinishedRun) {
  AppModel model;
  RunView view(model, scanned.run.id);
  EXPECT_EQ(view.statusLine()->text().toStdString(),
            scanned.run.root + " \u00B7 3 files \u00B7 3 found \u00B7 done in 0:00:02");
}

// A folder of `count` files that each hold one DER fragment.
std::string treeWithFindings(testing::TempTree& tree, int count) {
  for (int file = 0; file < count; ++file) {
    Bytes bytes = testing::filler(200);
    // The fragment cycles through the four certificates by file number, so 40 files give 10 for
    // each. File 5, for instance, gets fragment 1.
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
  // Built before the event loop turns again, so the view and the spies below are in place when the
  // first hits are delivered.
  RunView view(model, *model.scanning());
  QAbstractItemModelTester tester(view.hitModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
  QSignalSpy inserted(view.hitModel(), &QAbstractItemModel::rowsInserted);
  // A reset would make the table forget its selection and scroll position, so arriving hits must
  // come as inserted rows.
  QSignalSpy reset(view.hitModel(), &QAbstractItemModel::modelReset);
  // Right after the start no folder has been reported: the line ends with
  // the separator, after the time so far.
  const QString start = view.statusLine()->text();
  // The time is matched only up to its last digit, so a start that takes a few seconds still
  // passes.
  EXPECT_TRUE(start.startsWith(QString::fromStdString(root + " \u00B7 0 files \u00B7 0 found \u00B7 0:00:0")) &&
              start.endsWith(QStringLiteral(" \u00B7 ")))
      << start.toStdString();

  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning(); }));
  // Brings the view up to date at once, so that the counts below do not depend on when it would
  // next refresh by itself.
  view.flush();
  EXPECT_EQ(view.hitModel()->rowCount(), 40);
  // How many batches the rows arrive in depends on timing, so only the presence of an insertion is
  // checked. The exact total is the row count above.
  EXPECT_GE(inserted.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(view.certificateBar()->buttons()[0]->count(), 10);
  EXPECT_TRUE(view.statusLine()->text().startsWith(QString::fromStdString(root + " \u00B7 40 files \u00B7 40 found \u00B7 done in ")))
      << view.statusLine()->text().toStdString();
}

TEST_F(RunViewTest, AFailedSaveIsAWarningNamingTheFolderOnThatRunAlone) {
  testing::TempTree tree;
  const std::string root = treeWithFindings(tree, 2);
  AppModel model;
  // Broken after the model is built and before the scan starts, so the failure meets the save of
  // this scan. The model still knows the run saved earlier, which the second view below opens.
  home.breakRunFolder();
  model.setRoot(root);
  model.start();
  RunView view(model, *model.scanning());
  model.stop();
  // Waits for the end of the scan and for the notice, as the two need not come together. The view
  // is never shown, so isVisible() would be false here; isVisibleTo() asks whether the notice
  // would appear along with the view.
  ASSERT_TRUE(testing::waitFor([&] { return !model.isScanning() && view.notice()->isVisibleTo(&view); }));
  ASSERT_TRUE(model.saveError().has_value());
  const std::string status = view.statusLine()->text().toStdString();
  EXPECT_NE(status.find(" \u00B7 stopped after "), std::string::npos) << status;
  // The status line speaks of the scan alone. The failed save belongs in the notice, with its
  // folder and reason.
  EXPECT_EQ(status.find("not saved"), std::string::npos) << status;
  const QString notice = view.notice()->text();
  EXPECT_NE(notice.indexOf(QString::fromStdString(model.history().directory().string())), -1) << notice.toStdString();
  EXPECT_NE(notice.indexOf(QString::fromStdString(*model.saveError())), -1) << notice.toStdString();
  EXPECT_EQ(view.notice()->palette().color(QPalette::WindowText), warningColor(view.palette()));
  EXPECT_EQ(view.notice()->textFormat(), Qt::PlainText);

  // A run that was saved (loaded from its file) shows no warning, though
  // the model's last save failed.
  RunView saved(model, scanned.run.id);
  EXPECT_FALSE(saved.notice()->isVisibleTo(&saved));
}

TEST_F(RunViewTest, MenuEntriesThatWouldActOnNothingAreDisabled) {
  AppModel model;
  RunView view(model, scanned.run.id);
  const QAbstractItemModel& rows = *view.table()->model();
  // Lists the entries in menu order with their enabled state, so one comparison covers text, order
  // and state.
  const auto entries = [](QMenu& menu) {
    std::vector<std::pair<std::string, bool>> result;
    for (const QAction* action : menu.actions()) result.emplace_back(action->text().toStdString(), action->isEnabled());
    return result;
  };
  std::unique_ptr<QMenu> empty(view.makeTableMenu(QModelIndex()));
  EXPECT_EQ(entries(*empty), (std::vector<std::pair<std::string, bool>>{{"Show in File Manager", false},
                                                                       {"Copy Path", false}}));
  // Row 0 is not selected, yet the entries are enabled, because the menu acts on the clicked row.
  // Making the menu must not select that row either, or the copy below would replace the
  // clipboard's text.
  std::unique_ptr<QMenu> onRow(view.makeTableMenu(rows.index(0, 0)));
  EXPECT_EQ(entries(*onRow), (std::vector<std::pair<std::string, bool>>{{"Show in File Manager", true},
                                                                       {"Copy Path", true}}));
  // The entries name their keys.
  EXPECT_EQ(onRow->actions()[0]->shortcut(), QKeySequence(Qt::Key_Return));
  EXPECT_EQ(onRow->actions()[1]->shortcut(), QKeySequence(QKeySequence::Copy));
  EXPECT_NE(onRow->actions()[0]->toolTip().indexOf(QStringLiteral("Show in File Manager")), -1);

  // Copy with nothing selected leaves the clipboard alone.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  view.table()->setFocus();
  QTest::keyClick(view.table(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "kept");
}

TEST_F(RunViewTest, AFailedRevealIsToldInTheWindow) {
  AppModel model;
  RunView view(model, scanned.run.id);
  std::vector<QUrl> tried;
  // Replaces the real opener, so the test starts no file manager. It records what was asked for
  // and reports failure.
  view.setFolderOpener([&tried](const QUrl& folder) {
    tried.push_back(folder);
    return false;  // no file manager, no folder handler: nothing opens
  });
  selectRows(view, {keyPath});
  QTest::keyClick(view.table(), Qt::Key_Return);
  EXPECT_EQ(tried.size(), 1u);
  EXPECT_TRUE(view.notice()->isVisibleTo(&view));
  EXPECT_NE(view.notice()->text().indexOf(QStringLiteral("could not be opened")), -1) << view.notice()->text().toStdString();
}

TEST_F(RunViewTest, TheCertificateColumnTakesWhatItNeedsUpToAShare) {
  const vellum::Run all = sampleRunWithAllFourInOneFile();
  home.save(all);
  AppModel model;
  RunView view(model, all.id);
  const QString names = QString::fromStdString(kTls + ", " + kCodeSigning + ", " + kAaa + ", " + kEcc);
  const int needed = view.table()->fontMetrics().horizontalAdvance(names);
  const int certificate = HitTableModel::certificateColumn;

  // At least three times the width of the names, so they fit within the 40 percent the column may
  // take. If the names need 500 pixels, the view is 1500 wide and the share is about 600.
  view.resize(std::max(1400, 3 * needed), 600);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_GE(view.table()->columnWidth(certificate), needed);
  EXPECT_LT(view.table()->columnWidth(certificate), view.table()->columnWidth(HitTableModel::fileColumn));

  view.resize(view.minimumSizeHint().width(), 600);
  // Once the table is narrower than twice the names, 40 percent of it is under 0.8 of what they
  // need. The limit must then apply, and the check below cannot pass merely because the names fit.
  ASSERT_TRUE(testing::waitFor([&] { return view.table()->width() < needed * 2; }));
  EXPECT_LE(view.table()->columnWidth(certificate), 0.4 * view.table()->viewport()->width() + 1);
  const QAbstractItemModel& rows = *view.table()->model();
  const QString tip = rows.data(rows.index(rows.rowCount() - 1, certificate), Qt::ToolTipRole).toString();
  // The tooltip is rich text, so the names are escaped before they are looked for in it.
  EXPECT_NE(tip.indexOf(names.toHtmlEscaped()), -1) << tip.toStdString();
}

// In a window of 900 to 1000 pixels the file, the main information, keeps
// most of the table; the certificate names are elided first.
TEST_F(RunViewTest, TheFileColumnKeepsItsShareInANarrowWindow) {
  const vellum::Run all = sampleRunWithAllFourInOneFile();
  home.save(all);
  AppModel model;
  RunView view(model, all.id);
  view.show();
  // The run view of a 900 and a 1000 pixel window; the second with the
  // Package column.
  for (const int width : {680, 780}) {
    view.setShowsPackageColumn(width == 780);
    view.resize(width, 600);
    ASSERT_TRUE(testing::waitFor([&] { return view.table()->viewport()->width() > 0 && view.width() == width; }));
    const int viewport = view.table()->viewport()->width();
    // The share is a fraction of the viewport and a column has whole pixels, so one pixel is
    // allowed for rounding.
    EXPECT_GE(view.table()->columnWidth(HitTableModel::fileColumn), RunView::kFileColumnShare * viewport - 1) << width;
  }
}

// Before a file is selected, the placeholder keeps a few lines and the
// table the rest; a selected file opens the preview at the height it had
// last, and the table gets the room back when the selection ends.
TEST_F(RunViewTest, ThePlaceholderLeavesTheRoomToTheTableUntilAFileIsSelected) {
  AppModel model;
  RunView view(model, scanned.run.id);
  view.resize(800, 700);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // The placeholder's parent is the lower part of the splitter, which holds the placeholder or the
  // preview. Its height can thus be compared before and after a file is selected.
  const auto heights = [&] { return std::pair{view.table()->height(), view.previewPlaceholder()->parentWidget()->height()}; };
  const int folded = view.previewPlaceholder()->fontMetrics().lineSpacing() * RunView::kFoldedPreviewLines;
  const auto [tableFolded, placeholder] = heights();
  EXPECT_LE(placeholder, folded + 2);
  EXPECT_GE(view.previewPlaceholder()->height(), view.previewPlaceholder()->sizeHint().height()) << "its text fits";

  selectRows(view, {bundlePath});
  ASSERT_NE(view.preview(), nullptr);
  const auto [tableOpen, preview] = heights();
  EXPECT_EQ(preview, RunView::kPreviewStartHeight);
  // The table gives up exactly the height the preview gains; the two together stay the same.
  EXPECT_EQ(tableOpen + preview, tableFolded + placeholder);

  // The user's own height is the one the preview opens at again.
  view.split()->setSizes({tableOpen + preview - 300, 300});
  selectRows(view, {});
  EXPECT_EQ(heights(), std::pair(tableFolded, placeholder));
  // Folding back to the placeholder must not overwrite the remembered height with the folded one.
  EXPECT_EQ(view.previewHeight(), 300);
  selectRows(view, {keyPath});
  EXPECT_EQ(heights().second, 300);
}

// The status line counts the archives not fully searched; the list says
// which and why, including how many an older run did not name.
TEST_F(RunViewTest, TheArchivesNotFullySearchedAreListedWithWhy) {
  vellum::Run run = testing::sampleRun("/srv", 9);
  run.archives = true;
  // One more than the two files named below, so the list gets a third row that stands for the 3 -
  // 2 = 1 archive without a name.
  run.notFullySearched = 3;
  run.notFullySearchedFiles = {{"/srv/big.tar.xz", "limit reached"}, {"/srv/secret.zip", "encrypted"}};
  AppModel model;
  model.insertStoredRun(run);
  RunView view(model, run.id);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_TRUE(view.notFullySearchedButton()->isVisible());
  EXPECT_FALSE(view.notFullySearchedList()->isVisible());
  view.notFullySearchedButton()->click();
  ASSERT_TRUE(view.notFullySearchedList()->isVisible());
  const QTableWidget& list = *view.notFullySearchedList();
  ASSERT_EQ(list.rowCount(), 3);
  EXPECT_EQ(list.item(0, 0)->text(), QStringLiteral("/srv/big.tar.xz"));
  EXPECT_EQ(list.item(0, 1)->text(), QStringLiteral("limit reached"));
  EXPECT_EQ(list.item(1, 1)->text(), QStringLiteral("encrypted"));
  EXPECT_TRUE(list.item(2, 0)->text().startsWith(QStringLiteral("1 more, not named"))) << list.item(2, 0)->text().toStdString();
  view.notFullySearchedButton()->click();
  EXPECT_FALSE(view.notFullySearchedList()->isVisible());

  // A long reason keeps to its share of the width, the paths keep the
  // rest, and its tooltip holds it whole.
  const QString longReason = QStringLiteral("limit reached: zip with data in front over 16 MiB, inside another archive");
  // With a third name the count of 3 is covered, so row 2 is now this archive and not the line for
  // unnamed ones.
  run.notFullySearchedFiles.push_back({"/srv/bundle.tar", longReason.toStdString()});
  NotFullySearchedList narrow;
  narrow.setRun(run);
  narrow.resize(500, 200);
  narrow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
  const int viewport = narrow.viewport()->width();
  EXPECT_LE(narrow.columnWidth(1), NotFullySearchedList::kReasonShare * viewport + 1);
  EXPECT_GE(narrow.columnWidth(0), (1 - NotFullySearchedList::kReasonShare) * viewport - 1);
  EXPECT_TRUE(narrow.item(2, 1)->toolTip().contains(longReason)) << narrow.item(2, 1)->toolTip().toStdString();

  // A run that searched everything has no such button.
  RunView plain(model, scanned.run.id);
  // Shown first, because isVisible() is false for every widget of a hidden window and the check
  // below would then prove nothing.
  plain.show();
  EXPECT_FALSE(plain.notFullySearchedButton()->isVisible());
}

// A scan that could not run says why on its run.
TEST_F(RunViewTest, AScanThatCouldNotRunSaysWhy) {
  AppModel model;
  RunView view(model, scanned.run.id);
  // The sample run is built again just for its id, which comes out the same as that of the run the
  // fixture saved.
  RunView other(model, testing::sampleRun("/elsewhere", 8).id);
  // The signal is emitted by hand in place of a real failing scan. Both views listen to the same
  // model, so the run id must decide which one shows the reason.
  emit model.scanFailed(scanned.run.id, QStringLiteral("Resource temporarily unavailable"));
  EXPECT_TRUE(view.notice()->isVisibleTo(&view));
  EXPECT_NE(view.notice()->text().indexOf(QStringLiteral("Resource temporarily unavailable")), -1);
  EXPECT_FALSE(other.notice()->isVisibleTo(&other));
}

TEST_F(RunViewTest, AFilterChangeScrollsToTheSelectionOrTheTop) {
  vellum::Run many = testing::sampleRun("/many", 9);
  for (int file = 0; file < 300; ++file) {
    // Even numbers are TLS and odd ones ECC, so the ECC filter keeps 150 of these files, still
    // more than the window can show at once.
    many.hits.push_back({"/many/" + std::to_string(file) + ".pem", {{file % 2 == 0 ? kTls : kEcc, Encoding::der, 1, 48}}});
  }
  home.save(many);
  AppModel model;
  RunView view(model, many.id);
  view.resize(900, 600);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QScrollBar& scroll = *view.table()->verticalScrollBar();

  // Scrolled far down, then filtered: the table starts at the top.
  scroll.setValue(scroll.maximum());
  view.toggleFilter(kEcc);
  EXPECT_EQ(scroll.value(), 0);

  // With a selected row far down, the filter change keeps it in sight.
  view.toggleFilter(kEcc);
  // 251 is odd, so the ECC filter keeps this row, far below the first screen.
  selectRows(view, {"/many/251.pem"});
  // Scrolls away from the selected row, so that nothing but the filter change can bring it back
  // into sight.
  scroll.setValue(0);
  view.toggleFilter(kEcc);
  const QModelIndexList selected = view.table()->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_TRUE(view.table()->viewport()->rect().intersects(view.table()->visualRect(selected.front())));
}

TEST_F(RunViewTest, TextFromRunFilesIsNeverMarkup) {
  vellum::Run marked = testing::sampleRun("/srv/<b>bold</b>", 9);
  // Markup stands in the root, the path and the certificate's name, the texts a run file brings
  // into the window.
  marked.hits = {{"/srv/<i>x</i>.pem", {{"<b>Evil</b> CA", Encoding::der, 1, 48}}}};
  home.save(marked);
  AppModel model;
  RunView view(model, marked.id);
  selectRows(view, {"/srv/<i>x</i>.pem"});
  ASSERT_NE(view.preview(), nullptr);
  const QLabel* label = view.preview()->findingLabel();
  ASSERT_NE(label, nullptr);
  // A label left at its default format guesses from the text and would render these tags.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text().toStdString(), "<b>Evil</b> CA \u00B7 DER");
  EXPECT_EQ(view.preview()->caption()->textFormat(), Qt::PlainText);
  const QAbstractItemModel& rows = *view.table()->model();
  for (const int column : {HitTableModel::fileColumn, HitTableModel::certificateColumn}) {
    const QString tip = rows.data(rows.index(0, column), Qt::ToolTipRole).toString();
    EXPECT_EQ(tip.indexOf(QStringLiteral("<b>")), -1) << tip.toStdString();
    EXPECT_EQ(tip.indexOf(QStringLiteral("<i>")), -1) << tip.toStdString();
    QTextDocument shown;
    // Renders the tooltip as Qt would and compares the result with the cell. This catches text
    // that was not escaped, and also text escaped twice, which would show as &lt; to the reader.
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), rows.data(rows.index(0, column), Qt::DisplayRole).toString());
  }
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// A finding of an added certificate widens in the preview as a built-in
// one does: the pane is given the model's catalogue.
TEST_F(RunViewTest, ThePreviewWidensAFindingOfAnAddedCertificate) {
  const Bytes der =
      testing::makeCertificate(testing::TestKey::make(testing::KeyKind::ecP256), "Example Added Root");
  const std::string pem = scanned.tree.file("added.pem", testing::pemOf(der)).string();
  // The copy has 100 bytes of filler in front, so the certificate starts at byte 100.
  Bytes file = testing::filler(100);
  file.insert(file.end(), der.begin(), der.end());
  const std::string copy = scanned.tree.file("copy/added.cer", ByteView(file)).string();

  AppModel model;
  ASSERT_TRUE(model.addCertificates({pem}).empty());
  // An added certificate goes to the end of the catalogue, after the built-in ones.
  const Target& added = model.targets().back();
  vellum::Run run = testing::sampleRun("/added", 12);
  run.certificates = Catalogue::namesToRecord(model.targets());
  // The finding is a 48 byte piece that starts 16 bytes into the key. With a key offset of 200 it
  // would begin at 100 + 200 + 16 = 316. The pane can call it a whole certificate only by
  // comparing the bytes around it with the added one.
  run.hits = {Hit{.path = copy,
                  .found = {Found{.certificate = added.name,
                                  .encoding = Encoding::der,
                                  .offset = 100 + added.keyOffset + 16,
                                  .length = 48}}}};
  model.insertStoredRun(run);
  RunView view(model, run.id);
  selectRows(view, {copy});
  ASSERT_NE(view.preview(), nullptr);
  ASSERT_TRUE(testing::waitFor([&view] { return !view.preview()->isLoading(); }));
  EXPECT_TRUE(view.preview()->caption()->text().startsWith(QStringLiteral("whole certificate")))
      << view.preview()->caption()->text().toStdString();
}

// A fleet's merged run names another machine's files: the preview reads
// none of this machine's, though a file is at that very path here.
TEST_F(RunViewTest, ThePreviewOfAnotherMachinesRunReadsNothingHere) {
  // An empty host stands for this machine. Both passes use the same paths, so the host alone makes
  // the difference.
  for (const std::string host : {"", "web9"}) {
    SCOPED_TRACE(host);
    AppModel model;
    vellum::Run run = scanned.run;
    // A new id keeps this run apart from the one the fixture saved, of which it is otherwise a
    // copy.
    run.id = Uuid::random();
    run.host = host;
    model.insertStoredRun(run);
    RunView view(model, run.id);
    selectRows(view, {bundlePath});
    ASSERT_NE(view.preview(), nullptr);
    ASSERT_TRUE(testing::waitFor([&view] { return !view.preview()->isLoading(); }));
    const std::string shown = view.preview()->excerpt()->toPlainText().toStdString();
    if (host.empty()) {
      EXPECT_EQ(shown.find("not on this machine"), std::string::npos) << shown;
      EXPECT_FALSE(view.preview()->caption()->isHidden()) << "read here: " << shown;
    } else {
      // The file does exist at this path, so a pane that read it would show its text here and fail
      // the exact comparison.
      EXPECT_EQ(shown, "On web9: not on this machine.");
    }
  }
}

}  // namespace
}  // namespace vellum
