// SPDX-License-Identifier: MIT
// The row of certificate entries above the run view's table: one
// CertificateButton per certificate name in catalogue order, pushed to the
// leading edge. Clicking an entry reports its name; the run view decides
// the filter.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "matching/Target.h"

class QHBoxLayout;

namespace vellum {

class CertificateButton;
struct Run;

class CertificateBar : public QWidget {
  Q_OBJECT

 public:
  explicit CertificateBar(std::vector<std::string> names, QWidget* parent = nullptr);

  // The names a run's bar shows: those the run recorded (Run::certificates),
  // or, for a run of the built-in four or from before certificates could
  // be added, the names of `catalogue`; then every name the run's findings
  // hold that is not among them yet (a stored run naming a certificate
  // removed since), in the order the findings first name them.
  [[nodiscard]] static std::vector<std::string> namesFor(const Run& run, const std::vector<Target>& catalogue);

  // Replaces the entries when `names` differ from names(); the counts and
  // the filter are the caller's to set again. Returns whether they did.
  bool setNames(std::vector<std::string> names);
  [[nodiscard]] const std::vector<std::string>& names() const { return names_; }

  // Sets every entry's count from `fileCount` of its name.
  void setCounts(const std::function<std::int64_t(const std::string&)>& fileCount);
  // Marks the entry of `filter` as the active one; none marks none.
  void setFilter(const std::optional<std::string>& filter);

  [[nodiscard]] const std::vector<CertificateButton*>& buttons() const { return buttons_; }

 signals:
  void clicked(const std::string& name);

 private:
  QHBoxLayout* layout_ = nullptr;
  std::vector<std::string> names_;
  std::vector<CertificateButton*> buttons_;
};

}  // namespace vellum
