// SPDX-License-Identifier: MIT
#include "ui/CertificateBar.h"

#include <QFontMetrics>
#include <QLayout>

#include <gtest/gtest.h>

#include "UiFixtures.h"
#include "matching/Target.h"
#include "ui/CertificateButton.h"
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
  CertificateBar bar(Target::all());
  bar.setCounts([](const std::string&) { return std::int64_t{12}; });
  bar.resize(1400, 60);
  const auto& buttons = bar.buttons();
  ASSERT_EQ(buttons.size(), 4u);
  for (std::size_t active = 0; active < buttons.size(); ++active) {
    bar.setFilter(Target::all()[active].name);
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

}  // namespace
}  // namespace vellum
