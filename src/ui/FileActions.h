// SPDX-License-Identifier: MIT
// What the run view does with a set of chosen files: show them in the
// desktop's file manager ("Show in File Manager") and put their paths on
// the clipboard ("Copy Path"). Paths go to other programs only as D-Bus
// arguments and URLs, never through a shell. Main thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <string>

namespace vellum {

// Receives a sentence for the user when a reveal did less than asked: no
// file manager answered and no folder could be opened, or only the first
// few of many folders were opened. May be called after revealFiles has
// returned (the D-Bus answer is asynchronous), on the main thread.
using RevealReport = std::function<void(const QString& message)>;

// The file a reveal shows for `path`. A hit inside an archive is named
// "outer!/member" (nested: "a.tar.gz!/b.jar!/c.der"); its member is no file
// of its own, so the archive holding it is shown, as memberPathOf() finds
// it. A path that exists as it is, and a path without "!/", is its own file.
[[nodiscard]] std::string revealedFile(const std::string& path);

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems)
// to show the files selected. When no file manager answers, the folders
// holding the files are opened instead with QDesktopServices, at most
// kMostFoldersOpened of them, so that one action never floods the desktop
// with windows. Members of archives show their archive (revealedFile).
// Nothing happens for no paths.
void revealFiles(const std::set<std::string>& paths, const RevealReport& report = {});

// How many folders one reveal opens at most when it falls back to opening folders.
inline constexpr int kMostFoldersOpened = 3;

// Replaces the clipboard's contents with pathsText(paths) as plain text;
// no paths write the empty text.
void copyPaths(const std::set<std::string>& paths);

// The file URIs of the paths ("file:///srv/a%20b.pem"), one per path.
[[nodiscard]] QStringList fileUris(const std::set<std::string>& paths);

// The distinct folders holding the paths, as local paths.
[[nodiscard]] QStringList containingFolders(const std::set<std::string>& paths);

}  // namespace vellum
