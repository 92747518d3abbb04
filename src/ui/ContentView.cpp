#include "ui/ContentView.h"

#include <QAction>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>

#include "model/AppModel.h"
#include "ui/Appearance.h"
#include "ui/RunListDelegate.h"
#include "ui/RunListModel.h"
#include "ui/RunText.h"
#include "ui/RunView.h"

namespace vellum {
namespace {

constexpr QSize kStartSize(1120, 720);

QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback, const QStyle& style) {
  return QIcon::fromTheme(name, style.standardIcon(fallback));
}

// Action texts treat "&" as a mnemonic marker; a folder name may hold one.
QString actionText(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

ContentView::ContentView(AppModel& model, QWidget* parent) : QMainWindow(parent), model_(model) {
  setWindowTitle(QStringLiteral("Vellum"));
  buildToolbar();

  auto* split = new QSplitter(Qt::Horizontal, this);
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
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({kSidebarStartWidth, kStartSize.width() - kSidebarStartWidth});
  setCentralWidget(split);
  resize(kStartSize);

  model_.setFolderPicker([this](const std::string& startAt) -> std::optional<std::string> {
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Folder to scan"), pathText(startAt));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
  });

  returnKey_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
  enterKey_ = new QShortcut(QKeySequence(Qt::Key_Enter), this);
  connect(returnKey_, &QShortcut::activated, this, &ContentView::startFromKeyboard);
  connect(enterKey_, &QShortcut::activated, this, &ContentView::startFromKeyboard);

  connect(&model_, &AppModel::selectionChanged, this, [this] {
    selectModelSelectionInSidebar();
    showSelectedRun();
  });
  connect(&model_, &AppModel::runInserted, this, &ContentView::showSelectedRun);
  connect(&model_, &AppModel::runRemoved, this, &ContentView::showSelectedRun);
  connect(&model_, &AppModel::scanningChanged, this, &ContentView::refreshActions);
  connect(&model_, &AppModel::rootChanged, this, &ContentView::refreshActions);

  refreshActions();
  selectModelSelectionInSidebar();
  showSelectedRun();
}

ContentView::~ContentView() { model_.setFolderPicker(nullptr); }

void ContentView::buildToolbar() {
  QToolBar* toolbar = addToolBar(QStringLiteral("Toolbar"));
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->toggleViewAction()->setVisible(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

  folderAction_ = toolbar->addAction(themeIcon(QStringLiteral("folder"), QStyle::SP_DirIcon, *style()), QString());
  folderAction_->setToolTip(QStringLiteral("Folder to scan"));
  connect(folderAction_, &QAction::triggered, this, [this] { model_.chooseFolder(); });

  scanAction_ = toolbar->addAction(QString());
  connect(scanAction_, &QAction::triggered, this, &ContentView::scanOrStop);
}

void ContentView::buildSidebar() {
  runList_ = new RunListModel(model_, this);
  sidebar_ = new QListView(this);
  sidebar_->setModel(runList_);
  sidebar_->setItemDelegate(new RunListDelegate(sidebar_));
  sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
  sidebar_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sidebar_->setUniformItemSizes(true);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setContextMenuPolicy(Qt::CustomContextMenu);
  sidebar_->setMinimumWidth(kSidebarMinimumWidth);
  sidebar_->installEventFilter(this);

  connect(sidebar_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ContentView::takeSidebarSelection);
  // A row that is removed leaves the selection on its own; the model then
  // chooses the run to select, which must not be overwritten with "none".
  connect(runList_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { followingModel_ = true; });
  connect(runList_, &QAbstractItemModel::rowsRemoved, this, [this] { followingModel_ = false; });
  connect(sidebar_, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
    const QModelIndex index = sidebar_->indexAt(position);
    if (!index.isValid()) return;
    QMenu* menu = makeRowMenu(index.row());
    menu->exec(sidebar_->viewport()->mapToGlobal(position));
    delete menu;
  });
}

QMenu* ContentView::makeRowMenu(int row) {
  auto* menu = new QMenu(this);
  QAction* remove = menu->addAction(QStringLiteral("Delete"));
  const std::optional<Uuid> id = runList_->idAt(row);
  remove->setEnabled(id.has_value() && model_.scanning() != id);
  // The id, not the row: rows move when runs are added while the menu is open.
  if (id) connect(remove, &QAction::triggered, this, [this, id = *id] { model_.remove(id); });
  return menu;
}

void ContentView::showSelectedRun() {
  const Run* selected = model_.selected();
  if (selected != nullptr && runView_ != nullptr && runView_->runId() == selected->id) return;
  if (runView_ != nullptr) {
    detail_->removeWidget(runView_);
    runView_->hide();
    runView_->deleteLater();
    runView_ = nullptr;
  }
  if (selected == nullptr) {
    detail_->setCurrentWidget(placeholder_);
    return;
  }
  runView_ = new RunView(model_, selected->id, detail_);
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

void ContentView::refreshActions() {
  const bool scanning = model_.isScanning();
  folderAction_->setText(actionText(pathText(model_.root())));
  folderAction_->setEnabled(!scanning);
  scanAction_->setText(scanning ? QStringLiteral("Stop") : QStringLiteral("Scan"));
  scanAction_->setToolTip(scanAction_->text());
  scanAction_->setIcon(scanning ? themeIcon(QStringLiteral("media-playback-stop"), QStyle::SP_MediaStop, *style())
                                : themeIcon(QStringLiteral("media-playback-start"), QStyle::SP_MediaPlay, *style()));
  returnKey_->setEnabled(!scanning);
  enterKey_->setEnabled(!scanning);
}

void ContentView::scanOrStop() {
  if (model_.isScanning()) model_.stop();
  else model_.start();
}

void ContentView::startFromKeyboard() {
  if (!model_.isScanning()) model_.start();
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sidebar_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
    // The model refuses the running run itself.
    if (const std::optional<Uuid> selection = model_.selection()) model_.remove(*selection);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace vellum
