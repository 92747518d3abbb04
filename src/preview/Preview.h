// SPDX-License-Identifier: MIT
// The finding preview layer: goes back to a file on disk for one finding of
// a run, reads a bounded window around it, widens it to the whole public key
// or the whole certificate of its target when the surrounding bytes are
// exactly those, and renders the excerpt as a highlighted hex dump (DER
// findings) or highlighted text (base64 findings).
//
// The main design decision is that the layer returns plain data only: a
// Snippet, and for display a StyledText whose highlights are ranges in
// UTF-16 code units. The pane maps those ranges to formats and does no
// arithmetic of its own, so everything that can be wrong is tested here
// without widgets. Loading reads at most about 16 KiB whatever the file's
// size and keeps no state between calls.
//
//   const Snippet::LoadResult result = Snippet::load(hit.path, hit.found[0]);
//   if (const auto* snippet = std::get_if<Snippet>(&result)) {
//     const StyledText shown = Snippet::render(snippet->body);
//   } else {
//     show(std::get<Snippet::Unreadable>(result).message);
//   }
#pragma once

#include "matching/Extent.h"
#include "matching/IndexRange.h"
#include "preview/ReadWindow.h"
#include "preview/Snippet.h"
#include "preview/StyledText.h"
