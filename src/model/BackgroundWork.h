// SPDX-License-Identifier: MIT
// The one way the model and the views do work off the main thread (the
// package lookup, the run folder's looks, the preview's excerpts; a scan
// has its walk thread of its own): run a callable on a thread of its own
// and hand its result back on the thread that owns the BackgroundWork,
// where it is delivered to a receiver.
//
// Each run() takes a ticket, and only the result of the newest ticket is
// delivered: a load started for a selection the user has moved on from is
// dropped when it ends, rather than overwriting the newer one. A result is
// also dropped when its receiver has been destroyed meanwhile, or the
// BackgroundWork itself. The work must not touch QObjects or model state:
// it gets what it needs by value and returns a value. It may outlive its
// BackgroundWork, and even main(), so it owns everything it uses.
//
// Results come back through the model layer's mailbox, whose one mutex
// orders every hand-over, so that thread checkers can follow it (Qt's
// thread pool and futures hand over under locks they cannot see).
// quiet() tells when every job started has ended and its result was
// delivered or dropped, so that a test can check what did not happen
// once nothing more can.
//
//   BackgroundWork loads;
//   loads.run(view, [path] { return Snippet::load(path, found); },
//             [view](Snippet::LoadResult result) { view->show(result); });
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vellum {

namespace detail {
class Mailbox;
}  // namespace detail

class BackgroundWork : public QObject {
  Q_OBJECT

 public:
  explicit BackgroundWork(QObject* parent = nullptr);
  // Results still on their way go nowhere.
  ~BackgroundWork() override;

  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Starts `work` on a thread of its own and returns its ticket. When it
  // ends and its ticket is still the newest, and `receiver` still lives,
  // `deliver` is called with the result on this object's thread. Call on
  // that thread. When no thread can be started the work is dropped undone.
  template <typename Work, typename Deliver>
  std::uint64_t run(QObject* receiver, Work work, Deliver deliver) {
    using Result = std::invoke_result_t<Work>;
    // Filled on the job's thread, emptied on this one once the job ended.
    auto result = std::make_shared<std::optional<Result>>();
    return launch([work = std::move(work), result]() mutable { result->emplace(work()); },
                  [result, receiver = QPointer<QObject>(receiver), deliver = std::move(deliver)]() mutable {
                    if (!receiver.isNull() && result->has_value()) deliver(std::move(**result));
                  });
  }

  // Makes every run so far stale: none of their results is delivered.
  void dropPending();
  // Whether the newest run has not delivered yet.
  [[nodiscard]] bool isRunning() const { return running_; }
  // The ticket of the newest run; 0 before the first.
  [[nodiscard]] std::uint64_t newest() const { return newest_; }
  // Whether every run so far has ended and been delivered or dropped.
  [[nodiscard]] bool isQuiet() const { return deliveries_.empty(); }

 signals:
  // The last outstanding run has ended and was delivered or dropped.
  void quiet();

 private:
  // Runs `job` on a new thread and, once it has ended, `delivery` here
  // if it is still the newest. The delivery never leaves this thread.
  std::uint64_t launch(std::function<void()> job, std::function<void()> delivery);
  // On this object's thread: the run `ticket` has ended.
  void land(std::uint64_t ticket);

  std::shared_ptr<detail::Mailbox> mailbox_;
  // The deliveries of the runs under way, by ticket.
  std::map<std::uint64_t, std::function<void()>> deliveries_;
  std::uint64_t newest_ = 0;
  bool running_ = false;
};

}  // namespace vellum
