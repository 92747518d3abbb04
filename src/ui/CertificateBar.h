// SPDX-License-Identifier: MIT
// The row of certificate entries above the run view's table: one
// CertificateButton per target in catalogue order, pushed to the leading
// edge. Clicking an entry reports its name; the run view decides the filter.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "matching/Target.h"

namespace vellum {

class CertificateButton;

class CertificateBar : public QWidget {
  Q_OBJECT

 public:
  explicit CertificateBar(const std::vector<Target>& targets, QWidget* parent = nullptr);

  // Sets every entry's count from `fileCount` of its name.
  void setCounts(const std::function<std::int64_t(const std::string&)>& fileCount);
  // Marks the entry of `filter` as the active one; none marks none.
  void setFilter(const std::optional<std::string>& filter);

  [[nodiscard]] const std::vector<CertificateButton*>& buttons() const { return buttons_; }

 signals:
  void clicked(const std::string& name);

 private:
  std::vector<std::string> names_;
  std::vector<CertificateButton*> buttons_;
};

}  // namespace vellum
