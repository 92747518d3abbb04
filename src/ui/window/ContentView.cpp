// SPDX-License-Identifier: MIT
// What the main window does: it follows the model (the selection both ways,
// the run shown, the folder's state, refused starts), and carries out the
// actions (scan or stop, delete with Undo, export, the Certificates window)
// and the window's own keys. The layout is in ContentViewLayout.cpp, the
// actions' menus and toolbar in ContentViewMenus.cpp.
#include "ui/window/ContentView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>

#include "model/AppModel.h"
#include "records/RunChanges.h"
#include "ui/Formats.h"
#include "ui/window/RunCompareDialog.h"
#include "ui/window/RunExport.h"
#include "ui/window/AboutText.h"
#include "ui/Appearance.h"
#include "ui/certificates/CertificatesWindow.h"
#include "ui/FileActions.h"
#include "model/HistoryWatcher.h"
#include "ui/window/RunListDelegate.h"
#include "ui/window/RunListModel.h"
#include "ui/KeyPresses.h"
#include "ui/RunText.h"
#include "ui/run/RunView.h"
#include "ui/window/ScreenFit.h"
#include "ui/window/ToolbarIcons.h"
#include "ui/TransientNotice.h"
#include "ui/window/WindowSession.h"

namespace vellum {
ContentView::ContentView(AppModel& model, QWidget* parent, SnippetLoader loader)
    : QMainWindow(parent), model_(model), loader_(std::move(loader)) {
  setWindowTitle(QStringLiteral("Vellum"));
  // The actions first: the sidebar takes the Delete action.
  buildMenus();
  buildLayout();
  connectSidebar();

  model_.setFolderPicker([this](const std::string& startAt) -> std::optional<std::string> {
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Folder to scan"), pathText(startAt));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
  });

  connect(&model_, &AppModel::selectionChanged, this, [this] {
    selectModelSelectionInSidebar();
    showSelectedRun();
    refreshActions();
  });
  connect(&model_, &AppModel::runInserted, this, &ContentView::showSelectedRun);
  connect(&model_, &AppModel::runRemoved, this, &ContentView::showSelectedRun);
  connect(&model_, &AppModel::runsChanged, this, &ContentView::refreshActions);
  // One look at the chosen folder when it or the scanning state changes,
  // not at every report of a scan.
  const auto checkRoot = [this] {
    std::error_code error;
    rootMissing_ = !std::filesystem::is_directory(model_.root(), error);
    refreshActions();
  };
  connect(&model_, &AppModel::scanningChanged, this, checkRoot);
  connect(&model_, &AppModel::rootChanged, this, checkRoot);
  checkRoot();

  notice_ = new TransientNotice(this);
  connect(&model_, &AppModel::startRefused, this, [this](const QString& reason) { notice_->show(reason); });

  // Runs saved or deleted by vellum-scan or another instance show up here.
  new HistoryWatcher(model_, this);

  refreshActions();
  selectModelSelectionInSidebar();
  showSelectedRun();
}

ContentView::~ContentView() { model_.setFolderPicker(nullptr); }

void ContentView::showCertificates() {
  if (certificatesWindow_ == nullptr) certificatesWindow_ = new CertificatesWindow(model_, this);
  certificatesWindow_->show();
  certificatesWindow_->raise();
  certificatesWindow_->activateWindow();
}

// The sidebar's selection goes to the model; a right click opens the row's menu.
void ContentView::connectSidebar() {
  connect(sidebar_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ContentView::takeSidebarSelection);
  connect(sidebar_, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
    const QModelIndex index = sidebar_->indexAt(position);
    if (!index.isValid()) return;
    QMenu* menu = makeRowMenu(index.row());
    menu->exec(sidebar_->viewport()->mapToGlobal(position));
    delete menu;
  });
}

void ContentView::showSelectedRun() {
  const Run* selected = model_.selected();
  if (selected != nullptr && runView_ != nullptr && runView_->runId() == selected->id) return;
  if (runView_ != nullptr) {
    runSplitState_ = runView_->split()->saveState();
    previewHeight_ = runView_->previewHeight();
    showsPackageColumn_ = runView_->showsPackageColumn();
    detail_->removeWidget(runView_);
    runView_->hide();
    runView_->deleteLater();
    runView_ = nullptr;
  }
  if (selected == nullptr) {
    detail_->setCurrentWidget(placeholder_);
    return;
  }
  runView_ = new RunView(model_, selected->id, detail_, loader_);
  runView_->restoreSplit(runSplitState_);
  runView_->setPreviewHeight(previewHeight_);
  runView_->setShowsPackageColumn(showsPackageColumn_);
  detail_->addWidget(runView_);
  detail_->setCurrentWidget(runView_);
}

void ContentView::selectModelSelectionInSidebar() {
  const std::optional<Uuid> selection = model_.selection();
  const int row = selection ? runList_->rowOf(*selection) : -1;
  followingModel_ = true;
  if (row >= 0) {
    const QModelIndex index = runList_->index(row);
    sidebar_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    sidebar_->scrollTo(index);
  } else {
    sidebar_->selectionModel()->clearSelection();
  }
  followingModel_ = false;
}

void ContentView::takeSidebarSelection() {
  if (followingModel_) return;
  const QModelIndexList rows = sidebar_->selectionModel()->selectedRows();
  model_.setSelection(rows.isEmpty() ? std::nullopt : runList_->idAt(rows.front().row()));
}

void ContentView::scanOrStop() {
  if (model_.isScanning()) model_.stop();
  else model_.start();
}

void ContentView::startFromKeyboard() {
  if (!model_.isScanning()) model_.start();
}

void ContentView::deleteSelectedRun() {
  // The model refuses the running run itself.
  if (const std::optional<Uuid> selection = model_.selection()) deleteRun(*selection);
}

void ContentView::deleteRun(const Uuid& id) {
  const Run* run = model_.run(id);
  // The model refuses the running run; nothing to undo then.
  if (run == nullptr || model_.scanning() == id) return;
  Run removed = *run;
  model_.remove(id);
  // Worded before the run moves into the action.
  const QString text = QStringLiteral("Run of %1 deleted.").arg(pathText(removed.root));
  notice_->show(text, QStringLiteral("Undo"), [this, removed = std::move(removed)] {
    if (const std::optional<std::string> problem = model_.restoreRun(removed)) {
      notice_->show(QStringLiteral("The run is back but could not be saved: %1").arg(QString::fromStdString(*problem)));
    }
  });
}

void ContentView::exportSelectedRun(bool json) {
  const Run* run = model_.selected();
  if (run == nullptr || model_.scanning() == run->id) return;
  const QString suggested = QStringLiteral("vellum-") +
                            localDateTime(run->started).toString(QStringLiteral("yyyy-MM-dd-HHmm")) +
                            (json ? QStringLiteral(".json") : QStringLiteral(".csv"));
  const QString path = QFileDialog::getSaveFileName(
      this, json ? QStringLiteral("Export Run as JSON") : QStringLiteral("Export Findings as CSV"),
      QDir::home().filePath(suggested),
      json ? QStringLiteral("JSON (*.json)") : QStringLiteral("CSV (*.csv)"));
  if (path.isEmpty()) return;
  if (const std::error_code error = exportRun(*run, json, QFile::encodeName(path).toStdString())) {
    QMessageBox::warning(this, QStringLiteral("Export failed"),
                         QStringLiteral("%1 could not be written: %2").arg(path, QString::fromStdString(error.message())));
    return;
  }
  notice_->show(QStringLiteral("Exported to %1").arg(path), QStringLiteral("Show in File Manager"),
                [written = QFile::encodeName(path).toStdString()] { revealFiles({written}); });
}

bool ContentView::returnStartsScan(const QWidget* focused) const {
  // The places whose Return means "scan this folder": the toolbar, the
  // sidebar and the empty state. Anywhere else (the excerpt, the table, the
  // certificate bar) Return belongs to that control or to nothing.
  if (focused == nullptr || focused == this) return true;
  if (focused == sidebar_ || focused == placeholder_) return true;
  const QToolBar* toolbar = findChild<QToolBar*>(QStringLiteral("toolbar"));
  return toolbar != nullptr && toolbar->isAncestorOf(focused);
}

void ContentView::keyPressEvent(QKeyEvent* event) {
  // Return reaches the window only when the focused control let it pass.
  // A button or a chooser with focus still means "this control", not Scan.
  if (isPlainReturn(*event)) {
    QWidget* focused = QApplication::focusWidget();
    if (auto* button = qobject_cast<QAbstractButton*>(focused)) {
      button->click();
    } else if (auto* chooser = qobject_cast<QComboBox*>(focused)) {
      chooser->showPopup();
    } else if (returnStartsScan(focused)) {
      startFromKeyboard();
    }
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sidebar_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
    // The Delete action's shortcut takes the key first when the sidebar has
    // focus; a key sent to the sidebar directly still deletes.
    deleteSelectedRun();
    return true;
  }
  if (watched == sidebar_->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
       event->type() == QEvent::MouseButtonDblClick) &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace vellum
