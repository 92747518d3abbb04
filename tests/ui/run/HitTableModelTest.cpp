// SPDX-License-Identifier: MIT
#include "ui/run/HitTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

#include "ui/UiFixtures.h"
#include "packages/PackageOwners.h"
#include "support/DpkgDatabase.h"
#include "ui/run/HitFilterModel.h"

namespace vellum {
namespace {

using testing::kAaa;
using testing::kCodeSigning;
using testing::kEcc;
using testing::kTls;

// Checks a table model that shows one row per hit of a run, and the filter model stacked on top of
// it. The table reads the run through a callable, so tests change `run` in place and then announce
// the new hits with noteHitsAppended(). Announced rows appear only at a flush, which either comes
// by itself once the event loop runs or is forced with flush(). The run is declared before the
// table and the table before its tester, so each outlives what looks at it.
struct HitTableModelTest : ::testing::Test {
  vellum::Run run = testing::sampleRun("/srv");
  HitTableModel table{[this] { return &run; }};
  QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::Warning};
};

TEST_F(HitTableModelTest, ShowsEveryHitWithItsCertificatesAndFormats) {
  ASSERT_EQ(table.rowCount(), 4);
  ASSERT_EQ(table.columnCount(), 4);
  EXPECT_EQ(table.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "File");
  EXPECT_EQ(table.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "Certificate");
  EXPECT_EQ(table.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "Format");
  EXPECT_EQ(table.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "Package");
  EXPECT_EQ(testing::cellText(table, 1, 0), "/srv/web/ca-bundle.pem");
  EXPECT_EQ(testing::cellText(table, 1, 1), kTls + ", " + kAaa);
  // Row 1 has two findings, both Base64, and the format is named once.
  EXPECT_EQ(testing::cellText(table, 1, 2), "Base64");
  EXPECT_EQ(testing::cellText(table, 2, 1), kTls);  // one name for two findings
  EXPECT_EQ(testing::cellText(table, 2, 2), "Base64, DER");
  EXPECT_EQ(testing::cellText(table, 3, 2), "DER");
}

TEST_F(HitTableModelTest, ThePackageColumnNamesEachFilesOwnerOnceALookupIsGiven) {
  testing::DpkgDatabase dpkg;
  dpkg.list("ca-certificates", {"/.", "/srv/web", "/srv/web/ca-bundle.pem"});
  // A second owner of the same file, listed with an architecture suffix. The cell must name both
  // packages and drop the ":i386".
  dpkg.list("bundle-b:i386", {"/.", "/srv/web/ca-bundle.pem"});
  for (int row = 0; row < table.rowCount(); ++row) EXPECT_EQ(testing::cellText(table, row, 3), "") << row;

  QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
  table.setPackageOwners(std::make_shared<const PackageOwners>(PackageOwners::load(dpkg.infoFolder(), {})));
  // One signal spans the whole column, from row 0 to row 3, rather than one for each changed row.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toModelIndex(), table.index(0, HitTableModel::packageColumn));
  EXPECT_EQ(changed.at(0).at(1).toModelIndex(), table.index(table.rowCount() - 1, HitTableModel::packageColumn));
  for (int row = 0; row < table.rowCount(); ++row) {
    const bool owned = testing::cellText(table, row, 0) == "/srv/web/ca-bundle.pem";
    const std::string expected = owned ? "bundle-b, ca-certificates" : "";
    EXPECT_EQ(testing::cellText(table, row, 3), expected) << row;
  }
  // A null lookup is allowed and empties the column again.
  table.setPackageOwners(nullptr);
  EXPECT_EQ(testing::cellText(table, 1, 3), "");
}

TEST_F(HitTableModelTest, CountsFilesNotFindings) {
  EXPECT_EQ(table.fileCount(kTls), 2);  // trust.bin has two TLS findings and counts once
  EXPECT_EQ(table.fileCount(kCodeSigning), 0);
  EXPECT_EQ(table.fileCount(kAaa), 2);
  EXPECT_EQ(table.fileCount(kEcc), 1);
}

TEST_F(HitTableModelTest, ArrivingHitsAreInsertedInBurstsNeverReset) {
  QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&table, &QAbstractItemModel::modelReset);
  // A copy, because the push_back calls below may reallocate `run.hits` and leave a reference
  // dangling.
  const Hit extra = run.hits.front();
  for (int count = 0; count < 500; ++count) {
    run.hits.push_back({"/srv/more/" + std::to_string(count), extra.found});
    table.noteHitsAppended();
  }
  EXPECT_EQ(table.rowCount(), 4);  // not before the flush
  // Nothing calls flush() here: wait() runs the event loop for up to two seconds until the table
  // inserts the rows on its own.
  ASSERT_TRUE(inserted.wait(2000));
  ASSERT_EQ(inserted.count(), 1);  // the whole burst in one insertion
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 4);
  // The new rows follow the four old ones, so the last is 4 + 500 - 1 = 503.
  EXPECT_EQ(inserted.at(0).at(2).toInt(), 503);
  EXPECT_EQ(table.rowCount(), 504);
  // The copied hit holds an AAA finding, so the 2 files of the sample run become 502.
  EXPECT_EQ(table.fileCount(kAaa), 502);

  run.hits.push_back({"/srv/last", extra.found});
  table.noteHitsAppended();
  // Inserts the waiting row at once, with no event loop needed.
  table.flush();
  EXPECT_EQ(inserted.count(), 2);
  EXPECT_EQ(testing::cellText(table, 504, 0), "/srv/last");
  // A reset would make attached views lose their selection, so growth has to arrive as insertions.
  EXPECT_EQ(reset.count(), 0);
}

TEST_F(HitTableModelTest, FilterShowsHitsOfOneCertificateInRunOrder) {
  HitFilterModel filtered(table);
  QAbstractItemModelTester filterTester(&filtered, QAbstractItemModelTester::FailureReportingMode::Warning);
  filtered.setCertificate(kTls);
  EXPECT_EQ(testing::fileColumn(filtered), (std::vector<std::string>{"/srv/web/ca-bundle.pem", "/srv/lib/trust.bin"}));
  filtered.setCertificate(kCodeSigning);
  EXPECT_EQ(filtered.rowCount(), 0);
  filtered.setCertificate(kEcc);
  EXPECT_EQ(testing::fileColumn(filtered), (std::vector<std::string>{"/srv/keys/ecc.der"}));

  // Hits arriving under a filter appear only when they match it.
  run.hits.push_back({"/srv/new-ecc", {{kEcc, Encoding::der, 0, 48}}});
  run.hits.push_back({"/srv/new-aaa", {{kAaa, Encoding::der, 0, 48}}});
  // One notice covers both hits appended above, since the flush takes in whatever the run has
  // gained.
  table.noteHitsAppended();
  table.flush();
  EXPECT_EQ(testing::fileColumn(filtered), (std::vector<std::string>{"/srv/keys/ecc.der", "/srv/new-ecc"}));

  // No certificate means no filter: the four sample hits and the two new ones all show.
  filtered.setCertificate(std::nullopt);
  EXPECT_EQ(filtered.rowCount(), 6);
}

TEST(HitTableModel, AGoneRunShowsNothingAndDoesNotCrash) {
  vellum::Run run = testing::sampleRun("/srv");
  const vellum::Run* source = &run;
  // Captures the pointer by reference, so setting `source` to null below makes the run vanish from
  // under a table that already counted its rows.
  HitTableModel table([&source] { return source; });
  source = nullptr;
  EXPECT_EQ(table.hit(0), nullptr);
  EXPECT_FALSE(table.data(table.index(0, 0), Qt::DisplayRole).isValid());
  table.flush();
  // The row count stays at what views were last told, even though the flush found no run. Rows may
  // not disappear without a removal signal, so cells turn blank instead.
  EXPECT_EQ(table.rowCount(), 4);
}

}  // namespace
}  // namespace vellum
