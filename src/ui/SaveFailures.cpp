// SPDX-License-Identifier: MIT
#include "ui/SaveFailures.h"

#include "model/AppModel.h"

namespace vellum {

SaveFailures& SaveFailures::of(AppModel& model) {
  if (auto* existing = model.findChild<SaveFailures*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
  return *new SaveFailures(model);
}

SaveFailures::SaveFailures(AppModel& model) : QObject(&model), model_(model), scanning_(model.scanning()) {
  connect(&model_, &AppModel::scanningChanged, this, &SaveFailures::noteScanningChanged);
}

void SaveFailures::noteScanningChanged() {
  const std::optional<Uuid> ended = scanning_;
  scanning_ = model_.scanning();
  if (!ended || scanning_ == ended) return;
  // The model leaves the scanning state first and saves right after, in
  // the same call; the outcome is known once that call has returned.
  QMetaObject::invokeMethod(
      this,
      [this, id = *ended] {
        if (model_.run(id) == nullptr) return;
        if (model_.saveError()) failed_.insert(id);
        else failed_.erase(id);
        emit changed(id);
      },
      Qt::QueuedConnection);
}

}  // namespace vellum
