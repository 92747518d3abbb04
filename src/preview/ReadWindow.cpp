// SPDX-License-Identifier: MIT
#include "preview/ReadWindow.h"

namespace vellum {

std::optional<ReadWindow> ReadWindow::around(std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length < 0 || length > kMaxFindingLength) return std::nullopt;
  ReadWindow window;
  const std::int64_t from = offset > kMargin ? offset - kMargin : 0;
  window.start = from - from % kAlignment;
  window.lead = offset - window.start;  // at most kMargin + kAlignment - 1
  window.end = window.lead + length;    // both bounded, so no overflow
  window.request = window.end + kMargin;
  return window;
}

}  // namespace vellum
