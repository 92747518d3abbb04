// SPDX-License-Identifier: MIT
#include "ui/CertificateBar.h"

#include <QFontMetrics>
#include <QLayout>

#include <gtest/gtest.h>

#include "UiFixtures.h"
#include "matching/Target.h"
#include "records/Run.h"
#include "ui/CertificateButton.h"
#include "ui/Formats.h"

namespace vellum {
namespace {

// The right edge of what an entry draws: its name, a gap and its count, in
// the weight it is drawn in.
int drawnRight(const CertificateButton& button, bool active) {
  // The font starts from the button's own, so family and size match what is drawn and only the
  // weight is chosen here. DemiBold glyphs are usually wider, so measuring the active entry in the
  // normal weight would put its edge too far left.
  QFont font = button.font();
  font.setWeight(active ? QFont::DemiBold : QFont::Normal);
  const QFontMetrics metrics(font);
  // The count follows the last space, so names may hold spaces themselves: "Code Signing 12" gives
  // the count "12" and, less that and one space, the 15 - 2 - 1 = 12 characters of the name.
  const QString count = button.text().section(QLatin1Char(' '), -1);
  const QString name = button.text().left(button.text().size() - count.size() - 1);
  return button.x() + CertificateButton::kPadding + metrics.horizontalAdvance(name) + 4 +
         metrics.horizontalAdvance(count);
}

TEST(CertificateBar, TheActiveEntryStandsAsFarFromItsNeighbourAsAnyOther) {
  CertificateBar bar(CertificateBar::namesFor(vellum::Run{}, Target::all()));
  bar.setCounts([](const std::string&) { return std::int64_t{12}; });
  bar.resize(1400, 60);
  const auto& buttons = bar.buttons();
  ASSERT_EQ(buttons.size(), 4u);
  for (std::size_t active = 0; active < buttons.size(); ++active) {
    bar.setFilter(Target::all()[active].name);
    // The bar is never shown and no event loop runs here, so the layout is brought up to date by
    // hand; x() could otherwise still hold the positions from before the filter changed.
    bar.layout()->activate();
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
  // Makes one hit per entry of `found`, repeats included, so "Gone" listed twice gives two hits
  // that must still show as one name. An empty `recorded` leaves the run without a catalogue of
  // its own.
  const auto runWith = [](std::vector<std::string> recorded, std::vector<std::string> found) {
    vellum::Run run;
    run.certificates = std::move(recorded);
    for (const std::string& name : found) run.hits.push_back(Hit{.path = "/f/" + name, .found = {Found{.certificate = name}}});
    return run;
  };
  std::vector<Target> catalogue = Target::all();
  // Only names are compared below, so the new target can reuse the first one's certificate bytes.
  catalogue.push_back(*Target::fromDer("Added Now", catalogue[0].certificate));
  const struct {
    const char* name;
    vellum::Run run;
    std::vector<std::string> shown;
  } cases[] = {
      {"a run of the built-in four follows the current catalogue", runWith({}, {kAaa}),
       {kTls, kCodeSigning, kAaa, kEcc, "Added Now"}},
      {"a run that recorded its catalogue shows that", runWith({kTls, "Removed Since"}, {"Removed Since"}),
       {kTls, "Removed Since"}},
      {"a stored run naming a certificate removed since shows it at the end", runWith({}, {"Gone", kEcc, "Gone"}),
       {kTls, kCodeSigning, kAaa, kEcc, "Added Now", "Gone"}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(CertificateBar::namesFor(testCase.run, catalogue), testCase.shown) << testCase.name;
  }
}

TEST(CertificateBar, NewNamesReplaceTheEntriesAndTheSameNamesKeepThem) {
  CertificateBar bar({"One", "Two"});
  // Kept to tell by its address whether the button survived; it is not used again once the names
  // change.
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
  bar.layout()->activate();
  EXPECT_LT(bar.buttons()[1]->x(), bar.buttons()[2]->x());
  // Three entries stretched over the 800 pixels would put the last one's right edge near 800, so
  // staying under 400 shows they are packed to the left.
  EXPECT_LT(bar.buttons()[2]->geometry().right(), 400);
}

}  // namespace
}  // namespace vellum
