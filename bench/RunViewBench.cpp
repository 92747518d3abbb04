// SPDX-License-Identifier: MIT
// How long the run view takes with a run of 100,000 hits: opening it,
// scrolling its table end to end, toggling the certificate filter, and
// taking a burst of new hits into the table. Runs on the offscreen platform.
#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "history/History.h"
#include "matching/Target.h"
#include "model/AppModel.h"
#include "ui/run/HitTableModel.h"
#include "ui/run/RunView.h"

namespace vellum {
namespace {

constexpr int kHits = 100'000;

// A model whose only run holds kHits hits, read from a run file as at start-up.
struct LargeRun {
  LargeRun() {
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    Run run;
    run.id = Uuid::random();
    run.root = "/srv/mirror";
    run.started = Run::Clock::now();
    run.files = 2 * kHits;
    const auto& targets = Target::all();
    run.hits.reserve(kHits);
    for (int hit = 0; hit < kHits; ++hit) {
      const std::string& name = targets[static_cast<std::size_t>(hit) % targets.size()].name;
      run.hits.push_back({"/srv/mirror/pool/" + std::to_string(hit / 100) + "/package-" + std::to_string(hit) + ".pem",
                          {{name, Encoding::base64, 64, 20}, {name, Encoding::der, 4096, 48}}});
    }
    if (History::standard().save(run)) std::abort();
    id = run.id;
    model = std::make_unique<AppModel>();
  }

  QTemporaryDir home;
  Uuid id;
  std::unique_ptr<AppModel> model;
};

LargeRun& largeRun() {
  static LargeRun run;
  return run;
}

// The run view of the large run, shown at a typical size and laid out.
std::unique_ptr<RunView> shownRunView() {
  LargeRun& run = largeRun();
  auto view = std::make_unique<RunView>(*run.model, run.id);
  view->resize(900, 700);
  view->show();
  QApplication::processEvents();
  return view;
}

void BM_OpenRunView(benchmark::State& state) {
  largeRun();  // loaded once, outside the measurement
  for (auto _ : state) {
    const std::unique_ptr<RunView> view = shownRunView();
    benchmark::DoNotOptimize(view->grab());
  }
}
BENCHMARK(BM_OpenRunView)->Unit(benchmark::kMillisecond);

void BM_ScrollTableEndToEnd(benchmark::State& state) {
  const std::unique_ptr<RunView> view = shownRunView();
  QScrollBar& bar = *view->table()->verticalScrollBar();
  for (auto _ : state) {
    // One page at a time, painting each, as a held Page Down would.
    for (int value = 0; value < bar.maximum(); value += std::max(1, bar.maximum() / 50)) {
      bar.setValue(value);
      view->table()->viewport()->repaint();
    }
    bar.setValue(0);
  }
  state.counters["pages"] = 50;
}
BENCHMARK(BM_ScrollTableEndToEnd)->Unit(benchmark::kMillisecond);

void BM_ToggleFilter(benchmark::State& state) {
  const std::unique_ptr<RunView> view = shownRunView();
  const std::string name = Target::all().front().name;
  for (auto _ : state) {
    view->toggleFilter(name);
    view->table()->viewport()->repaint();
  }
}
BENCHMARK(BM_ToggleFilter)->Unit(benchmark::kMillisecond);

void BM_FlushBurstOfHits(benchmark::State& state) {
  // A copy of the large run, so the shared one keeps its size.
  Run run = largeRun().model->runs().front();
  const std::vector<Hit> burst(run.hits.end() - 1000, run.hits.end());
  for (auto _ : state) {
    state.PauseTiming();
    run.hits.resize(kHits - burst.size());
    auto table = std::make_unique<HitTableModel>([&run] { return &run; });
    run.hits.insert(run.hits.end(), burst.begin(), burst.end());
    state.ResumeTiming();
    table->flush();
    benchmark::DoNotOptimize(table->rowCount());
  }
  state.counters["hits"] = static_cast<double>(burst.size());
}
BENCHMARK(BM_FlushBurstOfHits)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellum

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
