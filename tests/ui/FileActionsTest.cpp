#include "ui/FileActions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include "UiFixtures.h"

namespace vellum {
namespace {

TEST(FileActions, CopyPathPutsSortedPathsOnTheClipboard) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const struct {
    std::set<std::string> paths;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"/srv/only.pem"}, "/srv/only.pem"},
      {{"/srv/web/b.pem", "/srv/a.cer", "/srv/web/a b.pem"}, "/srv/a.cer\n/srv/web/a b.pem\n/srv/web/b.pem"},
  };
  for (const auto& entry : cases) {
    clipboard->setText(QStringLiteral("left over"));
    copyPaths(entry.paths);
    EXPECT_EQ(clipboard->text().toStdString(), entry.text);
  }
}

TEST(FileActions, FileUrisEscapeWhatUrisMust) {
  EXPECT_EQ(fileUris({"/srv/a b#1.pem", "/srv/\xC3\xA9t\xC3\xA9.cer"}),
            (QStringList{QStringLiteral("file:///srv/a%20b%231.pem"), QStringLiteral("file:///srv/%C3%A9t%C3%A9.cer")}));
}

TEST(FileActions, ContainingFoldersAreDistinct) {
  EXPECT_EQ(containingFolders({"/srv/web/a.pem", "/srv/web/b.pem", "/srv/c.cer"}),
            (QStringList{QStringLiteral("/srv"), QStringLiteral("/srv/web")}));
}

TEST(FileActions, RevealWithoutAFileManagerOpensTheContainingFolders) {
  // The test main gives the process no session bus, so no file manager answers.
  testing::UrlRecorder recorder;
  revealFiles({"/srv/web/a.pem", "/srv/web/b.pem", "/srv/c.cer"});
  EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv")),
                                          QUrl::fromLocalFile(QStringLiteral("/srv/web"))}));
}

TEST(FileActions, RevealOfNothingOpensNothing) {
  testing::UrlRecorder recorder;
  revealFiles({});
  EXPECT_TRUE(recorder.opened.isEmpty());
}

}  // namespace
}  // namespace vellum
