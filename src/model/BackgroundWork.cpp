// SPDX-License-Identifier: MIT
#include "model/BackgroundWork.h"

namespace vellum {

BackgroundWork::BackgroundWork(QObject* parent, QThreadPool* pool) : QObject(parent), pool_(pool) {}

void BackgroundWork::dropPending() {
  ++newest_;
  // A stale run's finished handler leaves this flag alone, so it is cleared here.
  running_ = false;
}

}  // namespace vellum
