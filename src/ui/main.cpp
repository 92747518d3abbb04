// SPDX-License-Identifier: MIT
// The desktop application's entry point. --help and --version are answered
// before Qt starts, so they need no display; other arguments are Qt's.
#include "ui/AppArguments.h"
#include "ui/VellumApp.h"

int main(int argc, char** argv) {
  if (const std::optional<int> status = vellum::answerWithoutWindow(argc, argv)) return *status;
  vellum::VellumApp app(argc, argv);
  return app.exec();
}
