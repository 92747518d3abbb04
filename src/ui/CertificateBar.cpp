// SPDX-License-Identifier: MIT
#include "ui/CertificateBar.h"

#include <QHBoxLayout>

#include "ui/Appearance.h"
#include "ui/CertificateButton.h"

namespace vellum {

CertificateBar::CertificateBar(const std::vector<Target>& targets, QWidget* parent) : QWidget(parent) {
  makeCallout(*this);
  auto* layout = new QHBoxLayout(this);
  // Margins of 10 at the sides and 8 above and below, and 16 between the
  // labels; the buttons' own padding is part of each.
  constexpr int pad = CertificateButton::kPadding;
  layout->setContentsMargins(10 - pad, 8 - pad, 10, 8 - pad);
  layout->setSpacing(16 - 2 * pad);
  for (const Target& target : targets) {
    auto* button = new CertificateButton(QString::fromStdString(target.name), this);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    names_.push_back(target.name);
    buttons_.push_back(button);
    connect(button, &CertificateButton::clicked, this, [this, name = target.name] { emit clicked(name); });
  }
  layout->addStretch(1);
}

void CertificateBar::setCounts(const std::function<std::int64_t(const std::string&)>& fileCount) {
  for (std::size_t entry = 0; entry < buttons_.size(); ++entry) buttons_[entry]->setCount(fileCount(names_[entry]));
}

void CertificateBar::setFilter(const std::optional<std::string>& filter) {
  for (std::size_t entry = 0; entry < buttons_.size(); ++entry) buttons_[entry]->setActive(filter == names_[entry]);
}

}  // namespace vellum
