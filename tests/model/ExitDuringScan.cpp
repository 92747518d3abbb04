// SPDX-License-Identifier: MIT
// Ends the process the way the desktop application does while a scan is in
// full swing: the shared model quits when the application is about to
// quit, the event loop ends, and main returns while the walk thread still
// runs. The walk is a slow one over a small temporary tree, held inside its
// first file until the run is saved, then let go as main returns. Passes by
// exiting with 0 after the run was saved stopped: no crash, no sanitizer
// report. The start also sets the package lookup reading, from a made-up
// dpkg database, which may still be at it as the process ends.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "model/AppModel.h"
#include "model/ScanThreadSeam.h"
#include "support/ByteBuilders.h"
#include "support/DpkgDatabase.h"
#include "support/TempTree.h"

int main(int argc, char** argv) {
  using vellum::testing::ScanThreadSeam;
  vellum::testing::TempTree data;
  vellum::testing::TempTree tree;
  for (int index = 0; index < 8; ++index) tree.file("f" + std::to_string(index) + ".bin", vellum::testing::filler(4096));
  ::setenv("XDG_DATA_HOME", data.root().c_str(), 1);
  vellum::testing::DpkgDatabase dpkg;
  for (int index = 0; index < 50; ++index) {
    dpkg.list("package" + std::to_string(index), {"/.", "/usr/share/p" + std::to_string(index)});
  }
  ::setenv("DPKG_ADMINDIR", dpkg.adminFolder().c_str(), 1);

  QCoreApplication app(argc, argv);
  vellum::AppModel& model = vellum::AppModel::shared();
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&model] { model.quit(); });
  // Quit once the walk is inside its first file.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &app, [&app] {
    if (ScanThreadSeam::readsWaiting() > 0) app.quit();
  });
  poll.start(1);

  model.setRoot(tree.root().string());
  ScanThreadSeam::next(ScanThreadSeam::Mode::slow);
  model.start();
  const vellum::Uuid id = *model.scanning();
  if (app.exec() != 0) return 1;

  const bool saved = !model.isScanning() && std::filesystem::exists(model.history().fileFor(id));
  // The walk goes on while the process winds down.
  ScanThreadSeam::openGate();
  if (!saved) {
    std::fputs("the run was not completed and saved at quit\n", stderr);
    return 1;
  }
  return 0;
}
