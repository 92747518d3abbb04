// SPDX-License-Identifier: MIT
// The main window's actions, the toolbar and the menus that show them, and
// when each action is enabled; what the actions do is in ContentView.cpp.
#include "ui/window/ContentView.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "model/AppModel.h"
#include "records/RunChanges.h"
#include "ui/window/AboutText.h"
#include "ui/Appearance.h"
#include "ui/Formats.h"
#include "ui/window/RunCompareDialog.h"
#include "ui/window/RunListModel.h"
#include "ui/RunText.h"
#include "ui/window/ToolbarIcons.h"

namespace vellum {
namespace {

// Action texts treat "&" as a mnemonic marker; a folder name may hold one.
QString actionText(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// "Scan (Ctrl+R)": what a tooltip says of an action and its first shortcut.
QString withShortcut(const QString& text, const QAction& action) {
  if (action.shortcut().isEmpty()) return text;
  return text + QStringLiteral(" (") + action.shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')');
}

}  // namespace

void ContentView::buildMenus() {
  makeToolbarActions();
  makeMenuActions();
  buildApplicationMenu();
  buildToolbar();
}

// The toolbar's own actions: the folder, Scan/Stop and the archives toggle.
void ContentView::makeToolbarActions() {
  folderAction_ = new QAction(themeIcon(QStringLiteral("folder"), QStyle::SP_DirIcon, *style()), QString(), this);
  folderAction_->setShortcut(QKeySequence::Open);
  connect(folderAction_, &QAction::triggered, this, [this] { model_.chooseFolder(); });

  // The toolbar's one button for both; the menu has one entry for each.
  scanAction_ = new QAction(this);
  connect(scanAction_, &QAction::triggered, this, &ContentView::scanOrStop);

  // Applies to the next scan; the model keeps the flag, the action shows it.
  archivesAction_ = new QAction(QStringLiteral("Look inside archives"), this);
  archivesAction_->setCheckable(true);
  archivesAction_->setChecked(model_.looksInsideArchives());
  archivesAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  archivesAction_->setToolTip(withShortcut(
      QStringLiteral("Also search inside archives and compressed files (zip, jar, tar, gz and more), and "
                     "inside encoded copies: base64 of a PEM (a kubeconfig, a Secret), hex of a DER, "
                     "a PEM saved as UTF-16. Scans take longer."),
      *archivesAction_));
  connect(archivesAction_, &QAction::toggled, this, [this](bool on) { model_.setLooksInsideArchives(on); });
  connect(&model_, &AppModel::looksInsideArchivesChanged, this,
          [this] { archivesAction_->setChecked(model_.looksInsideArchives()); });
}

// The menu's entries, each with its shortcut; those that work from
// anywhere in the window are added to it.
void ContentView::makeMenuActions() {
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
  aboutAction_->setMenuRole(QAction::AboutRole);
  connect(aboutAction_, &QAction::triggered, this, [this] {
    QMessageBox box(QMessageBox::Information, QStringLiteral("About Vellum"), aboutHeading(),
                    QMessageBox::Close, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(aboutText(model_.targets()));
    box.exec();
  });
  quitAction_ = new QAction(QStringLiteral("Quit"), this);
  quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quitAction_->setMenuRole(QAction::QuitRole);
  connect(quitAction_, &QAction::triggered, this, &QWidget::close);
  for (QAction* action :
       {startAction_, stopAction_, exportCsvAction_, exportJsonAction_, certificatesAction_, quitAction_}) {
    action->setToolTip(withShortcut(action->text(), *action));
    addAction(action);
  }
  deleteAction_->setToolTip(withShortcut(deleteAction_->text(), *deleteAction_));
}

void ContentView::buildApplicationMenu() {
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
}

void ContentView::buildToolbar() {
  QToolBar* toolbar = addToolBar(QStringLiteral("Toolbar"));
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->toggleViewAction()->setVisible(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

  for (QAction* action : {folderAction_, scanAction_, archivesAction_}) toolbar->addAction(action);
  // Tool buttons take no focus by default; these are reached with Tab too.
  for (QAction* action : {folderAction_, scanAction_, archivesAction_}) {
    if (QWidget* button = toolbar->widgetForAction(action)) button->setFocusPolicy(Qt::TabFocus);
  }
  auto* spacer = new QWidget(toolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar->addWidget(spacer);
  auto* menuButton = new QToolButton(toolbar);
  menuButton->setIcon(QIcon::fromTheme(QStringLiteral("open-menu"), menuIcon(palette())));
  menuButton->setToolTip(QStringLiteral("Menu"));
  menuButton->setAccessibleName(QStringLiteral("Menu"));
  menuButton->setMenu(applicationMenu_);
  menuButton->setPopupMode(QToolButton::InstantPopup);
  menuButton->setAutoRaise(true);
  toolbar->addWidget(menuButton);
}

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
    connect(compare, &QAction::triggered, this, [this, id = *id, previousId = previous->id] {
      const Run* later = model_.run(id);
      const Run* earlier = model_.run(previousId);
      if (later == nullptr || earlier == nullptr) return;
      auto* dialog = new RunCompareDialog(*earlier, *later, this);
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      dialog->show();
    });
  }
  return menu;
}

void ContentView::refreshActions() {
  const bool scanning = model_.isScanning();
  const QString root = pathText(model_.root());
  const QString suffix = rootMissing_ ? QStringLiteral(" (missing)") : QString();
  // The button shows a bounded width of the path, so that the toolbar and
  // the window never grow with it; the tooltip has all of it.
  const QFontMetrics metrics(font());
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
  const bool finishedRun = selection.has_value() && model_.run(*selection) != nullptr && model_.scanning() != selection;
  deleteAction_->setEnabled(finishedRun);
  exportCsvAction_->setEnabled(finishedRun);
  exportJsonAction_->setEnabled(finishedRun);
}

}  // namespace vellum
