// SPDX-License-Identifier: MIT
// Which runs of this process could not be saved. The model keeps only its
// last save failure; this tracker ties a failure to the run whose save it
// was, so that the run view warns on that run alone and the sidebar marks
// it, while runs that were saved (or loaded from disk) show no warning.
//
// It watches the model's public signals: when a scan ends, the save of its
// run happens in the same call, so the tracker looks at saveError() once
// that call has returned (a queued check). One tracker per model, made on
// first use and owned by the model. Main thread only.
//
//   SaveFailures& failures = SaveFailures::of(model);
//   if (failures.contains(run.id)) ...
#pragma once

#include <QObject>

#include <optional>
#include <set>

#include "records/Uuid.h"

namespace vellum {

class AppModel;

class SaveFailures : public QObject {
  Q_OBJECT

 public:
  // The tracker of `model`, created as the model's child on first call.
  static SaveFailures& of(AppModel& model);

  // Whether the run `id`, scanned in this process, failed to save.
  [[nodiscard]] bool contains(const Uuid& id) const { return failed_.count(id) != 0; }

 signals:
  // The saved state of run `id` became known after its scan ended.
  void changed(const vellum::Uuid& id);

 private:
  explicit SaveFailures(AppModel& model);
  void noteScanningChanged();

  AppModel& model_;
  std::optional<Uuid> scanning_;
  std::set<Uuid> failed_;
};

}  // namespace vellum
