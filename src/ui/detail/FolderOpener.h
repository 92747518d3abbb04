// SPDX-License-Identifier: MIT
// The test seam of revealFiles' fallback: how a folder is opened when no
// file manager answers. QDesktopServices by default; a test installs a
// function that records the folders and answers as a failing desktop would.
#pragma once

#include <QUrl>

#include <functional>

namespace vellum::detail {

// Opens `folder`; returns whether the desktop took it.
using FolderOpener = std::function<bool(const QUrl& folder)>;

// Replaces the opener; an empty function restores QDesktopServices::openUrl.
void setFolderOpener(FolderOpener opener);

}  // namespace vellum::detail
