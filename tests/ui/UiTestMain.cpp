// SPDX-License-Identifier: MIT
// The ui tests' entry point: a QApplication on the offscreen platform, an
// empty data folder for run files, no session bus (so "Show in File Manager"
// takes its fallback path), and model-tester complaints turned into test
// failures.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QtMessageHandler previousHandler = nullptr;

void failOnModelTesterComplaints(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (context.category != nullptr && QByteArray(context.category) == "qt.modeltest" && type >= QtWarningMsg) {
    ADD_FAILURE() << "QAbstractItemModelTester: " << message.toStdString();
  }
  if (previousHandler != nullptr) previousHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Keeps the tests off the user's run folder; fixtures point it at their own.
  QTemporaryDir dataHome;
  qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vellum-test-bus");
  QApplication application(argc, argv);
  // Grouped numbers and dates read the same on every machine.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  previousHandler = qInstallMessageHandler(failOnModelTesterComplaints);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
