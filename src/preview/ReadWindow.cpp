// SPDX-License-Identifier: MIT
#include "preview/ReadWindow.h"

#include "matching/Widening.h"

namespace vellum {

std::optional<ReadWindow> ReadWindow::around(std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length < 0 || length > kMaxFindingLength) return std::nullopt;
  ReadWindow window;
  window.start = wideningWindow(offset, length).lower;
  window.lead = offset - window.start;  // at most kMargin + kAlignment - 1
  window.end = window.lead + length;    // both bounded, so no overflow
  window.request = window.end + kMargin;
  return window;
}

}  // namespace vellum
