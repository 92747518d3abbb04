// SPDX-License-Identifier: MIT
#include "ui/CertificateBar.h"

#include <QHBoxLayout>

#include <algorithm>
#include <set>

#include "records/Run.h"
#include "ui/Appearance.h"
#include "ui/CertificateButton.h"

namespace vellum {

// Keeps a row of buttons in step with a list of names. setNames replaces buttons_ and names_
// together, so that entry i of one belongs to entry i of the other, and setCounts and setFilter
// rely on that pairing. The constructor adds the trailing stretch before its first setNames call,
// because new buttons are inserted in front of it.
CertificateBar::CertificateBar(std::vector<std::string> names, QWidget* parent) : QWidget(parent) {
  makeCallout(*this);
  layout_ = new QHBoxLayout(this);
  // Margins of 10 at the sides and 8 above and below, and 16 between the
  // labels; the buttons' own padding is part of each.
  constexpr int pad = CertificateButton::kPadding;
  layout_->setContentsMargins(10 - pad, 8 - pad, 10, 8 - pad);
  layout_->setSpacing(16 - 2 * pad);
  layout_->addStretch(1);
  setNames(std::move(names));
}

std::vector<std::string> CertificateBar::namesFor(const Run& run, const std::vector<Target>& catalogue) {
  std::vector<std::string> names = run.certificates;
  if (names.empty()) {
    for (const Target& target : catalogue) names.push_back(target.name);
  }
  // The set only answers whether a name is already listed; the order comes from the vector.
  // insert().second is true the first time a name is seen, so a certificate found in many files is
  // added once.
  std::set<std::string> listed(names.begin(), names.end());
  for (const Hit& hit : run.hits) {
    for (const Found& found : hit.found) {
      if (listed.insert(found.certificate).second) names.push_back(found.certificate);
    }
  }
  return names;
}

bool CertificateBar::setNames(std::vector<std::string> names) {
  // While there are no buttons the call goes on and returns true, even for an empty list.
  if (names == names_ && !buttons_.empty()) return false;
  for (CertificateButton* button : buttons_) delete button;
  buttons_.clear();
  names_ = std::move(names);
  for (const std::string& name : names_) {
    auto* button = new CertificateButton(QString::fromStdString(name), this);
    // Before the stretch that keeps the entries at the leading edge.
    layout_->insertWidget(layout_->count() - 1, button, 0, Qt::AlignVCenter);
    buttons_.push_back(button);
    // The name is captured by value, since names_ is replaced by a later setNames.
    connect(button, &CertificateButton::clicked, this, [this, name] { emit clicked(name); });
  }
  return true;
}

void CertificateBar::setCounts(const std::function<std::int64_t(const std::string&)>& fileCount) {
  for (std::size_t entry = 0; entry < buttons_.size(); ++entry) buttons_[entry]->setCount(fileCount(names_[entry]));
}

void CertificateBar::setFilter(const std::optional<std::string>& filter) {
  // An empty filter equals no name, so every button becomes inactive.
  for (std::size_t entry = 0; entry < buttons_.size(); ++entry) buttons_[entry]->setActive(filter == names_[entry]);
}

}  // namespace vellum
