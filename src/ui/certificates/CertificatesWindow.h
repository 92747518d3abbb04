// SPDX-License-Identifier: MIT
// The Certificates window: the catalogue a scan looks for, built-in
// certificates first, with each one's key, SHA-256 fingerprint and whether
// this system trusts it; "Add…" brings certificates from PEM files,
// bundles or DER files, "Remove" takes the selected added ones out again
// (several rows can be selected, so an accidental bundle goes in one
// step). Built-in certificates cannot be removed.
//
// A non-modal dialog over the main window, kept while the main window
// lives. The trust store is read once, off the main thread (BackgroundWork) when the
// window is made (it is a few hundred small files); the column reads
// "Checking…" until then. Everything else runs on the main thread and goes
// through the AppModel, which keeps the added certificates across launches.
// What could not be added is shown in a message box, one line per file or
// certificate.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/TrustStore.h"

class QLabel;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace vellum {

class AppModel;
class CertificateTableModel;
class TransientNotice;

class CertificatesWindow : public QDialog {
  Q_OBJECT

 public:
  // Where "Add…" gets its files and where the trust store is read: the
  // desktop's file dialog and TrustStore::system() when left empty. Tests
  // and the screenshot program answer both without a dialog and without
  // the host's /etc/ssl/certs.
  struct Sources {
    // Asks for certificate files over `parent`; empty when the user cancels.
    std::function<QStringList(QWidget* parent)> pickFiles;
    // Reads the trust store; called off the main thread.
    std::function<TrustStore()> readTrustStore;
  };

  explicit CertificatesWindow(AppModel& model, QWidget* parent = nullptr, Sources sources = {});

  // Adds the certificates of `paths`, selects the last one added and shows
  // what could not be added; what "Add…" does with the chosen files.
  void addFiles(const QStringList& paths);
  // Removes the selected certificates that are added ones, all at once.
  void removeSelected();

  [[nodiscard]] QTableView* table() const { return table_; }
  [[nodiscard]] CertificateTableModel* certificates() const { return certificates_; }
  [[nodiscard]] QPushButton* addButton() const { return add_; }
  [[nodiscard]] QPushButton* removeButton() const { return remove_; }
  // The warning about stored certificates that could not be read at start;
  // hidden when there was none.
  [[nodiscard]] QLabel* startProblems() const { return startProblems_; }
  // The message box of the last add or remove that had something to say;
  // null when none is open.
  [[nodiscard]] QMessageBox* messageBox() const { return messageBox_; }
  // Offers Undo after a removal.
  [[nodiscard]] TransientNotice* notice() const { return notice_; }
  // Whether the trust column shows the system's answer yet.
  [[nodiscard]] bool knowsTrust() const { return knowsTrust_; }

  // The least start size; the window starts wider when whole fingerprints need it.
  static constexpr int kStartWidth = 900;
  static constexpr int kStartHeight = 400;

 private:
  void buildIntro(QVBoxLayout& layout);
  void buildTable(QVBoxLayout& layout);
  [[nodiscard]] QPushButton* buildButtons(QVBoxLayout& layout);
  void connectControls(QPushButton& close);
  void chooseFiles();
  void readTrustStore();
  [[nodiscard]] int startWidth() const;
  void refreshButtons();
  void selectName(const std::string& name);
  void fitColumns();
  void tell(const QString& title, const std::vector<std::string>& messages);

  AppModel& model_;
  Sources sources_;
  CertificateTableModel* certificates_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* startProblems_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  // Cleared by Qt when the box closes (it deletes itself) or goes with the window.
  QPointer<QMessageBox> messageBox_;
  TransientNotice* notice_ = nullptr;
  bool knowsTrust_ = false;
};

}  // namespace vellum
