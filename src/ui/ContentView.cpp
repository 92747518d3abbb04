// SPDX-License-Identifier: MIT
#include "ui/ContentView.h"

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
#include "ui/RunCompareDialog.h"
#include "ui/RunExport.h"
#include "ui/AboutText.h"
#include "ui/Appearance.h"
#include "ui/CertificatesWindow.h"
#include "ui/FileActions.h"
#include "model/HistoryWatcher.h"
#include "ui/RunListDelegate.h"
#include "ui/RunListModel.h"
#include "ui/RunText.h"
#include "ui/RunView.h"
#include "ui/ScreenFit.h"
#include "ui/ToolbarIcons.h"
#include "ui/TransientNotice.h"
#include "ui/WindowSession.h"

namespace vellum {
namespace {

// Ties the model to a toolbar, a sidebar of runs and a detail pane that shows either a placeholder
// or the RunView of the selected run. The model holds the selection: a choice in the sidebar goes
// to it through takeSidebarSelection, and its signals move the highlight, swap the run view and
// refresh the actions. followingModel_ marks highlight changes that did not come from the user, so
// that they are not sent back. Split state, preview height and package column are kept in members
// between run views, for the next view and for the saved session.
constexpr QSize kStartSize(1120, 720);

// Action texts treat "&" as a mnemonic marker; a folder name may hold one.
QString actionText(const QString& text) {
  // replace() changes the string in place, so it works on a copy: "R&D" becomes "R&&D", which is
  // drawn as "R&D".
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The Enter key of the number pad carries KeypadModifier, so that one is ignored; Return with
// Ctrl, Shift or Alt does not count.
bool isReturn(const QKeyEvent& key) {
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// "Scan (Ctrl+R)": what a tooltip says of an action and its first shortcut.
QString withShortcut(const QString& text, const QAction& action) {
  if (action.shortcut().isEmpty()) return text;
  return text + QStringLiteral(" (") + action.shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')');
}

}  // namespace

// Builds the widgets, connects them to the model, and ends with three calls that show the model's
// present state, since its signals report only later changes.
ContentView::ContentView(AppModel& model, QWidget* parent, SnippetLoader loader)
    : QMainWindow(parent), model_(model), loader_(std::move(loader)) {
  setWindowTitle(QStringLiteral("Vellum"));
  // Has to run before buildSidebar, which adds the deleteAction_ made here to the list.
  buildToolbar();

  auto* split = split_ = new QSplitter(Qt::Horizontal, this);
  split->setChildrenCollapsible(false);
  split->setHandleWidth(1);
  split->setMinimumSize(kMinimumContentWidth, kMinimumContentHeight);
  buildSidebar();
  split->addWidget(sidebar_);

  detail_ = new QStackedWidget(split);
  placeholder_ = new QLabel(QStringLiteral("Press Scan to search for the certificates."), detail_);
  placeholder_->setAlignment(Qt::AlignCenter);
  makeSecondary(*placeholder_);
  detail_->addWidget(placeholder_);
  split->addWidget(detail_);
  // With factors 0 and 1, widening the window widens the detail pane while the sidebar keeps its
  // width.
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({kSidebarStartWidth, kStartSize.width() - kSidebarStartWidth});
  setCentralWidget(split);
  resize(kStartSize);
  fitToScreen();

  // A cancelled dialog gives an empty string, which is passed on as nullopt and not as a folder.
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
  // An inserted or removed run can change what the selection resolves to. When it does not,
  // showSelectedRun returns early and the view on screen stays.
  connect(&model_, &AppModel::runInserted, this, &ContentView::showSelectedRun);
  connect(&model_, &AppModel::runRemoved, this, &ContentView::showSelectedRun);
  connect(&model_, &AppModel::runsChanged, this, &ContentView::refreshActions);
  // One look at the chosen folder when it or the scanning state changes,
  // not at every report of a scan.
  const auto checkRoot = [this] {
    // With an error_code, is_directory returns false instead of throwing, so a folder that cannot
    // be examined counts as missing too.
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

// The picker's lambda captures this window, while the model is only held by reference and may live
// on, so the picker is withdrawn before the window goes.
ContentView::~ContentView() { model_.setFolderPicker(nullptr); }

// Makes the window's lasting actions. Folder, scan and archives sit on the toolbar; the menu
// repeats the archives action and holds the others. Texts and enabled states that depend on the
// model are left to refreshActions.
void ContentView::buildToolbar() {
  QToolBar* toolbar = addToolBar(QStringLiteral("Toolbar"));
  // returnStartsScan looks the toolbar up by this name.
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  // Together with the suppressed context menu below, this leaves the user no entry that hides the
  // toolbar.
  toolbar->toggleViewAction()->setVisible(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

  folderAction_ = toolbar->addAction(themeIcon(QStringLiteral("folder"), QStyle::SP_DirIcon, *style()), QString());
  folderAction_->setShortcut(QKeySequence::Open);
  connect(folderAction_, &QAction::triggered, this, [this] { model_.chooseFolder(); });

  // The toolbar's one button for both; the menu has one entry for each.
  scanAction_ = toolbar->addAction(QString());
  connect(scanAction_, &QAction::triggered, this, &ContentView::scanOrStop);

  // Applies to the next scan; the model keeps the flag, the action shows it.
  archivesAction_ = toolbar->addAction(QStringLiteral("Look inside archives"));
  archivesAction_->setCheckable(true);
  // Set before toggled is connected, so that taking over the model's value does not write it back.
  archivesAction_->setChecked(model_.looksInsideArchives());
  archivesAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  archivesAction_->setToolTip(withShortcut(
      QStringLiteral("Also search inside archives and compressed files (zip, jar, tar, gz and more). "
                     "Scans take longer."),
      *archivesAction_));
  // Tool buttons take no focus by default; these are reached with Tab too.
  for (QAction* action : {folderAction_, scanAction_, archivesAction_}) {
    if (QWidget* button = toolbar->widgetForAction(action)) button->setFocusPolicy(Qt::TabFocus);
  }
  connect(archivesAction_, &QAction::toggled, this, [this](bool on) { model_.setLooksInsideArchives(on); });
  // The flag can also change outside the button, as in restoreSession. setChecked emits toggled
  // only on a real change, so the two connections do not call each other without end.
  connect(&model_, &AppModel::looksInsideArchivesChanged, this,
          [this] { archivesAction_->setChecked(model_.looksInsideArchives()); });

  startAction_ = new QAction(QStringLiteral("Scan"), this);
  startAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)});
  connect(startAction_, &QAction::triggered, this, &ContentView::startFromKeyboard);
  stopAction_ = new QAction(QStringLiteral("Stop"), this);
  stopAction_->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(stopAction_, &QAction::triggered, this, [this] { model_.stop(); });
  deleteAction_ = new QAction(QStringLiteral("Delete Run"), this);
  deleteAction_->setShortcuts(QKeySequence::Delete);
  // Only the sidebar's Delete key deletes a run; the menu entry works from anywhere.
  deleteAction_->setShortcutContext(Qt::WidgetShortcut);
  connect(deleteAction_, &QAction::triggered, this, &ContentView::deleteSelectedRun);
  exportCsvAction_ = new QAction(QStringLiteral("Export Findings as CSV\u2026"), this);
  exportCsvAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  connect(exportCsvAction_, &QAction::triggered, this, [this] { exportSelectedRun(false); });
  exportJsonAction_ = new QAction(QStringLiteral("Export Run as JSON\u2026"), this);
  exportJsonAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
  connect(exportJsonAction_, &QAction::triggered, this, [this] { exportSelectedRun(true); });
  certificatesAction_ = new QAction(QStringLiteral("Certificates\u2026"), this);
  certificatesAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  connect(certificatesAction_, &QAction::triggered, this, &ContentView::showCertificates);
  aboutAction_ = new QAction(QStringLiteral("About Vellum"), this);
  // On macOS the role moves the entry into the application menu; elsewhere it stays where it is
  // added below.
  aboutAction_->setMenuRole(QAction::AboutRole);
  connect(aboutAction_, &QAction::triggered, this, [this] {
    QMessageBox box(QMessageBox::Information, QStringLiteral("About Vellum"), aboutHeading(),
                    QMessageBox::Close, this);
    box.setTextFormat(Qt::PlainText);
    // Read from the model at each opening, so certificates added since the last time are counted.
    box.setInformativeText(aboutText(model_.targets()));
    box.exec();
  });
  quitAction_ = new QAction(QStringLiteral("Quit"), this);
  quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quitAction_->setMenuRole(QAction::QuitRole);
  connect(quitAction_, &QAction::triggered, this, &QWidget::close);
  // Adding an action to the window makes its shortcut work wherever the focus is within the
  // window, even while the menu is closed. deleteAction_ is left out because its key is meant for
  // the sidebar alone.
  for (QAction* action :
       {startAction_, stopAction_, exportCsvAction_, exportJsonAction_, certificatesAction_, quitAction_}) {
    action->setToolTip(withShortcut(action->text(), *action));
    addAction(action);
  }
  deleteAction_->setToolTip(withShortcut(deleteAction_->text(), *deleteAction_));

  applicationMenu_ = new QMenu(QStringLiteral("Vellum"), this);
  applicationMenu_->addAction(startAction_);
  applicationMenu_->addAction(stopAction_);
  applicationMenu_->addAction(archivesAction_);
  applicationMenu_->addSeparator();
  applicationMenu_->addAction(exportCsvAction_);
  applicationMenu_->addAction(exportJsonAction_);
  applicationMenu_->addAction(deleteAction_);
  applicationMenu_->addSeparator();
  applicationMenu_->addAction(certificatesAction_);
  applicationMenu_->addSeparator();
  applicationMenu_->addAction(aboutAction_);
  applicationMenu_->addAction(quitAction_);
  // The empty expanding widget takes up the spare width and so pushes the menu button to the far
  // end.
  auto* spacer = new QWidget(toolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar->addWidget(spacer);
  auto* menuButton = new QToolButton(toolbar);
  menuButton->setIcon(QIcon::fromTheme(QStringLiteral("open-menu"), menuIcon(palette())));
  menuButton->setToolTip(QStringLiteral("Menu"));
  // The button shows only an icon, so a screen reader needs this name.
  menuButton->setAccessibleName(QStringLiteral("Menu"));
  menuButton->setMenu(applicationMenu_);
  // One click opens the menu; the button has no action of its own.
  menuButton->setPopupMode(QToolButton::InstantPopup);
  menuButton->setAutoRaise(true);
  toolbar->addWidget(menuButton);
}

// Fits the window to its screen, both at the start and after a saved geometry has been restored.
// The minimum size is lowered before the geometry is set, because a window cannot be made smaller
// than its minimum.
void ContentView::fitToScreen() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  // Before the window is shown its frame is unknown; a title bar is assumed.
  const QMargins frame = isVisible() && frameGeometry() != geometry()
                             ? QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                                        frameGeometry().right() - geometry().right(),
                                        frameGeometry().bottom() - geometry().bottom())
                             : QMargins(0, kAssumedTitleBarHeight, 0, 0);
  // The minimum gives way on a screen too small for it (2x on a small one).
  const int chrome = height() - centralWidget()->height();
  // The space left for the splitter: on an available area of 1280 by 800, with a 30 pixel title
  // bar and a 40 pixel toolbar, it is 1280 by 730. Before the first layout the central widget can
  // be taller than the window; max() then keeps the negative difference from enlarging the room.
  const QSize room = available.marginsRemoved(frame).size() - QSize(0, std::max(chrome, 0));
  split_->setMinimumSize(fittedMinimum(QSize(kMinimumContentWidth, kMinimumContentHeight), room));
  QRect wanted = geometry();
  // A window never placed yet is centred on its screen.
  if (!isVisible() && !testAttribute(Qt::WA_Moved)) wanted.moveCenter(available.center());
  setGeometry(fittedGeometry(wanted, available, frame));
}

void ContentView::showCertificates() {
  // Made on first use and reused while the pointer is set; raise and activateWindow bring forward
  // a window that is already open behind others.
  if (certificatesWindow_ == nullptr) certificatesWindow_ = new CertificatesWindow(model_, this);
  certificatesWindow_->show();
  certificatesWindow_->raise();
  certificatesWindow_->activateWindow();
}

// Sets up the list of runs. The order of the steps matters: the two row connections come before
// setModel, and the selection connection after it.
void ContentView::buildSidebar() {
  runList_ = new RunListModel(model_, this);
  sidebar_ = new QListView(this);
  // Connected before the view's own handlers: a view in single selection
  // moves the highlight to the removed row's neighbour while the row goes,
  // and that move is not the user's choice. The model chooses the run.
  connect(runList_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { followingModel_ = true; });
  connect(runList_, &QAbstractItemModel::rowsRemoved, this, [this] { followingModel_ = false; });
  sidebar_->setModel(runList_);
  sidebar_->setItemDelegate(new RunListDelegate(sidebar_));
  sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
  sidebar_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Lets the view measure one row and use that size for the rest, which keeps long histories
  // quick; it requires the delegate to give every row the same size.
  sidebar_->setUniformItemSizes(true);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setContextMenuPolicy(Qt::CustomContextMenu);
  sidebar_->setMinimumWidth(kSidebarMinimumWidth);
  showFocusRing(*sidebar_);
  // Key events arrive at the view but mouse events at its viewport, so the filter is installed on
  // both.
  sidebar_->installEventFilter(this);
  // A right click opens the row's menu without selecting the row.
  sidebar_->viewport()->installEventFilter(this);
  // The action's shortcut has widget context, so its key works while this list has the focus.
  sidebar_->addAction(deleteAction_);

  // setModel gives the view a new selection model, so a connection made before it would listen to
  // the wrong one.
  connect(sidebar_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ContentView::takeSidebarSelection);
  connect(sidebar_, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
    const QModelIndex index = sidebar_->indexAt(position);
    // A right click below the last row hits no run and opens nothing.
    if (!index.isValid()) return;
    QMenu* menu = makeRowMenu(index.row());
    // exec returns once the menu has closed, and only then is the menu deleted.
    menu->exec(sidebar_->viewport()->mapToGlobal(position));
    delete menu;
  });
}

// Builds the menu of one row; the caller deletes it. Entries that do not apply are disabled and
// not left out: the run being scanned can be neither deleted nor compared, and a run without a
// predecessor cannot be compared.
QMenu* ContentView::makeRowMenu(int row) {
  auto* menu = new QMenu(this);
  QAction* remove = menu->addAction(QStringLiteral("Delete"));
  const std::optional<Uuid> id = runList_->idAt(row);
  remove->setEnabled(id.has_value() && model_.scanning() != id);
  // The id, not the row: rows move when runs are added while the menu is open.
  if (id) connect(remove, &QAction::triggered, this, [this, id = *id] { deleteRun(id); });
  QAction* compare = menu->addAction(QStringLiteral("Compare with the Previous Run"));
  const Run* run = id ? model_.run(*id) : nullptr;
  const Run* previous = run != nullptr ? previousRunOf(model_.runs(), *run) : nullptr;
  compare->setEnabled(previous != nullptr && model_.scanning() != id);
  if (previous != nullptr) {
    // Both runs are looked up again by id when the entry is chosen, since either may have been
    // removed by then and the pointers above would no longer hold.
    connect(compare, &QAction::triggered, this, [this, id = *id, previousId = previous->id] {
      const Run* later = model_.run(id);
      const Run* earlier = model_.run(previousId);
      if (later == nullptr || earlier == nullptr) return;
      auto* dialog = new RunCompareDialog(*earlier, *later, this);
      // The dialog does not block and nothing here keeps a pointer to it, so it deletes itself
      // when closed.
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      dialog->show();
    });
  }
  return menu;
}

// Makes the detail pane match the selected run. If that run is already on show, its view is kept
// with whatever the user has set in it; otherwise the old view's layout is saved, the view
// removed, and a new one built with the same layout.
void ContentView::showSelectedRun() {
  const Run* selected = model_.selected();
  if (selected != nullptr && runView_ != nullptr && runView_->runId() == selected->id) return;
  if (runView_ != nullptr) {
    // Read while the old view still exists; the new view receives these values below, so the
    // layout does not jump from run to run.
    runSplitState_ = runView_->split()->saveState();
    previewHeight_ = runView_->previewHeight();
    showsPackageColumn_ = runView_->showsPackageColumn();
    detail_->removeWidget(runView_);
    runView_->hide();
    // Deleted later and not at once, so that any code of the view still on the call stack can
    // finish.
    runView_->deleteLater();
    runView_ = nullptr;
  }
  // Also the case when a selection is set but the model has no run for it.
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

// Applies the saved session, which may find a run view already open: its layout is then set
// directly as well as in the members that later views start from.
void ContentView::restoreSession(const QSettings& settings) {
  const WindowSession session = WindowSession::read(settings);
  // The saved geometry may come from a larger screen, so it is fitted at once, and the split
  // positions follow when the width is settled.
  restoreGeometry(session.geometry);
  fitToScreen();
  split_->restoreState(session.sidebarSplit);
  runSplitState_ = session.previewSplit;
  previewHeight_ = session.previewHeight;
  if (runView_ != nullptr) {
    runView_->restoreSplit(runSplitState_);
    runView_->setPreviewHeight(previewHeight_);
  }
  showsPackageColumn_ = session.packageColumn;
  if (runView_ != nullptr) runView_->setShowsPackageColumn(showsPackageColumn_);
  // A folder that is gone (an unmounted disk) is kept and shown as missing
  // rather than swapped for "/".
  if (!session.folder.empty() && !model_.isScanning()) model_.setRoot(session.folder);
  // The toolbar's check mark follows through looksInsideArchivesChanged.
  model_.setLooksInsideArchives(session.archives);
}

void ContentView::saveSession(QSettings& settings) const {
  WindowSession session;
  session.geometry = saveGeometry();
  session.sidebarSplit = split_->saveState();
  // An open view has the latest layout, as the members are refreshed only when a view is replaced;
  // without one they hold what the last view left.
  session.previewSplit = runView_ != nullptr ? runView_->split()->saveState() : runSplitState_;
  session.previewHeight = runView_ != nullptr ? runView_->previewHeight() : previewHeight_;
  session.packageColumn = runView_ != nullptr ? runView_->showsPackageColumn() : showsPackageColumn_;
  session.folder = model_.root();
  session.archives = model_.looksInsideArchives();
  session.write(settings);
}

// Moves the sidebar's highlight to the model's selection. The flag is raised around the change
// because selectionChanged fires during it and would otherwise make takeSidebarSelection report
// the move as the user's.
void ContentView::selectModelSelectionInSidebar() {
  const std::optional<Uuid> selection = model_.selection();
  // Both no selection and a run that is not in the list end as -1, which clears the highlight.
  const int row = selection ? runList_->rowOf(*selection) : -1;
  followingModel_ = true;
  if (row >= 0) {
    const QModelIndex index = runList_->index(row);
    // Sets the current row along with the selection, so that the arrow keys go on from this run.
    sidebar_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    sidebar_->scrollTo(index);
  } else {
    sidebar_->selectionModel()->clearSelection();
  }
  followingModel_ = false;
}

// Hands the user's choice to the model; an emptied selection is passed on as none.
void ContentView::takeSidebarSelection() {
  if (followingModel_) return;
  const QModelIndexList rows = sidebar_->selectionModel()->selectedRows();
  model_.setSelection(rows.isEmpty() ? std::nullopt : runList_->idAt(rows.front().row()));
}

// Works out texts, icons and enabled states afresh from the model and rootMissing_, so it may be
// called at any time and as often as needed. It does not touch the disk itself.
void ContentView::refreshActions() {
  const bool scanning = model_.isScanning();
  const QString root = pathText(model_.root());
  const QString suffix = rootMissing_ ? QStringLiteral(" (missing)") : QString();
  // The button shows a bounded width of the path, so that the toolbar and
  // the window never grow with it; the tooltip has all of it.
  const QFontMetrics metrics(font());
  // The suffix's width is taken off before the path is shortened: if " (missing)" is 60 pixels
  // wide, the path gets kFolderTextWidth less 60, and the suffix is never cut.
  const QString shown =
      metrics.elidedText(root, Qt::ElideMiddle, kFolderTextWidth - metrics.horizontalAdvance(suffix)) + suffix;
  folderAction_->setText(actionText(shown));
  folderAction_->setToolTip(
      plainToolTip(withShortcut(QStringLiteral("Folder to scan: ") + root + suffix, *folderAction_)));
  folderAction_->setEnabled(!scanning);
  archivesAction_->setEnabled(!scanning);
  startAction_->setEnabled(!scanning);
  stopAction_->setEnabled(scanning);
  scanAction_->setText(scanning ? QStringLiteral("Stop") : QStringLiteral("Scan"));
  scanAction_->setToolTip(scanning ? stopAction_->toolTip() : startAction_->toolTip());
  scanAction_->setIcon(scanIcon(palette(), scanning));
  const std::optional<Uuid> selection = model_.selection();
  // True for a selected run that exists and is not being scanned. When no scan runs, scanning() is
  // empty and so differs from any selection.
  const bool finishedRun = selection.has_value() && model_.run(*selection) != nullptr && model_.scanning() != selection;
  deleteAction_->setEnabled(finishedRun);
  exportCsvAction_->setEnabled(finishedRun);
  exportJsonAction_->setEnabled(finishedRun);
}

void ContentView::scanOrStop() {
  if (model_.isScanning()) model_.stop();
  else model_.start();
}

// Unlike scanOrStop, this never stops a scan: pressing the key again while one is running does
// nothing.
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
  // A copy, because the pointer belongs to the model and must not be used after remove(). The Undo
  // action keeps this copy to restore the run from.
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

// Writes the selected run to a file the user picks. A run still being scanned is refused here as
// well as by the disabled actions.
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
  // encodeName turns the path into the bytes the file system uses. An error_code without an error
  // tests false, so the branch is taken only on failure.
  if (const std::error_code error = exportRun(*run, json, QFile::encodeName(path).toStdString())) {
    // Both values go into one arg() call, so a "%2" within the file name is not mistaken for the
    // place of the error message.
    QMessageBox::warning(this, QStringLiteral("Export failed"),
                         QStringLiteral("%1 could not be written: %2").arg(path, QString::fromStdString(error.message())));
    return;
  }
  // The lambda owns its copy of the path, since the notice's button can be pressed long after this
  // method has returned.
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
  // Covers widgets at any depth inside the toolbar; its buttons do not get this far, as
  // keyPressEvent clicks them first.
  return toolbar != nullptr && toolbar->isAncestorOf(focused);
}

void ContentView::keyPressEvent(QKeyEvent* event) {
  // Return reaches the window only when the focused control let it pass.
  // A button or a chooser with focus still means "this control", not Scan.
  if (isReturn(*event)) {
    QWidget* focused = QApplication::focusWidget();
    // Tested before returnStartsScan, which would accept a toolbar button too: Return on the menu
    // button has to open the menu and not start a scan.
    if (auto* button = qobject_cast<QAbstractButton*>(focused)) {
      button->click();
    } else if (auto* chooser = qobject_cast<QComboBox*>(focused)) {
      chooser->showPopup();
    } else if (returnStartsScan(focused)) {
      startFromKeyboard();
    }
    // Accepted even when nothing was done, so that Return goes no further than this window.
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// Returning true ends the event here; whatever is not handled goes on to the base class.
bool ContentView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sidebar_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
    // The Delete action's shortcut takes the key first when the sidebar has
    // focus; a key sent to the sidebar directly still deletes.
    deleteSelectedRun();
    return true;
  }
  // The view selects rows on mouse presses, so the right button's events are kept from it. The
  // menu still opens, because Qt delivers the context menu request as a separate event.
  if (watched == sidebar_->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
       event->type() == QEvent::MouseButtonDblClick) &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace vellum
