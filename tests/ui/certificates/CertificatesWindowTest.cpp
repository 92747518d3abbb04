// SPDX-License-Identifier: MIT
#include "ui/certificates/CertificatesWindow.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include "catalogue/CertificateStanding.h"
#include "matching/TargetInfo.h"

#include <fstream>

#include "ui/UiFixtures.h"
#include "model/AppModel.h"
#include "support/CertificateMaker.h"
#include "ui/run/CertificateBar.h"
#include "ui/run/CertificateButton.h"
#include "ui/certificates/CertificateTableModel.h"
#include "ui/run/RunView.h"
#include "ui/TransientNotice.h"

namespace vellum {
namespace {

using testing::KeyKind;
using testing::TestKey;

// A private data folder, two certificates to add and one that is refused,
// and a trust store of this test's own that holds the RSA one.
struct CertificatesWindowTest : ::testing::Test {
  // Members are initialised before this body runs, so `home`, `files` and `rsaDer` are ready when
  // the files are written.
  CertificatesWindowTest() {
    rsa = files.file("rsa.pem", testing::pemOf(rsaDer)).string();
    ec = files.file("ec.der", ByteView(testing::makeCertificate(TestKey::make(KeyKind::ecP384), "Example EC Root")))
             .string();
    edwards = files.file("ed.pem", testing::pemOf(testing::makeCertificate(TestKey::make(KeyKind::ed25519),
                                                                           "Edwards Root")))
                  .string();
    // Holds the same bytes as rsa.pem and nothing else, so of the certificates the tests add, only
    // the RSA one can be found in the store.
    files.file("store/bundle.pem", testing::pemOf(rsaDer));
    // The store's path is captured by value, so this reader touches no fixture member whenever the
    // window calls it.
    sources.readTrustStore = [store = files.path("store").string()] {
      return TrustStore::read(store + "/bundle.pem", store);
    };
    // Captures the fixture rather than the list, so a test can set `picked` after the window was
    // built and the next click on "Add…" still gets it.
    sources.pickFiles = [this](QWidget*) { return picked; };
  }

  // The texts of one column, top to bottom.
  static std::vector<std::string> column(const CertificatesWindow& window, int column) {
    // Reads the window's model and not its view, so this works for a window that was never shown.
    std::vector<std::string> texts;
    for (int row = 0; row < window.certificates()->rowCount(); ++row) {
      texts.push_back(testing::cellText(*window.certificates(), row, column));
    }
    return texts;
  }

  static void selectRow(CertificatesWindow& window, int row) { window.table()->selectRow(row); }

  // Shows the window active, with the keys going to its table.
  static void showWithTableFocused(CertificatesWindow& window) {
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only in an active window, hence the wait before setFocus().
    // A failed ASSERT returns from this helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.table()->setFocus();
  }

  // Declared first, so it is constructed before the other members and destroyed after them. An
  // AppModel made in a test body lives entirely within its lifetime and so uses this private
  // folder.
  testing::DataHome home;
  testing::TempTree files;
  // Made once and reused for rsa.pem, the trust store and the stored certificates of a later test,
  // so all of them hold one identical certificate.
  Bytes rsaDer = testing::makeCertificate(TestKey::make(KeyKind::rsa2048), "Example RSA Root");
  std::string rsa;
  std::string ec;
  std::string edwards;
  // What "Add…" is answered with.
  QStringList picked;
  // Handed to the window's constructor, so a test that wants another trust store replaces the
  // reader before it builds the window.
  CertificatesWindow::Sources sources;
};

// Builds the expected name column: the built-in names in catalogue order, then `added` in the
// order given. With four built-in targets, the first added name is at row 4.
std::vector<std::string> builtInNamesAnd(std::vector<std::string> added) {
  std::vector<std::string> names;
  for (const Target& target : Target::all()) names.push_back(target.name);
  names.insert(names.end(), added.begin(), added.end());
  return names;
}

TEST_F(CertificatesWindowTest, ListsTheBuiltInCertificatesFirstAndTheAddedAfter) {
  AppModel model;
  CertificatesWindow window(model, nullptr, sources);
  // In Warning mode the tester logs broken model rules under the "qt.modeltest" category, which
  // the handler installed in UiTestMain.cpp turns into test failures.
  QAbstractItemModelTester tester(window.certificates(), QAbstractItemModelTester::FailureReportingMode::Warning);
  EXPECT_EQ(column(window, CertificateTableModel::nameColumn), builtInNamesAnd({}));
  EXPECT_FALSE(window.startProblems()->isVisible());

  picked = QStringList{QString::fromStdString(rsa), QString::fromStdString(ec)};
  window.addButton()->click();
  EXPECT_EQ(window.messageBox(), nullptr) << "nothing to say when everything was added";
  EXPECT_EQ(column(window, CertificateTableModel::nameColumn), builtInNamesAnd({"Example RSA Root", "Example EC Root"}));
  EXPECT_EQ(column(window, CertificateTableModel::sourceColumn),
            (std::vector<std::string>{"Built in", "Built in", "Built in", "Built in", "Added", "Added"}));
  // Rows 0 to 3 are built in, so rows 4 and 5 are the RSA and EC certificates, in the order they
  // were picked.
  EXPECT_EQ(testing::cellText(*window.certificates(), 4, CertificateTableModel::keyColumn), "RSA 2048");
  EXPECT_EQ(testing::cellText(*window.certificates(), 5, CertificateTableModel::keyColumn), "EC secp384r1");
  // The day each certificate ends, marked when it has passed.
  for (int row = 0; row < 4; ++row) {
    const TargetInfo info = targetInfo(Target::all()[static_cast<std::size_t>(row)]);
    const std::string day = info.notAfter.substr(0, 10);
    // The expectation asks the clock too instead of fixing a text, so the test keeps holding on
    // the day a built-in certificate runs out.
    EXPECT_EQ(testing::cellText(*window.certificates(), row, CertificateTableModel::validColumn),
              hasExpired(info.notAfter, std::chrono::system_clock::now()) ? "Expired " + day : day);
  }
  const std::string fingerprint = testing::cellText(*window.certificates(), 4, CertificateTableModel::fingerprintColumn);
  // 32 bytes at two digits each, with one separator between neighbours: 64 + 31 = 95 characters.
  EXPECT_EQ(fingerprint.size(), 32u * 3 - 1) << fingerprint;
  // The last one added is selected, ready to be looked at or removed.
  ASSERT_TRUE(window.table()->selectionModel()->isRowSelected(5, {}));

  // The trust column is filled in some time after construction, so the event loop has to run
  // before its texts can be compared.
  ASSERT_TRUE(testing::waitFor([&] { return window.knowsTrust(); }));
  EXPECT_EQ(column(window, CertificateTableModel::trustColumn),
            (std::vector<std::string>{"Not trusted", "Not trusted", "Not trusted", "Not trusted",
                                      "Trusted by this system", "Not trusted"}));
}

TEST_F(CertificatesWindowTest, WithoutATrustStoreTrustIsUnknown) {
  // Neither path exists in this test's tree, so the read finds no store. The column must then say
  // "Unknown", because "Not trusted" would claim a lookup that never took place.
  sources.readTrustStore = [this] { return TrustStore::read(files.path("none.pem").string(), files.path("none").string()); };
  AppModel model;
  CertificatesWindow window(model, nullptr, sources);
  ASSERT_TRUE(testing::waitFor([&] { return window.knowsTrust(); }));
  EXPECT_EQ(column(window, CertificateTableModel::trustColumn), std::vector<std::string>(4, "Unknown"));
}

TEST_F(CertificatesWindowTest, OnlyAddedCertificatesCanBeRemoved) {
  AppModel model;
  // An empty result means that both files were accepted. They are added before the window exists,
  // so it opens with six rows.
  ASSERT_TRUE(model.addCertificates({rsa, ec}).empty());
  CertificatesWindow window(model, nullptr, sources);
  ASSERT_NO_FATAL_FAILURE(showWithTableFocused(window));
  for (int row = 0; row < 4; ++row) {
    selectRow(window, row);
    EXPECT_FALSE(window.removeButton()->isEnabled()) << row;
    // Calls the removal directly, past the disabled button, and the next line tries the key. A
    // built-in row has to survive all three ways, not just the button.
    window.removeSelected();
    QTest::keyClick(window.table(), Qt::Key_Delete);
  }
  EXPECT_EQ(model.targets().size(), 6u);

  selectRow(window, 4);
  EXPECT_TRUE(window.removeButton()->isEnabled());
  window.removeButton()->click();
  // Removing row 4, the RSA certificate, moves the EC one up from row 5 to row 4.
  EXPECT_EQ(column(window, CertificateTableModel::nameColumn), builtInNamesAnd({"Example EC Root"}));
  // The next row takes the removed one's place; Delete removes it too.
  ASSERT_TRUE(window.table()->selectionModel()->isRowSelected(4, {}));
  window.table()->setFocus();
  QTest::keyClick(window.table(), Qt::Key_Delete);
  EXPECT_EQ(column(window, CertificateTableModel::nameColumn), builtInNamesAnd({}));
  EXPECT_FALSE(window.removeButton()->isEnabled()) << "the selection moved to a built-in row";
}

// An accidental add of a bundle goes in one step: select the rows, press
// Delete once. Built-in rows in the selection stay.
TEST_F(CertificatesWindowTest, SeveralSelectedRowsAreRemovedAtOnce) {
  AppModel model;
  ASSERT_TRUE(model.addCertificates({rsa, ec}).empty());
  CertificatesWindow window(model, nullptr, sources);
  ASSERT_NO_FATAL_FAILURE(showWithTableFocused(window));
  // Covers rows 3 to 5: the last built-in certificate and both added ones. One Delete must take
  // rows 4 and 5 and leave row 3.
  window.table()->selectionModel()->select(
      QItemSelection(window.certificates()->index(3, 0),
                     window.certificates()->index(5, CertificateTableModel::fingerprintColumn)),
      QItemSelectionModel::ClearAndSelect);
  EXPECT_TRUE(window.removeButton()->isEnabled()) << "the selection holds added rows";
  QTest::keyClick(window.table(), Qt::Key_Delete);
  EXPECT_EQ(column(window, CertificateTableModel::nameColumn), builtInNamesAnd({}));

  // Undo brings both back, and keeps them for the next launch.
  ASSERT_TRUE(window.notice()->isVisible());
  EXPECT_EQ(window.notice()->label()->text(), QStringLiteral("Removed 2 certificates."));
  window.notice()->actionButton()->click();
  // The restored certificates return in their old order, RSA before EC.
  EXPECT_EQ(column(window, CertificateTableModel::nameColumn), builtInNamesAnd({"Example RSA Root", "Example EC Root"}));
  // A second model built on the same data folder sees just what was stored there, so four built-in
  // and two added targets show that Undo wrote its result to disk.
  AppModel next;
  EXPECT_EQ(next.targets().size(), 6u);
}

TEST_F(CertificatesWindowTest, WhatCannotBeAddedIsNamedInAMessage) {
  const std::string notACertificate = files.file("notes.txt", "just some notes\n").string();
  AppModel model;
  CertificatesWindow window(model, nullptr, sources);
  window.show();
  // Two files are refused and the last one is good. The good one must still be added, so a refusal
  // may not end the batch.
  window.addFiles({QString::fromStdString(edwards), QString::fromStdString(notACertificate), QString::fromStdString(rsa)});
  ASSERT_NE(window.messageBox(), nullptr);
  EXPECT_TRUE(window.messageBox()->isVisible());
  // Both texts are joined, so the checks below hold whichever of the two parts names a file.
  const QString told = window.messageBox()->text() + QLatin1Char('\n') + window.messageBox()->informativeText();
  EXPECT_NE(told.indexOf(QStringLiteral("Some certificates were not added")), -1) << told.toStdString();
  // The sentence is the box's text; its title bar, which a small box cuts, holds only the window's name.
  EXPECT_EQ(window.messageBox()->windowTitle(), QStringLiteral("Certificates"));
  // The refused certificate is reported by its own name, while the notes, which have no such name,
  // are reported by path.
  EXPECT_NE(told.indexOf(QStringLiteral("Edwards Root")), -1) << told.toStdString();
  EXPECT_NE(told.indexOf(QString::fromStdString(notACertificate)), -1) << told.toStdString();
  EXPECT_EQ(column(window, CertificateTableModel::nameColumn), builtInNamesAnd({"Example RSA Root"}));

  // Adding what is there already says so instead of doing nothing silently.
  window.messageBox()->close();
  // Waits until the first box is gone, so that the box checked below can only come from the second
  // call.
  ASSERT_TRUE(testing::waitFor([&] { return window.messageBox() == nullptr; }));
  window.addFiles({QString::fromStdString(rsa)});
  ASSERT_NE(window.messageBox(), nullptr);
  EXPECT_NE(window.messageBox()->informativeText().indexOf(QStringLiteral("in the list already")), -1);
}

TEST_F(CertificatesWindowTest, StoredCertificatesThatCannotBeReadAreShownAsAWarning) {
  std::filesystem::create_directories(home.path() / "Vellum");
  // The unreadable block comes first and a good one follows, so the test also shows that one bad
  // entry doesn't cost the rest. The temporary stream closes at the end of this statement, which
  // puts the text on disk before the AppModel reads it.
  std::ofstream(home.path() / "Vellum/Certificates.pem")
      << "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n" << testing::pemOf(rsaDer);
  AppModel model;
  CertificatesWindow window(model, nullptr, sources);
  // isVisible() holds only when the parents are shown as well, so the window is shown before the
  // warning is checked.
  window.show();
  EXPECT_TRUE(window.startProblems()->isVisible());
  EXPECT_NE(window.startProblems()->text().indexOf(QStringLiteral("Certificates.pem")), -1);
  EXPECT_EQ(column(window, CertificateTableModel::nameColumn), builtInNamesAnd({"Example RSA Root"}));
}

// A run's bar shows the certificates that run searched for, whatever the
// catalogue holds now: the built-in four for a run that recorded none (an
// old run, a `vellum-scan --save` run), its own list for one that did, and
// every name its findings hold besides.
TEST_F(CertificatesWindowTest, TheRunViewsBarShowsTheCertificatesItsRunSearchedFor) {
  vellum::Run builtInRun = testing::sampleRun("/srv", 9);
  vellum::Run recorded = testing::sampleRun("/opt", 10);
  recorded.certificates = builtInNamesAnd({"Example RSA Root"});
  recorded.hits.push_back(Hit{.path = "/opt/rsa.pem", .found = {Found{.certificate = "Example RSA Root"}}});
  // Both runs are saved before the model is built, so it finds them in its data folder and the
  // views can open them by id.
  home.save(builtInRun);
  home.save(recorded);
  AppModel model;
  // This certificate is in the catalogue but in neither run, so it must appear on neither bar.
  ASSERT_TRUE(model.addCertificates({ec}).empty());
  RunView plain(model, builtInRun.id);
  RunView withAdded(model, recorded.id);
  const auto names = [](const RunView& view) { return view.certificateBar()->names(); };
  EXPECT_EQ(names(plain), builtInNamesAnd({})) << "an added certificate is no entry of a run that never searched for it";
  EXPECT_EQ(names(withAdded), builtInNamesAnd({"Example RSA Root"}));
  EXPECT_EQ(withAdded.certificateBar()->buttons().back()->count(), 1);

  // Filters on the third entry before the catalogue changes. The entry at index 2 must still be
  // active afterwards, with its count of 2 files.
  plain.toggleFilter(testing::kAaa);
  ASSERT_TRUE(model.addCertificates({rsa}).empty());
  EXPECT_EQ(names(plain), builtInNamesAnd({})) << "adding more changes no stored run's bar";
  EXPECT_TRUE(plain.certificateBar()->buttons()[2]->isActive());
  EXPECT_EQ(plain.certificateBar()->buttons()[2]->count(), 2);
  EXPECT_EQ(names(withAdded), builtInNamesAnd({"Example RSA Root"}));

  // A stored run that names a certificate since removed still shows it.
  vellum::Run found = testing::sampleRun("/home", 11);
  // This run records no catalogue, so the hit alone can bring the fifth name onto the bar.
  found.hits.push_back(Hit{.path = "/home/rsa.pem", .found = {Found{.certificate = "Example RSA Root"}}});
  home.save(found);
  ASSERT_EQ(model.removeCertificate("Example RSA Root"), std::nullopt);
  // The run was saved after the model had been built, so it's handed over explicitly before a view
  // opens it.
  model.insertStoredRun(found);
  RunView stored(model, found.id);
  EXPECT_EQ(names(stored), builtInNamesAnd({"Example RSA Root"}));
}

}  // namespace
}  // namespace vellum
