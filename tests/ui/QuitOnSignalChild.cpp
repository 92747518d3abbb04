// SPDX-License-Identifier: MIT
// The desktop application in a child process, for the signal test: starts
// a scan of argv[1] with its runs under argv[2] (XDG_DATA_HOME), writes
// "scanning" to stdout once files are being read, and then runs as the
// app does until something ends it. Exits with the event loop's status.
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "model/AppModel.h"
#include "ui/VellumApp.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::setenv("XDG_DATA_HOME", argv[2], 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  vellum::VellumApp app(argc, argv);
  vellum::AppModel& model = vellum::AppModel::shared();
  bool told = false;
  QObject::connect(&model, &vellum::AppModel::runsChanged, [&model, &told] {
    if (told || !model.isScanning() || model.runs().front().files == 0) return;
    told = true;
    std::puts("scanning");
    std::fflush(stdout);
  });
  model.setRoot(argv[1]);
  model.start();
  return app.exec();
}
