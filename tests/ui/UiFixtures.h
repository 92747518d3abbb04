// SPDX-License-Identifier: MIT
// Runs, run folders and scanned files for the ui tests.
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/Run.h"
#include "matching/Bytes.h"
#include "support/TempTree.h"

namespace vellum::testing {

// The names of the four built-in targets, in catalogue order.
inline const std::string kTls = "emSign Root TLS CA - G3";
inline const std::string kCodeSigning = "emSign Root CS CA - G3";
inline const std::string kAaa = "AAA Certificate Services";
inline const std::string kEcc = "emSign ECC Root CA - G3";

// A finished run under `root` with four hits whose files need not exist:
// TLS in 2 files (one of them in both encodings), CS in none, AAA in 2
// files, ECC in 1; 18 files read, 41.3 seconds.
[[nodiscard]] Run sampleRun(const std::string& root, int startedHour = 9);

// The hit the scanner records for a file holding `bytes`: the first
// occurrence of each (target, encoding), sorted by offset, Base64 first on ties.
[[nodiscard]] Hit hitOf(const std::string& path, ByteView bytes);

// The display text of one cell of `model`.
[[nodiscard]] std::string cellText(const QAbstractItemModel& model, int row, int column);

// The "File" column of a hit table, top to bottom.
[[nodiscard]] std::vector<std::string> fileColumn(const QAbstractItemModel& model);

// Points XDG_DATA_HOME at a fresh folder for as long as it lives, so that
// an AppModel built meanwhile reads and writes its runs there, and
// DPKG_ADMINDIR at no dpkg database, so that it names no package.
class DataHome {
 public:
  DataHome();
  ~DataHome();
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

  // Stores `run` as a run file, as a finished scan would have.
  void save(const Run& run) const;
  // The folder XDG_DATA_HOME names while this lives.
  [[nodiscard]] std::filesystem::path path() const { return folder_.path().toStdString(); }
  // Makes the run folder unwritable for every user: its place is taken by
  // a regular file, so the next save fails.
  void breakRunFolder() const;

 private:
  QTemporaryDir folder_;
  QByteArray previous_;
  QByteArray previousDpkg_;
};

// A tree of real files with findings, and the finished run that scanned it:
// a DER certificate behind some filler, a PEM bundle of two certificates,
// and a bare public key, so the preview has every kind of excerpt to show.
struct ScannedTree {
  ScannedTree();

  TempTree tree;
  Run run;
};

}  // namespace vellum::testing

namespace vellum::testing {

// Runs the event loop until `done` holds or `milliseconds` have passed;
// returns whether it holds.
bool waitFor(const std::function<bool()>& done, int milliseconds = 10000);

}  // namespace vellum::testing

namespace vellum::testing {

// Catches the file URLs the application hands to QDesktopServices for as
// long as it lives, instead of letting the desktop open them.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  UrlRecorder();
  ~UrlRecorder() override;

  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }
};

}  // namespace vellum::testing
