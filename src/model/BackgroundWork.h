// SPDX-License-Identifier: MIT
// The one way the model and the views do file work off the main thread:
// run a callable on a thread pool and hand its result back on the thread
// that owns the BackgroundWork, where it is delivered to a receiver.
//
// Each run() takes a ticket, and only the result of the newest ticket is
// delivered: a load started for a selection the user has moved on from is
// dropped when it ends, rather than overwriting the newer one. A result is
// also dropped when its receiver has been destroyed meanwhile, or the
// BackgroundWork itself. The work must not touch QObjects or model state:
// it gets what it needs by value and returns a value.
//
//   BackgroundWork loads;
//   loads.run(view, [path] { return Snippet::load(path, found); },
//             [view](Snippet::LoadResult result) { view->show(result); });
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace vellum {

class BackgroundWork : public QObject {
  Q_OBJECT

 public:
  // Runs work on `pool`; the global pool by default.
  explicit BackgroundWork(QObject* parent = nullptr, QThreadPool* pool = QThreadPool::globalInstance());

  // Starts `work` on the pool and returns its ticket. When it ends and its
  // ticket is still the newest, and `receiver` still lives, `deliver` is
  // called with the result on this object's thread. Call on that thread.
  template <typename Work, typename Deliver>
  std::uint64_t run(QObject* receiver, Work work, Deliver deliver) {
    using Result = std::invoke_result_t<Work>;
    const std::uint64_t ticket = ++newest_;
    auto promise = std::make_shared<QPromise<Result>>();
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, ticket, receiver = QPointer<QObject>(receiver), deliver = std::move(deliver)] {
              watcher->deleteLater();
              if (ticket == newest_) running_ = false;
              if (ticket != newest_ || receiver.isNull() || watcher->future().resultCount() == 0) return;
              deliver(watcher->future().takeResult());
            });
    watcher->setFuture(promise->future());
    running_ = true;
    pool_->start([promise, work = std::move(work)]() mutable {
      promise->start();
      promise->addResult(work());
      promise->finish();
    });
    return ticket;
  }

  // Makes every run so far stale: none of their results is delivered.
  void dropPending();
  // Whether the newest run has not delivered yet.
  [[nodiscard]] bool isRunning() const { return running_; }
  // The ticket of the newest run; 0 before the first.
  [[nodiscard]] std::uint64_t newest() const { return newest_; }

 private:
  QThreadPool* pool_;
  std::uint64_t newest_ = 0;
  bool running_ = false;
};

}  // namespace vellum
