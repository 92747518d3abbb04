// SPDX-License-Identifier: MIT
// SIGTERM and SIGHUP end the desktop application as a quit: a scan that is
// running is stopped and its run saved. Each case runs the app in a child
// process (QuitOnSignalChild) and signals it while it scans.
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "history/History.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

TEST(SignalQuit, TermAndHangUpSaveTheRunningScanAsStopped) {
  // Enough files that the walk is still going when the signal lands.
  testing::TempTree tree;
  constexpr int kFiles = 20000;
  for (int file = 0; file < kFiles; ++file) tree.file("many/" + std::to_string(file % 100) + "/" + std::to_string(file), "x");

  for (const int signal : {SIGTERM, SIGHUP}) {
    QTemporaryDir data;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(VELLUM_QUIT_ON_SIGNAL_CHILD),
                {QString::fromStdString(tree.root().string()), data.path()});
    ASSERT_TRUE(child.waitForStarted()) << signal;
    while (!child.canReadLine()) ASSERT_TRUE(child.waitForReadyRead(30000)) << "no scan began, signal " << signal;
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), signal), 0);
    ASSERT_TRUE(child.waitForFinished(30000)) << signal;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "killed by signal " << signal;
    EXPECT_EQ(child.exitCode(), 0) << signal;

    const std::vector<vellum::Run> runs = History(std::filesystem::path(data.path().toStdString()) / "Vellum" / "Runs").load();
    ASSERT_EQ(runs.size(), 1u) << "the run was lost on signal " << signal;
    // Stopped, unless the walk happened to end before the signal arrived.
    EXPECT_TRUE(runs.front().stopped || runs.front().files == kFiles) << signal;
    EXPECT_GT(runs.front().files, 0);
  }
}

}  // namespace
}  // namespace vellum
