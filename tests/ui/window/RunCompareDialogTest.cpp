// SPDX-License-Identifier: MIT
#include "ui/window/RunCompareDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include "ui/UiFixtures.h"

namespace vellum {
namespace {

// Turns each top-level item into one string, its cells joined in column order, so a test can
// compare the whole table, row order included, in a single expectation. Child items are not
// visited.
std::vector<std::string> rowsOf(const QTreeWidget& tree) {
  std::vector<std::string> rows;
  for (int row = 0; row < tree.topLevelItemCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < tree.columnCount(); ++column) cells << tree.topLevelItem(row)->text(column);
    rows.push_back(cells.join(QStringLiteral(" | ")).toStdString());
  }
  return rows;
}

TEST(RunCompareDialog, ShowsTheCopiesNewRemovedAndMovedSinceTheEarlierRun) {
  const vellum::Run earlier = testing::sampleRun("/srv", 9);
  vellum::Run later = testing::sampleRun("/srv", 10);
  // This has to come before the push_back below, since pop_back would otherwise take away the
  // newly added hit.
  later.hits.pop_back();                                // /srv/keys/ecc.der is gone
  later.hits[1].found[1].offset = 2100;                 // a copy in the bundle moved
  // The new file reuses the certificate name of the first hit, so only its path makes it new.
  later.hits.push_back({"/srv/new/ca.pem", {{later.hits[0].found[0].certificate, Encoding::der, 7, 48}}});

  const RunCompareDialog dialog(earlier, later);
  // Row order is checked too: Removed, New, Moved, which here is also path order.
  EXPECT_EQ(rowsOf(*dialog.changes()), (std::vector<std::string>{
                                           "Removed | /srv/keys/ecc.der | emSign ECC Root CA - G3 | DER | 27",
                                           "New | /srv/new/ca.pem | AAA Certificate Services | DER | 7",
                                           "Moved | /srv/web/ca-bundle.pem | AAA Certificate Services | Base64 | 1960 \u2192 2100",
                                       }));
  // Only the ending is compared, leaving the text before the counts free.
  EXPECT_TRUE(dialog.summary()->text().endsWith(QStringLiteral(": 1 new \u00B7 1 removed \u00B7 1 moved"))) << dialog.summary()->text().toStdString();
}

}  // namespace
}  // namespace vellum
