#include "ui/CertificateBar.h"

#include <QHBoxLayout>

#include "ui/Appearance.h"
#include "ui/CertificateButton.h"

namespace vellum {

CertificateBar::CertificateBar(const std::vector<Target>& targets, QWidget* parent) : QWidget(parent) {
  makeCallout(*this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10 - 4, 8 - 4, 10, 8 - 4);  // the buttons pad themselves by 4
  layout->setSpacing(16 - 2 * 4);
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
