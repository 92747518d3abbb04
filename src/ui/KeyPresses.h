// SPDX-License-Identifier: MIT
// What a key press means where the app gives Return a meaning of its own:
// the main keyboard's Return and the keypad's Enter alike, with no other
// modifier held (Shift+Return and Ctrl+Return stay free for what Qt does
// with them).
#pragma once

#include <QKeyEvent>

namespace vellum {

[[nodiscard]] inline bool isPlainReturn(const QKeyEvent& key) {
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace vellum
