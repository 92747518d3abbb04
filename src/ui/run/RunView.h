// SPDX-License-Identifier: MIT
// The run view: one run in the detail column of the main window. From top
// to bottom: the certificate bar (file counts per target, click to filter),
// the table of hits, the preview of the one selected file, and the status
// line (counts, duration or current folder, save failure). The table's
// "Package" column is hidden at first; the header's context menu shows it.
//
// A RunView belongs to one run id for its whole life: the main window makes
// a new one when another run is selected, so selection and filter start
// afresh, while updates of the same run (hits and counts arriving during a
// scan) keep the selection, the filter and the scroll position. The
// selection is a set of paths; a filter that hides a selected row leaves
// it selected, and its preview stays. The view changes nothing in the model.
// A notice under the table, in the warning colour, says what went wrong
// with this run's save or with the last "Show in File Manager".
//
// RunViewLayout.cpp builds the widgets and shares the room between them;
// RunView.cpp is what the view does: following the model, the selection,
// the filter, the menus and the reveal.
#pragma once

#include <QTimer>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/Uuid.h"
#include "ui/FileActions.h"
#include "ui/run/PreviewView.h"

class QAbstractButton;
class QLabel;
class QMenu;
class QModelIndex;
class QSplitter;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace vellum {

class AppModel;
class CertificateBar;
class ElidedLabel;
class HitFilterModel;
class HitTableModel;
class NotFullySearchedList;
class PreviewView;
struct Hit;
struct Run;

class RunView : public QWidget {
  Q_OBJECT

 public:
  // `loader` reads the preview's excerpts; none: Snippet::load.
  RunView(AppModel& model, const Uuid& run, QWidget* parent = nullptr, SnippetLoader loader = {});
  ~RunView() override;

  [[nodiscard]] const Uuid& runId() const { return runId_; }

  // The certificate the table is filtered to; none shows every hit.
  [[nodiscard]] const std::optional<std::string>& filter() const { return filter_; }
  // The action of a certificate entry: filters to `name`, or back to every
  // hit when `name` is the filter already. The selection is kept.
  void toggleFilter(const std::string& name);

  // The paths of the selected rows, hidden ones included.
  [[nodiscard]] const std::set<std::string>& selection() const { return selection_; }

  // The paths a context menu opened on `clicked` acts on: the selected
  // rows, or the clicked row alone when it is not among them.
  [[nodiscard]] std::set<std::string> menuPaths(const QModelIndex& clicked) const;
  // The table's context menu for a click on `clicked` (invalid: the empty
  // area); entries that would act on no file are disabled. The caller owns it.
  [[nodiscard]] QMenu* makeTableMenu(const QModelIndex& clicked);

  // How "Show in File Manager" opens a folder when no file manager answers
  // (FileActions.h); QDesktopServices when none is set.
  void setFolderOpener(FolderOpener opener) { folderOpener_ = std::move(opener); }

  // Whether the table shows its "Package" column; hidden at first.
  [[nodiscard]] bool showsPackageColumn() const;
  // Shows or hides the "Package" column; showing it has the model read the
  // package lookup if it has none yet.
  void setShowsPackageColumn(bool shown);
  // The column header's context menu: which optional columns show. The
  // caller owns it.
  [[nodiscard]] QMenu* makeHeaderMenu();

  // Inserts the rows of hits that arrived since the last flush now rather
  // than on the flush timer.
  void flush();

  [[nodiscard]] QTableView* table() const { return table_; }
  // The split between the table and the preview, kept across runs and launches.
  [[nodiscard]] QSplitter* split() const { return split_; }
  // Until a file is selected the placeholder is folded to a few lines and
  // the table has the room. The preview opens at previewHeight(), which
  // follows the split while a file is shown; setPreviewHeight() sets the
  // height it opens at next.
  [[nodiscard]] int previewHeight() const;
  void setPreviewHeight(int height);
  // Restores a split saved from split(), folded or not.
  void restoreSplit(const QByteArray& state);
  [[nodiscard]] HitTableModel* hitModel() const { return hits_; }
  [[nodiscard]] HitFilterModel* filterModel() const { return filtered_; }
  [[nodiscard]] CertificateBar* certificateBar() const { return bar_; }
  // The preview pane, or null while the placeholder shows.
  [[nodiscard]] PreviewView* preview() const { return preview_; }
  [[nodiscard]] QLabel* previewPlaceholder() const { return placeholder_; }
  [[nodiscard]] ElidedLabel* statusLine() const { return status_; }
  // The list of the archives this run could not search to their end, and
  // the status line's button that shows or hides it; the button is hidden
  // for a run without any.
  [[nodiscard]] NotFullySearchedList* notFullySearchedList() const { return notFullySearched_; }
  [[nodiscard]] QAbstractButton* notFullySearchedButton() const { return notFullySearchedButton_; }
  // Shows or hides the list.
  void setShowsNotFullySearched(bool shown);

  // The warning under the table; hidden while there is nothing to say.
  [[nodiscard]] QLabel* notice() const { return notice_; }

  static constexpr int kTableMinimumHeight = 120;
  static constexpr int kPreviewMinimumHeight = 140;
  static constexpr int kPreviewStartHeight = 260;
  // The folded placeholder's height, in lines of its text.
  static constexpr int kFoldedPreviewLines = 3;
  static constexpr int kFormatColumnWidth = 90;
  static constexpr int kPackageColumnWidth = 150;
  // The "Certificate" column takes what its longest text needs, but no
  // more than this share of the table, so that paths keep most of it.
  static constexpr double kCertificateColumnShare = 0.4;
  // The least share of the table's width the "File" column keeps while the
  // other columns are fitted.
  static constexpr double kFileColumnShare = 0.55;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The widgets, top to bottom (RunViewLayout.cpp).
  void buildLayout();
  void buildTable();
  void buildStatusRow(QVBoxLayout& layout);
  // What the user's controls do, and how the view follows the model.
  void connectControls();
  void followModel();

  [[nodiscard]] const Run* run() const;
  // Folds the preview area to the placeholder's few lines, or opens it
  // again, moving the difference to or from the table.
  void foldPreview(bool folded);
  [[nodiscard]] int foldedPreviewHeight() const;
  [[nodiscard]] const Hit* hitWithPath(const std::string& path) const;
  [[nodiscard]] std::set<std::string> selectedRowPaths() const;
  void takeTableSelection();
  void applySelectionToTable();
  // The bar's entries follow the catalogue for runs that recorded none.
  [[nodiscard]] std::vector<std::string> barNames() const;
  void refreshBar();
  void refreshCounts();
  void refreshStatus();
  void refreshPreview();
  void showMenu(const QPoint& position);
  void showHeaderMenu(const QPoint& position);
  void refreshPackages();
  void revealSelection();
  void reveal(const std::set<std::string>& paths);
  void refreshNotice();
  void refreshNotFullySearched();
  void fitColumns();
  void scrollToSelection();

  AppModel& model_;
  Uuid runId_;
  SnippetLoader loader_;
  FolderOpener folderOpener_;
  std::set<std::string> selection_;
  std::optional<std::string> filter_;
  // Set while the view itself changes the table's selection, so that the
  // change is not taken for the user's.
  bool applyingSelection_ = false;

  HitTableModel* hits_ = nullptr;
  HitFilterModel* filtered_ = nullptr;
  CertificateBar* bar_ = nullptr;
  QTableView* table_ = nullptr;
  QSplitter* split_ = nullptr;
  QStackedWidget* previewArea_ = nullptr;
  QLabel* placeholder_ = nullptr;
  bool previewFolded_ = false;
  int previewHeight_ = kPreviewStartHeight;  // while folded: the height to open at
  PreviewView* preview_ = nullptr;
  ElidedLabel* status_ = nullptr;
  QLabel* notice_ = nullptr;
  NotFullySearchedList* notFullySearched_ = nullptr;
  QAbstractButton* notFullySearchedButton_ = nullptr;
  // Refreshes the status line's elapsed time while this run is scanned.
  QTimer clock_;
  // What the last reveal could not do; cleared by the next one.
  QString revealProblem_;
  // Why this run's scan could not start or go on, when it could not.
  QString scanProblem_;
};

}  // namespace vellum
