// SPDX-License-Identifier: MIT
#include "ui/run/CertificateBar.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/UiFixtures.h"
#include "matching/Target.h"
#include "records/Run.h"
#include "ui/run/CertificateButton.h"
#include "ui/Formats.h"

namespace vellum {
namespace {

// The right edge of what an entry draws: its name, a gap and its count, in
// the weight it is drawn in.
int drawnRight(const CertificateButton& button, bool active) {
  QFont font = button.font();
  font.setWeight(active ? QFont::DemiBold : QFont::Normal);
  const QFontMetrics metrics(font);
  const QString count = button.text().section(QLatin1Char(' '), -1);
  const QString name = button.text().left(button.text().size() - count.size() - 1);
  return button.x() + CertificateButton::kPadding + metrics.horizontalAdvance(name) + 4 +
         metrics.horizontalAdvance(count);
}

TEST(CertificateBar, TheActiveEntryStandsAsFarFromItsNeighbourAsAnyOther) {
  CertificateBar bar(CertificateBar::namesFor(vellum::Run{}));
  bar.setCounts([](const std::string&) { return std::int64_t{12}; });
  bar.resize(1400, 60);
  bar.show();
  const auto& buttons = bar.buttons();
  ASSERT_EQ(buttons.size(), 4u);
  for (std::size_t active = 0; active < buttons.size(); ++active) {
    bar.setFilter(Target::all()[active].name);
    // From the end of one entry's drawing to the start of the next one's.
    std::vector<int> gaps;
    for (std::size_t entry = 0; entry + 1 < buttons.size(); ++entry) {
      gaps.push_back(buttons[entry + 1]->x() + CertificateButton::kPadding - drawnRight(*buttons[entry], entry == active));
    }
    for (const int gap : gaps) EXPECT_EQ(gap, gaps.front()) << "active entry " << active;
    EXPECT_GE(gaps.front(), 12) << "active entry " << active;
  }
}

TEST(CertificateBar, ARunShowsItsOwnCatalogueAndEveryNameItsFindingsHold) {
  using testing::kAaa;
  using testing::kCodeSigning;
  using testing::kEcc;
  using testing::kTls;
  const auto runWith = [](std::vector<std::string> recorded, std::vector<std::string> found) {
    vellum::Run run;
    run.certificates = std::move(recorded);
    for (const std::string& name : found) run.hits.push_back(Hit{.path = "/f/" + name, .found = {Found{.certificate = name}}});
    return run;
  };
  const struct {
    const char* name;
    vellum::Run run;
    std::vector<std::string> shown;
  } cases[] = {
      {"a run that recorded none searched the built-in four, whatever was added since", runWith({}, {kAaa}),
       {kTls, kCodeSigning, kAaa, kEcc}},
      {"a run that recorded its catalogue shows that", runWith({kTls, "Removed Since"}, {"Removed Since"}),
       {kTls, "Removed Since"}},
      {"a stored run naming a certificate removed since shows it at the end", runWith({}, {"Gone", kEcc, "Gone"}),
       {kTls, kCodeSigning, kAaa, kEcc, "Gone"}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(CertificateBar::namesFor(testCase.run), testCase.shown) << testCase.name;
  }
}

TEST(CertificateBar, NewNamesReplaceTheEntriesAndTheSameNamesKeepThem) {
  CertificateBar bar({"One", "Two"});
  CertificateButton* first = bar.buttons().front();
  EXPECT_FALSE(bar.setNames({"One", "Two"}));
  EXPECT_EQ(bar.buttons().front(), first);
  EXPECT_TRUE(bar.setNames({"One", "Two", "Three"}));
  std::vector<QString> shown;
  for (const CertificateButton* button : bar.buttons()) shown.push_back(button->name());
  EXPECT_EQ(shown, (std::vector<QString>{"One", "Two", "Three"}));
  std::string clicked;
  QObject::connect(&bar, &CertificateBar::clicked, [&clicked](const std::string& name) { clicked = name; });
  bar.buttons().back()->click();
  EXPECT_EQ(clicked, "Three");
  // The entries stay at the leading edge, in order.
  bar.resize(800, 40);
  bar.show();
  EXPECT_LT(bar.buttons()[1]->x(), bar.buttons()[2]->x());
  EXPECT_LT(bar.buttons()[2]->geometry().right(), 400);
}

// `count` certificate names: the built-in four, then added ones, some of
// them long enough to need eliding.
std::vector<std::string> catalogueOf(std::size_t count) {
  std::vector<std::string> names;
  for (const Target& target : Target::all()) names.push_back(target.name);
  for (std::size_t added = names.size(); added < count; ++added) {
    names.push_back(added % 3 == 0 ? "Certificate Authority of a Very Long Organisation Name, Division " +
                                         std::to_string(added)
                                   : "Root CA " + std::to_string(added));
  }
  names.resize(count);
  return names;
}

// The bar at the catalogue sizes people meet: the built-in four, a few
// added, and the system bundle added. At every size each entry on the bar
// is readable (whole, or elided with the whole name as its tooltip), the
// entries with findings stand first, the bar is one Tab stop, and it asks
// no width of the window's splitter.
TEST(CertificateBar, FitsAnyCatalogueSize) {
  for (const std::size_t size : {std::size_t{4}, std::size_t{7}, std::size_t{150}}) {
    SCOPED_TRACE(size);
    const std::vector<std::string> names = catalogueOf(size);
    QSplitter split;
    auto* sidebar = new QWidget(&split);
    sidebar->setMinimumWidth(180);
    auto* bar = new CertificateBar(names, &split);
    // The last certificate of the catalogue was found most, the first twice.
    bar->setCounts([&names](const std::string& name) -> std::int64_t {
      if (name == names.back()) return 9;
      return name == names.front() ? 2 : 0;
    });
    split.resize(900, 80);
    split.setSizes({220, 680});
    split.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    const int sidebarWidth = split.sizes().front();

    EXPECT_LE(bar->minimumSizeHint().width(), 120);
    const std::vector<CertificateButton*> order = bar->shownOrder();
    EXPECT_EQ(order[0]->name().toStdString(), names.back());
    if (size > 1) {
      EXPECT_EQ(order[1]->name().toStdString(), names.front());
    }
    ASSERT_GE(bar->visibleCount(), 2);
    for (int entry = 0; entry < bar->visibleCount(); ++entry) {
      const CertificateButton& button = *order[static_cast<std::size_t>(entry)];
      EXPECT_TRUE(button.isVisible()) << button.name().toStdString();
      EXPECT_LE(button.geometry().right(), bar->width()) << button.name().toStdString();
      if (button.shownName() != button.name()) {
        EXPECT_TRUE(button.shownName().endsWith(QChar(0x2026))) << button.name().toStdString();
        EXPECT_EQ(button.toolTip(), button.name());
      }
    }
    const bool overflows = bar->visibleCount() < static_cast<int>(size);
    EXPECT_EQ(size == 4, !overflows) << "the built-in four fit at 900 pixels";
    EXPECT_EQ(bar->moreButton()->isVisible(), overflows);
    if (overflows) {
      EXPECT_EQ(bar->moreButton()->name(), QStringLiteral("+%1 more").arg(size - bar->visibleCount()));
      EXPECT_LE(bar->moreButton()->geometry().right(), bar->width());
    }

    // One Tab stop: the bar, never its entries.
    int stops = 0;
    for (const QWidget* child : bar->findChildren<QWidget*>()) {
      if (child->isVisible() && (child->focusPolicy() & Qt::TabFocus)) ++stops;
    }
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(bar->focusPolicy() & Qt::TabFocus);

    // Every certificate can be chosen from the keyboard: to the end of the
    // bar, then the list, narrowed by typing.
    bar->setFocus();
    std::string clicked;
    QObject::connect(bar, &CertificateBar::clicked, [&clicked](const std::string& name) { clicked = name; });
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Space);
    EXPECT_EQ(clicked, names.front());
    if (overflows) {
      QTest::keyClick(bar, Qt::Key_End);
      QTest::keyClick(bar, Qt::Key_Return);
      ASSERT_TRUE(bar->list()->isVisible());
      EXPECT_EQ(bar->list()->shownNames().size(), size);
      const std::size_t wanted = size - 2;
      QTest::keyClicks(bar->list()->search(), QString::fromStdString(names[wanted]).toUpper());
      EXPECT_EQ(bar->list()->shownNames().front(), names[wanted]);
      QTest::keyClick(bar->list()->search(), Qt::Key_Return);
      EXPECT_EQ(clicked, names[wanted]);
      EXPECT_FALSE(bar->list()->isVisible());
      // The chosen filter takes a place on the bar.
      bar->setFilter(names[wanted]);
      EXPECT_TRUE(bar->buttons()[wanted]->isVisible());
    }
    EXPECT_EQ(split.sizes().front(), sidebarWidth);
  }
}

}  // namespace
}  // namespace vellum
