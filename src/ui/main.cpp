// SPDX-License-Identifier: MIT
// The desktop application's entry point; it takes no arguments of its own.
#include "ui/VellumApp.h"

int main(int argc, char** argv) {
  vellum::VellumApp app(argc, argv);
  return app.exec();
}
