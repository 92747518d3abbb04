// SPDX-License-Identifier: MIT
// How the main window is laid out: the sidebar of runs beside the detail
// column, their sizes on any screen, and the session that keeps them (and
// the run view's split) between launches.
#include "ui/window/ContentView.h"

#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>

#include <algorithm>

#include "model/AppModel.h"
#include "ui/Appearance.h"
#include "ui/window/RunListDelegate.h"
#include "ui/window/RunListModel.h"
#include "ui/run/RunView.h"
#include "ui/window/ScreenFit.h"
#include "ui/window/WindowSession.h"

namespace vellum {
namespace {

constexpr QSize kStartSize(1120, 720);

}  // namespace

void ContentView::buildLayout() {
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
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({kSidebarStartWidth, kStartSize.width() - kSidebarStartWidth});
  setCentralWidget(split);
  resize(kStartSize);
  fitToScreen();
}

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
  sidebar_->setUniformItemSizes(true);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setContextMenuPolicy(Qt::CustomContextMenu);
  sidebar_->setMinimumWidth(kSidebarMinimumWidth);
  showFocusRing(*sidebar_);
  sidebar_->installEventFilter(this);
  // A right click opens the row's menu without selecting the row.
  sidebar_->viewport()->installEventFilter(this);
  sidebar_->addAction(deleteAction_);
}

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
  const QSize room = available.marginsRemoved(frame).size() - QSize(0, std::max(chrome, 0));
  split_->setMinimumSize(fittedMinimum(QSize(kMinimumContentWidth, kMinimumContentHeight), room));
  QRect wanted = geometry();
  // A window never placed yet is centred on its screen.
  if (!isVisible() && !testAttribute(Qt::WA_Moved)) wanted.moveCenter(available.center());
  setGeometry(fittedGeometry(wanted, available, frame));
}

void ContentView::restoreSession(const QSettings& settings) {
  const WindowSession session = WindowSession::read(settings);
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
  model_.setLooksInsideArchives(session.archives);
}

void ContentView::saveSession(QSettings& settings) const {
  WindowSession session;
  session.geometry = saveGeometry();
  session.sidebarSplit = split_->saveState();
  session.previewSplit = runView_ != nullptr ? runView_->split()->saveState() : runSplitState_;
  session.previewHeight = runView_ != nullptr ? runView_->previewHeight() : previewHeight_;
  session.packageColumn = runView_ != nullptr ? runView_->showsPackageColumn() : showsPackageColumn_;
  session.folder = model_.root();
  session.archives = model_.looksInsideArchives();
  session.write(settings);
}

}  // namespace vellum
