// SPDX-License-Identifier: MIT
// The part of loading a snippet that follows the read, shared by plain
// files and members of archives, and the messages of a failed load.
#pragma once

#include "matching/Bytes.h"
#include "preview/ReadWindow.h"
#include "preview/Snippet.h"
#include "records/Run.h"

namespace vellum::detail {

extern const Snippet::Unreadable noLongerExists;  // "This file no longer exists."
extern const Snippet::Unreadable cannotRead;      // "Can't read this file."
extern const Snippet::Unreadable hasChanged;      // "The file has changed since the scan."

// The snippet for `found` from `window`, the bytes read from `plan.start`
// on: widened, and cut to a hex body for DER findings or a text body for
// base64 ones. "The file has changed since the scan." when the window is
// too short to hold the finding.
[[nodiscard]] Snippet::LoadResult snippetFromWindow(ByteView window, const ReadWindow& plan, const Found& found,
                                        const std::vector<Target>& targets);

}  // namespace vellum::detail
