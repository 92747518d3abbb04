// SPDX-License-Identifier: MIT
// A window that shows what changed in a folder between two of its runs:
// the copies new in the later run, those gone from it, and those that
// moved within their file (records/RunChanges.h). It holds its own copy of
// the changes, so the runs may change or go while it is open.
//
//   auto* dialog = new RunCompareDialog(*previous, *run, window);
//   dialog->setAttribute(Qt::WA_DeleteOnClose);
//   dialog->show();
#pragma once

#include <QDialog>

#include "records/Run.h"

class QLabel;
class QTreeWidget;

namespace vellum {

class RunCompareDialog : public QDialog {
  Q_OBJECT

 public:
  RunCompareDialog(const Run& earlier, const Run& later, QWidget* parent = nullptr);

  // One row per copy that appeared, disappeared or moved: the change
  // ("New", "Removed", "Moved"), the file, the certificate, the form and
  // the offset (for a moved copy, "old → new").
  [[nodiscard]] QTreeWidget* changes() const { return changes_; }
  // "Since the run of <date>: 2 new · 1 removed · 0 moved".
  [[nodiscard]] QLabel* summary() const { return summary_; }

 private:
  QLabel* summary_ = nullptr;
  QTreeWidget* changes_ = nullptr;
};

}  // namespace vellum
