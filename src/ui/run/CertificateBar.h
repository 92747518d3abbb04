// SPDX-License-Identifier: MIT
// The row of certificate entries above the run view's table, built for
// four certificates and for five hundred alike. Entries with findings come
// first, most files first, then the others in catalogue order; as many as
// the width allows stand on the bar, each name at most kMostNameWidth wide
// (elided, with the whole name as tooltip), and the rest wait behind a
// "+N more" entry that opens a searchable list of every certificate. The
// active filter always stands on the bar.
//
// The bar is one Tab stop: Left and Right move between its entries, Space
// or Return chooses one. Its minimum width is that of the "more" entry
// alone, so that no catalogue can push the window's splitter. Clicking an
// entry reports its name; the run view decides the filter.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "matching/Target.h"

class QLineEdit;
class QListWidget;

namespace vellum {

class CertificateButton;
class CertificateList;
struct Run;

class CertificateBar : public QWidget {
  Q_OBJECT

 public:
  explicit CertificateBar(std::vector<std::string> names, QWidget* parent = nullptr);
  ~CertificateBar() override;

  // The names a run's bar shows: the certificates the run searched for
  // (Run::certificates, or the built-in four for a run that recorded none:
  // it searched exactly those, whatever has been added since), then every
  // name the run's findings hold that is not among them yet, in the order
  // the findings first name them.
  [[nodiscard]] static std::vector<std::string> namesFor(const Run& run);

  // Replaces the entries when `names` differ from names(); the counts and
  // the filter are the caller's to set again. Returns whether they did.
  bool setNames(std::vector<std::string> names);
  [[nodiscard]] const std::vector<std::string>& names() const { return names_; }

  // Sets every entry's count from `fileCount` of its name, and orders them.
  void setCounts(const std::function<std::int64_t(const std::string&)>& fileCount);
  // Marks the entry of `filter` as the active one; none marks none.
  void setFilter(const std::optional<std::string>& filter);

  // One entry per name, in the order of names(), shown or not.
  [[nodiscard]] const std::vector<CertificateButton*>& buttons() const { return buttons_; }
  // The entries in the order the bar places them (see the top of the file).
  [[nodiscard]] std::vector<CertificateButton*> shownOrder() const;
  // How many of shownOrder() stand on the bar at its present width.
  [[nodiscard]] int visibleCount() const { return visible_; }
  // The "+N more" entry; hidden while every entry fits.
  [[nodiscard]] CertificateButton* moreButton() const { return more_; }
  // The searchable list behind moreButton(), made on first use.
  [[nodiscard]] CertificateList* list();
  // Opens list() under the "more" entry.
  void showList();

  // The widest a name is drawn on the bar before it is elided.
  static constexpr int kMostNameWidth = 220;  // pixels

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 signals:
  void clicked(const std::string& name);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void placeEntries();
  void markCurrent();
  // The bar's entries in keyboard order: the visible ones, then "more".
  [[nodiscard]] std::vector<CertificateButton*> reachable() const;

  std::vector<std::string> names_;
  std::vector<CertificateButton*> buttons_;
  std::vector<std::int64_t> counts_;
  std::optional<std::string> filter_;
  CertificateButton* more_ = nullptr;
  CertificateList* list_ = nullptr;
  int visible_ = 0;
  // The entry the keyboard is on, by position in reachable().
  int current_ = 0;
};

// The popup behind "+N more": a search field over every certificate of
// the bar with its count. Typing narrows the list; Return or a click
// chooses the first or the clicked one and closes it.
class CertificateList : public QWidget {
  Q_OBJECT

 public:
  explicit CertificateList(QWidget* parent = nullptr);

  // Fills the list with `entries` (name, count), in that order.
  void setEntries(const std::vector<std::pair<std::string, std::int64_t>>& entries);
  [[nodiscard]] QLineEdit* search() const { return search_; }
  [[nodiscard]] QListWidget* view() const { return view_; }
  // The names the search leaves, in order.
  [[nodiscard]] std::vector<std::string> shownNames() const;

 signals:
  void chosen(const std::string& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void narrow(const QString& text);
  void choose(int row);

  QLineEdit* search_ = nullptr;
  QListWidget* view_ = nullptr;
};

}  // namespace vellum
