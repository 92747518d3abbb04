// SPDX-License-Identifier: MIT
// The archives and compressed files a run could not search to their end,
// each with why ("damaged", "encrypted", a limit reached), as a two-column
// table under the run's table. The status line only counts them; this says
// which. Runs saved before the files were named count more than they name,
// and a last line says how many are unnamed.
#pragma once

#include <QTableWidget>

namespace vellum {

struct Run;

class NotFullySearchedList : public QTableWidget {
  Q_OBJECT

 public:
  explicit NotFullySearchedList(QWidget* parent = nullptr);

  // Shows the files of `run`; its notFullySearched count beyond the named
  // files becomes the last line.
  void setRun(const Run& run);

  // The most of the width the "Why" column takes, so that the paths keep
  // the rest; a longer reason is cut with "…" and shown whole in its
  // tooltip.
  static constexpr double kReasonShare = 0.4;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Gives the "Why" column what its longest reason needs, up to its share.
  void fitReasonColumn();
};

}  // namespace vellum
