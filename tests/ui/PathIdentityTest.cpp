// SPDX-License-Identifier: MIT
// A file name is bytes all the way through the app: the preview opens the
// real bytes, Copy Path and the CSV export give them back as file:// URIs,
// and only the shown text is repaired and escaped.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "UiFixtures.h"
#include "matching/Target.h"
#include "support/ByteBuilders.h"
#include "ui/FileActions.h"
#include "ui/run/HitTableModel.h"
#include "ui/run/PreviewView.h"
#include "ui/window/RunExport.h"
#include "ui/RunText.h"

namespace vellum {
namespace {

// The bytes a file:// URI carries.
std::string bytesOfUri(const std::string& uri) {
  const std::string prefix = "file://";
  EXPECT_EQ(uri.rfind(prefix, 0), 0u) << uri;
  return QByteArray::fromPercentEncoding(QByteArray::fromStdString(uri.substr(prefix.size()))).toStdString();
}

// The last field of the CSV's second line, where a one-finding run keeps
// the uri (no uri needs quoting: it holds no comma, quote or line break).
std::string lastUri(const std::string& csv) {
  const std::size_t end = csv.rfind("\r\n");
  const std::size_t start = csv.rfind(',', end);
  return csv.substr(start + 1, end - start - 1);
}

const struct NameCase {
  const char* why;
  std::string name;
  std::string shown;
} kNames[] = {
    {"valid UTF-8", "caf\xC3\xA9.pem", "caf\xC3\xA9.pem"},
    {"a Latin-1 byte, not UTF-8", "caf\xE9.pem", "caf\xEF\xBF\xBD.pem"},
    {"a line feed", "two\nlines.pem", "two\\nlines.pem"},
    {"an escape and a tab", "esc\x1B\t.pem", "esc\\033\\t.pem"},
};

TEST(PathIdentity, PreviewCopyAndExportUseTheRealBytes) {
  testing::TempTree tree;
  Bytes certificate = testing::filler(64);
  const Bytes& der = Target::all()[2].certificate;
  certificate.insert(certificate.end(), der.begin(), der.end());
  for (const NameCase& entry : kNames) {
    SCOPED_TRACE(entry.why);
    const std::string path = tree.file(entry.name, ByteView(certificate)).string();
    const Hit hit = testing::hitOf(path, certificate);
    ASSERT_FALSE(hit.found.empty());
    const std::string shown = tree.root().string() + "/" + entry.shown;

    // What every view shows.
    EXPECT_EQ(pathText(path).toStdString(), shown);

    // The preview reads the file by its bytes.
    PreviewView pane(hit);
    ASSERT_TRUE(testing::waitFor([&pane] { return !pane.isLoading(); }));
    EXPECT_TRUE(pane.caption()->text().startsWith(QStringLiteral("whole certificate")))
        << pane.excerpt()->toPlainText().toStdString();

    // Copy Path: the shown text, and beside it the URI of the bytes.
    copyPaths({path});
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text().toStdString(), shown);
    const std::string list = copied->data(QStringLiteral("text/uri-list")).toStdString();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list.substr(list.size() - 2), "\r\n");
    EXPECT_EQ(bytesOfUri(list.substr(0, list.size() - 2)), path);

    // The export: the shown text, and the URI of the bytes.
    vellum::Run run;
    run.hits = {Hit{.path = path, .found = {hit.found.front()}}};
    const std::string csv = findingsCsv(run);
    EXPECT_NE(csv.find("\r\n" + csvField(shown) + ","), std::string::npos) << csv;
    EXPECT_EQ(bytesOfUri(lastUri(csv)), path) << csv;
  }
}

TEST(PathIdentity, FileUrisRoundTripEveryByte) {
  std::string every;
  for (int byte = 1; byte < 256; ++byte) every += static_cast<char>(byte);
  const QStringList uris = fileUris({"/" + every});
  ASSERT_EQ(uris.size(), 1);
  EXPECT_EQ(bytesOfUri(uris.front().toStdString()), "/" + every);
  EXPECT_EQ(fileUris({"/srv/a b#1.pem"}), QStringList{QStringLiteral("file:///srv/a%20b%231.pem")});
}

}  // namespace
}  // namespace vellum
