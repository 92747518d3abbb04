// SPDX-License-Identifier: MIT
// The Certificates window: its parts (the introduction, the table, the
// buttons), adding and removing certificates through the model with what
// the user is told, and the trust store read off the main thread.
#include "ui/certificates/CertificatesWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QScreen>
#include <QStyle>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "model/AppModel.h"
#include "model/BackgroundWork.h"
#include "ui/Appearance.h"
#include "ui/certificates/CertificateTableModel.h"
#include "ui/RoundedFrame.h"
#include "ui/RunText.h"
#include "ui/TransientNotice.h"

namespace vellum {
namespace {

constexpr int kPadding = 14;
constexpr int kRowSpacing = 10;
// The name column takes what its longest name needs, up to this much.
constexpr int kNameColumnMost = 320;

QStringList pickWithDialog(QWidget* parent) {
  return QFileDialog::getOpenFileNames(parent, QStringLiteral("Add Certificates"), QString(),
                                       QStringLiteral("Certificates (*.pem *.crt *.cer *.der);;All files (*)"));
}

}  // namespace

CertificatesWindow::CertificatesWindow(AppModel& model, QWidget* parent, Sources sources)
    : QDialog(parent), model_(model), sources_(std::move(sources)) {
  if (!sources_.pickFiles) sources_.pickFiles = &pickWithDialog;
  if (!sources_.readTrustStore) sources_.readTrustStore = &TrustStore::system;
  setWindowTitle(QStringLiteral("Certificates"));
  setModal(false);
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(kRowSpacing);

  buildIntro(*layout);
  buildTable(*layout);
  QPushButton* close = buildButtons(*layout);
  connectControls(*close);

  notice_ = new TransientNotice(this);

  setTabOrder(table_, add_);
  setTabOrder(add_, remove_);
  setTabOrder(remove_, close);
  fitColumns();
  resize(startWidth(), kStartHeight);
  refreshButtons();
  readTrustStore();
}

// The introduction, and what could not be read of the added certificates at start.
void CertificatesWindow::buildIntro(QVBoxLayout& layout) {
  auto* intro = new QLabel(
      QStringLiteral("Scans look for copies of these certificates. Add the roots you also want found, from PEM "
                     "files, bundles or DER files; the four built in are always searched for."),
      this);
  intro->setWordWrap(true);
  layout.addWidget(intro);

  startProblems_ = new QLabel(this);
  startProblems_->setTextFormat(Qt::PlainText);
  startProblems_->setWordWrap(true);
  startProblems_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  makeCallout(*startProblems_);
  makeWarning(*startProblems_);
  if (!model_.catalogueProblems().empty()) {
    QString text = QStringLiteral("Some certificates you added earlier could not be read from %1:")
                       .arg(pathText(model_.certificateFile().string()));
    for (const std::string& problem : model_.catalogueProblems()) text += QStringLiteral("\n\u2022 ") + QString::fromStdString(problem);
    startProblems_->setText(text);
  }
  startProblems_->setVisible(!model_.catalogueProblems().empty());
  layout.addWidget(startProblems_);
}

void CertificatesWindow::buildTable(QVBoxLayout& layout) {
  auto* frame = new RoundedFrame(this);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(2, 2, 2, 2);
  certificates_ = new CertificateTableModel(model_, this);
  table_ = new QTableView(frame);
  table_->setModel(certificates_);
  table_->setAccessibleName(QStringLiteral("Certificates"));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setAlternatingRowColors(true);
  table_->setFrameShape(QFrame::NoFrame);
  table_->setCornerButtonEnabled(false);
  table_->setTabKeyNavigation(false);
  table_->setTextElideMode(Qt::ElideMiddle);
  table_->viewport()->setAutoFillBackground(false);
  table_->setStyleSheet(QStringLiteral("QTableView { background: transparent; }"));
  QHeaderView* rows = table_->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(table_->fontMetrics().height() + 10);
  QHeaderView* columns = table_->horizontalHeader();
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setStretchLastSection(true);
  frameLayout->addWidget(table_);
  layout.addWidget(frame, 1);
}

// Where the added certificates are kept, and the row of buttons; returns Close.
QPushButton* CertificatesWindow::buildButtons(QVBoxLayout& layout) {
  auto* where = new QLabel(
      QStringLiteral("Certificates you add are kept in %1.").arg(pathText(model_.certificateFile().string())), this);
  where->setTextFormat(Qt::PlainText);
  where->setWordWrap(true);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  makeCallout(*where);
  makeSecondary(*where);
  layout.addWidget(where);

  auto* buttons = new QHBoxLayout();
  add_ = new QPushButton(QStringLiteral("&Add\u2026"), this);
  add_->setToolTip(QStringLiteral("Add certificates from PEM files, bundles or DER files"));
  add_->setAccessibleName(QStringLiteral("Add certificates"));
  remove_ = new QPushButton(QStringLiteral("&Remove"), this);
  remove_->setToolTip(QStringLiteral("Remove the selected added certificates (Delete)"));
  remove_->setAccessibleName(QStringLiteral("Remove certificate"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setAccessibleName(QStringLiteral("Close"));
  // Return in the table must not close the window or add files.
  for (QPushButton* button : {add_, remove_, close}) button->setAutoDefault(false);
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout.addLayout(buttons);
  return close;
}

void CertificatesWindow::connectControls(QPushButton& close) {
  connect(add_, &QPushButton::clicked, this, &CertificatesWindow::chooseFiles);
  connect(remove_, &QPushButton::clicked, this, &CertificatesWindow::removeSelected);
  connect(&close, &QPushButton::clicked, this, &QDialog::close);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CertificatesWindow::refreshButtons);
  connect(certificates_, &QAbstractItemModel::modelReset, this, [this] {
    refreshButtons();
    fitColumns();
  });
  auto* removeKey = new QShortcut(QKeySequence::Delete, table_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(removeKey, &QShortcut::activated, this, &CertificatesWindow::removeSelected);
  auto* copyKey = new QShortcut(QKeySequence::Copy, table_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(copyKey, &QShortcut::activated, this, [this] {
    // The fingerprint is what a user compares elsewhere.
    const QModelIndexList selected = table_->selectionModel()->selectedRows(CertificateTableModel::fingerprintColumn);
    if (!selected.isEmpty()) QApplication::clipboard()->setText(selected.front().data().toString());
  });
}

void CertificatesWindow::readTrustStore() {
  // The work owns only its copy of the reader; a window closed before the
  // answer comes takes nothing.
  auto* reads = new BackgroundWork(this);
  reads->run(
      this, [lookup = sources_.readTrustStore] { return lookup(); },
      [this](TrustStore trust) {
        certificates_->setTrustStore(std::move(trust));
        knowsTrust_ = true;
        fitColumns();
      });
}

void CertificatesWindow::fitColumns() {
  // Every column but the fingerprint takes what its texts need; the
  // fingerprint takes the rest, shortened in the middle when narrow, and
  // shows in full in its tooltip.
  table_->resizeColumnsToContents();
  QHeaderView* columns = table_->horizontalHeader();
  constexpr int kBreathing = 16;
  for (int column = 0; column < CertificateTableModel::fingerprintColumn; ++column) {
    int width = columns->sectionSize(column) + kBreathing;
    if (column == CertificateTableModel::nameColumn) width = std::min(width, kNameColumnMost);
    if (column == CertificateTableModel::trustColumn) {
      // Wide enough for the longest answer, so the column stays put when it arrives.
      const QFontMetrics metrics(table_->font());
      width = std::max(width, metrics.horizontalAdvance(QStringLiteral("Trusted by this system")) + kBreathing + 8);
    }
    columns->resizeSection(column, width);
  }
}

int CertificatesWindow::startWidth() const {
  // Wide enough to show whole fingerprints, which users compare pair by
  // pair, unless that is wider than most of the screen.
  QHeaderView* columns = table_->horizontalHeader();
  int columnsWidth = 0;
  for (int column = 0; column < CertificateTableModel::fingerprintColumn; ++column) columnsWidth += columns->sectionSize(column);
  const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  const int fingerprint = fixed.horizontalAdvance(QString(32 * 3 - 1, QLatin1Char('D'))) + 40;
  // The window's and the frame's margins, and room for a vertical scroll bar.
  const int chrome = 2 * kPadding + 4 + table_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
  int most = kStartWidth * 2;
  if (const QScreen* shown = screen()) most = shown->availableGeometry().width() * 9 / 10;
  return std::clamp(columnsWidth + fingerprint + chrome, kStartWidth, std::max(kStartWidth, most));
}

void CertificatesWindow::refreshButtons() {
  const QModelIndexList selected = table_->selectionModel()->selectedRows();
  const bool removable = std::any_of(selected.begin(), selected.end(),
                                     [this](const QModelIndex& row) { return !certificates_->isBuiltInAt(row.row()); });
  remove_->setEnabled(removable);
}

void CertificatesWindow::chooseFiles() {
  const QStringList paths = sources_.pickFiles(this);
  if (!paths.isEmpty()) addFiles(paths);
}

void CertificatesWindow::addFiles(const QStringList& paths) {
  std::vector<std::string> files;
  for (const QString& path : paths) files.push_back(path.toStdString());
  const std::size_t before = model_.targets().size();
  const std::vector<std::string> messages = model_.addCertificates(files);
  if (model_.targets().size() > before) selectName(model_.targets().back().name);
  if (!messages.empty()) {
    tell(model_.targets().size() > before ? QStringLiteral("Some certificates were not added")
                                          : QStringLiteral("No certificate was added"),
         messages);
  } else if (model_.targets().size() == before) {
    tell(QStringLiteral("No certificate was added"),
         {"Every certificate in the chosen files is in the list already."});
  }
}

void CertificatesWindow::removeSelected() {
  std::vector<std::string> names;
  int row = -1;  // the first removed row
  for (const QModelIndex& selected : table_->selectionModel()->selectedRows()) {
    if (certificates_->isBuiltInAt(selected.row())) continue;
    names.push_back(certificates_->nameAt(selected.row()));
    row = row < 0 ? selected.row() : std::min(row, selected.row());
  }
  if (names.empty()) return;
  std::vector<Target> removed;
  for (const Target& target : model_.targets()) {
    if (std::find(names.begin(), names.end(), target.name) != names.end()) removed.push_back(target);
  }
  if (std::optional<std::string> problem = model_.removeCertificates(names)) {
    tell(QStringLiteral("The change was not saved"), {*problem});
  }
  const QString what = names.size() == 1 ? QString::fromStdString(names.front())
                                         : QStringLiteral("%1 certificates").arg(names.size());
  const QString text = QStringLiteral("Removed %1.").arg(what);
  notice_->show(text, QStringLiteral("Undo"), [this, removed = std::move(removed)] {
    if (std::optional<std::string> problem = model_.restoreCertificates(removed)) {
      tell(QStringLiteral("The change was not saved"), {*problem});
    }
    if (!removed.empty()) selectName(removed.back().name);
  });
  // The next row takes the place of the removed ones, for removing on.
  const int next = std::min(row, certificates_->rowCount() - 1);
  if (next >= 0) selectName(certificates_->nameAt(next));
}

void CertificatesWindow::selectName(const std::string& name) {
  const int row = certificates_->rowOf(name);
  if (row < 0) return;
  table_->selectionModel()->setCurrentIndex(certificates_->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  table_->scrollTo(certificates_->index(row, 0));
}

void CertificatesWindow::tell(const QString& title, const std::vector<std::string>& messages) {
  delete messageBox_;
  // The title bar of a small box cuts a long title; the sentence is its text.
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), title, QMessageBox::Ok, this);
  box->setTextFormat(Qt::PlainText);
  // File and certificate names come from outside: escaped, never read as markup.
  QStringList lines;
  for (const std::string& message : messages) {
    lines << QStringLiteral("\u2022 ") + QString::fromStdString(message).toHtmlEscaped();
  }
  box->setInformativeText(QStringLiteral("<p>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  messageBox_ = box;
  // Window-modal and without a nested event loop: the window stays usable
  // behind it and tests can read it.
  box->open();
}

}  // namespace vellum
