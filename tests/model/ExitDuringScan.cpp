// Ends the process the way the desktop application does while a scan of a
// large tree (by default "/") is in full swing: the shared model quits when
// the application is about to quit, the event loop ends, and main returns
// while the walk thread still runs. Passes by exiting with 0 after the run
// was saved stopped: no crash, no sanitizer report.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "model/AppModel.h"

int main(int argc, char** argv) {
  QTemporaryDir data;
  if (!data.isValid()) return 2;
  ::setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);

  QCoreApplication app(argc, argv);
  vellum::AppModel& model = vellum::AppModel::shared();
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&model] { model.quit(); });
  // Quit at the first report that shows files being read, or when the walk
  // ended first (a tiny tree).
  QObject::connect(&model, &vellum::AppModel::runsChanged, &app, [&model, &app] {
    if (model.runs().front().files > 0) app.quit();
  });
  QObject::connect(&model, &vellum::AppModel::scanningChanged, &app, [&model, &app] {
    if (!model.isScanning()) app.quit();
  });

  model.setRoot(argc > 1 ? argv[1] : "/");
  model.start();
  const vellum::Uuid id = *model.scanning();
  if (app.exec() != 0) return 1;

  if (model.isScanning() || !std::filesystem::exists(model.history().fileFor(id))) {
    std::fputs("the run was not completed and saved at quit\n", stderr);
    return 1;
  }
  return 0;
}
