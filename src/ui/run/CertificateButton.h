// SPDX-License-Identifier: MIT
// One entry of the run view's certificate bar: a flat button that reads the
// certificate's name followed by its file count in the secondary colour,
// semibold while it is the table's active filter. A name wider than the
// bar allows is elided, with the whole name as tooltip. The entry takes no
// focus of its own: the bar is the Tab stop and marks its current entry.
#pragma once

#include <QAbstractButton>

#include <cstdint>

namespace vellum {

class CertificateButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CertificateButton(const QString& name, QWidget* parent = nullptr);

  [[nodiscard]] const QString& name() const { return name_; }
  void setName(const QString& name);
  [[nodiscard]] std::int64_t count() const { return count_; }
  void setCount(std::int64_t count);
  // Whether the table is filtered to this certificate.
  [[nodiscard]] bool isActive() const { return active_; }
  void setActive(bool active);

  // Names drawn wider than this are elided; 0: no limit.
  void setMostNameWidth(int pixels);
  // Whether the count is drawn after the name; the bar's "more" entry has none.
  void setShowsCount(bool shown);
  // Whether the bar's keyboard position is on this entry.
  [[nodiscard]] bool isCurrent() const { return current_; }
  void setCurrent(bool current);
  // The name as drawn: whole, or elided at the most name width.
  [[nodiscard]] QString shownName() const;

  [[nodiscard]] QSize sizeHint() const override;

  // Space around the label, inside the hover background.
  static constexpr int kPadding = 4;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  [[nodiscard]] QFont labelFont() const;
  void refreshText();

  QString name_;
  std::int64_t count_ = 0;
  bool active_ = false;
  bool hovered_ = false;
  bool current_ = false;
  bool showsCount_ = true;
  int mostNameWidth_ = 0;
};

}  // namespace vellum
