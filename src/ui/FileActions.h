// What the run view does with a set of chosen files: show them in the
// desktop's file manager ("Show in Finder") and put their paths on the
// clipboard ("Copy Path"). Paths go to other programs only as D-Bus
// arguments and URLs, never through a shell. Main thread only.
#pragma once

#include <QStringList>

#include <set>
#include <string>

namespace vellum {

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems)
// to show the files selected. The call is asynchronous; when no file
// manager answers, the folders holding the files are opened instead with
// QDesktopServices. Nothing happens for no paths.
void revealFiles(const std::set<std::string>& paths);

// Replaces the clipboard's contents with pathsText(paths) as plain text;
// no paths write the empty text.
void copyPaths(const std::set<std::string>& paths);

// The file URIs of the paths ("file:///srv/a%20b.pem"), one per path.
[[nodiscard]] QStringList fileUris(const std::set<std::string>& paths);

// The distinct folders holding the paths, as local paths.
[[nodiscard]] QStringList containingFolders(const std::set<std::string>& paths);

}  // namespace vellum
