// SPDX-License-Identifier: MIT
// What the run view does with a set of chosen files: show them in the
// desktop's file manager ("Show in File Manager") and put their paths on
// the clipboard ("Copy Path"). Paths go to other programs only as D-Bus
// arguments and URLs, never through a shell. A path is its bytes all the
// way: a name that is not UTF-8 reaches the file manager and the clipboard
// as a file:// URI with those bytes percent-encoded, as Linux file managers
// write such names, never through QString. Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <set>
#include <string>

namespace vellum {

// Receives a sentence for the user when a reveal did less than asked: no
// file manager answered and no folder could be opened, or only the first
// few of many folders were opened. May be called after revealFiles has
// returned (the D-Bus answer is asynchronous), on the main thread.
using RevealReport = std::function<void(const QString& message)>;

// Opens `folder` when no file manager answers; returns whether the desktop
// took it. QDesktopServices::openUrl when none is given; tests record the
// folders and answer as a failing desktop would.
using FolderOpener = std::function<bool(const QUrl& folder)>;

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
void revealFiles(const std::set<std::string>& paths, const RevealReport& report = {}, FolderOpener opener = {});

// How many folders one reveal opens at most when it falls back to opening folders.
inline constexpr int kMostFoldersOpened = 3;

// Replaces the clipboard's contents with pathsText(paths) as plain text
// and, beside it, the paths' file URIs as text/uri-list, from which a file
// manager or a script gets the exact bytes back; no paths write the empty
// text and no list.
void copyPaths(const std::set<std::string>& paths);

// fileUri (ui/FileUri.h) of each path, in the set's order.
[[nodiscard]] QStringList fileUris(const std::set<std::string>& paths);

// The distinct folders holding the paths, as bytes.
[[nodiscard]] std::set<std::string> containingFolders(const std::set<std::string>& paths);

}  // namespace vellum
