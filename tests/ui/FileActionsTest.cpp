// SPDX-License-Identifier: MIT
#include "ui/FileActions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include "UiFixtures.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

// Exercises copying paths to the clipboard, turning them into file URIs and revealing them in a
// file manager or, when none answers, by opening their folders. Paths go in as a std::set, so the
// expected orders are byte order whatever order a case lists them in. Reveals are observed in two
// ways: UrlRecorder catches folders opened by the default route, while FolderOpenerFake is passed
// in as the opener and chooses the answer. Messages for the user come back through a callback that
// each test collects in a list.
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
    // Without this seed the empty case would pass even if copyPaths left the clipboard alone; it
    // has to replace the old text with nothing.
    clipboard->setText(QStringLiteral("left over"));
    copyPaths(entry.paths);
    EXPECT_EQ(clipboard->text().toStdString(), entry.text);
  }
}

TEST(FileActions, FileUrisEscapeWhatUrisMust) {
  // A bare '#' would start a URI fragment, so it becomes %23. The two UTF-8 bytes of each accented
  // letter are escaped one by one, while the slashes stay as they are.
  EXPECT_EQ(fileUris({"/srv/a b#1.pem", "/srv/\xC3\xA9t\xC3\xA9.cer"}),
            (QStringList{QStringLiteral("file:///srv/a%20b%231.pem"), QStringLiteral("file:///srv/%C3%A9t%C3%A9.cer")}));
}

TEST(FileActions, ContainingFoldersAreDistinct) {
  EXPECT_EQ(containingFolders({"/srv/web/a.pem", "/srv/web/b.pem", "/srv/c.cer"}),
            (std::set<std::string>{"/srv", "/srv/web"}));
}

TEST(FileActions, RevealWithoutAFileManagerOpensTheContainingFolders) {
  // The test main gives the process no session bus, so no file manager answers.
  testing::UrlRecorder recorder;
  revealFiles({"/srv/web/a.pem", "/srv/web/b.pem", "/srv/c.cer"});
  // Two files share /srv/web, yet it is opened once, and /srv comes first because the folders are
  // sorted.
  EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv")),
                                          QUrl::fromLocalFile(QStringLiteral("/srv/web"))}));
}

TEST(FileActions, RevealOfNothingOpensNothing) {
  testing::UrlRecorder recorder;
  revealFiles({});
  EXPECT_TRUE(recorder.opened.isEmpty());
}

// Records the folders a reveal opens, answering as a desktop that opens
// them (or not), for as long as it lives.
struct FolderOpenerFake {
  explicit FolderOpenerFake(bool opens) : opens(opens) {}
  [[nodiscard]] FolderOpener opener() {
    // The opener holds a pointer to this fake, so the fake must stay in place and outlive every
    // call.
    return [this](const QUrl& folder) {
      opened << folder;
      return opens;
    };
  }
  bool opens;
  QList<QUrl> opened;
};

TEST(FileActions, RevealSaysWhenNoFolderCouldBeOpened) {
  const struct {
    std::set<std::string> paths;
    const char* expected;
  } cases[] = {
      {{"/srv/web/a.pem"}, "No file manager answered, and the folder /srv/web could not be opened."},
      {{"/srv/web/a.pem", "/srv/c.cer"}, "No file manager answered, and the folders could not be opened."},
  };
  for (const auto& entry : cases) {
    FolderOpenerFake desktop(false);
    QStringList reports;
    revealFiles(entry.paths, [&reports](const QString& message) { reports << message; }, desktop.opener());
    // Exactly one message is expected per reveal, even when two folders fail. A single folder is
    // named in it, several are not.
    EXPECT_EQ(reports, QStringList{QString::fromUtf8(entry.expected)});
  }
}

TEST(FileActions, RevealOpensOnlyTheFirstFewOfManyFolders) {
  std::set<std::string> paths;
  // Starting at 10 keeps all the names two digits long (10 to 21), so the set's text order is also
  // numeric order and /srv/10 is the first folder opened.
  for (int folder = 0; folder < 12; ++folder) paths.insert("/srv/" + std::to_string(10 + folder) + "/a.pem");
  FolderOpenerFake desktop(true);
  QStringList reports;
  revealFiles(paths, [&reports](const QString& message) { reports << message; }, desktop.opener());
  EXPECT_EQ(desktop.opened.size(), kMostFoldersOpened);
  EXPECT_EQ(desktop.opened.front(), QUrl::fromLocalFile(QStringLiteral("/srv/10")));
  EXPECT_EQ(reports, QStringList{QStringLiteral("Opened the first 3 of 12 folders.")});

  // A few folders open without a word.
  reports.clear();
  // Two folders are below the limit of three, so nothing is left out and there is nothing to
  // report.
  revealFiles({"/srv/a/x.pem", "/srv/b/y.pem"}, [&reports](const QString& message) { reports << message; },
              desktop.opener());
  EXPECT_TRUE(reports.isEmpty());
}

TEST(FileActions, AMemberOfAnArchiveRevealsItsArchive) {
  testing::TempTree tree;
  const std::string root = tree.root().string();
  tree.file("x.pem.gz", std::string_view("gz"));
  tree.file("a.tar.gz", std::string_view("tar"));
  tree.file("odd!/plain.pem", std::string_view("pem"));  // "!/" in a real path
  const struct {
    std::string path;
    std::string revealed;
  } cases[] = {
      {root + "/x.pem.gz!/x.pem", root + "/x.pem.gz"},
      {root + "/a.tar.gz!/lib/b.jar!/certs/c.der", root + "/a.tar.gz"},
      {root + "/odd!/plain.pem", root + "/odd!/plain.pem"},
      {root + "/plain.pem", root + "/plain.pem"},
      // Gone since the scan: the part before the first "!/".
      {root + "/gone.zip!/in.jar!/c.der", root + "/gone.zip"},
  };
  // A nested member resolves to the outermost file on disk, a.tar.gz rather than b.jar. The
  // existing odd!/plain.pem keeps its whole path.
  for (const auto& entry : cases) EXPECT_EQ(revealedFile(entry.path), entry.revealed) << entry.path;

  FolderOpenerFake desktop(true);
  revealFiles({root + "/a.tar.gz!/lib/b.jar!/certs/c.der"}, {}, desktop.opener());
  // The folder opened is the one holding the archive, not the lib or certs folder named inside it.
  EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(root))}));
}

}  // namespace
}  // namespace vellum
