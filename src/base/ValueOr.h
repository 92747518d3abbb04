// SPDX-License-Identifier: MIT
// A value, or the reasons there is none: the one shape in which an error
// that reaches a user travels, in place of a string field beside a flag,
// an out-parameter or a message spliced together on the way. Each reason
// is a phrase that reads after "WHAT: " ("Permission denied", "names no
// file"); the caller that prints it says WHAT. Nothing is thrown.
//
//   ValueOr<CommandLine> line = CommandLine::parse(arguments);
//   if (!line) return fail(line.reason());
//   run(*line);
//
//   ValueOr<> done = readExclusions(path);   // nothing to hand back but success
//   for (const std::string& reason : done.reasons()) warn(reason);
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vellum {

// Why there is no value: one reason or several, none empty.
struct Reasons {
  std::vector<std::string> list;
};

// Reasons holding `reason` alone, to return where a ValueOr is expected.
[[nodiscard]] inline Reasons because(std::string reason) { return Reasons{{std::move(reason)}}; }

template <typename T = std::monostate>
class ValueOr {
 public:
  // A value; ValueOr<> without arguments is success.
  ValueOr() requires std::is_default_constructible_v<T> : state_(T{}) {}
  ValueOr(T value) : state_(std::move(value)) {}  // NOLINT: implicit, as a return value
  // Reasons with none in them would say nothing: they are taken as one
  // reason, "failed", rather than as a value.
  ValueOr(Reasons reasons) : state_(reasons.list.empty() ? Reasons{{"failed"}} : std::move(reasons)) {}  // NOLINT

  [[nodiscard]] bool hasValue() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return hasValue(); }

  // The value; only when hasValue().
  [[nodiscard]] const T& value() const& { return std::get<T>(state_); }
  [[nodiscard]] T& value() & { return std::get<T>(state_); }
  [[nodiscard]] T&& value() && { return std::get<T>(std::move(state_)); }
  [[nodiscard]] const T& operator*() const& { return value(); }
  [[nodiscard]] T& operator*() & { return value(); }
  [[nodiscard]] const T* operator->() const { return &value(); }
  [[nodiscard]] T* operator->() { return &value(); }

  // The first reason; empty when there is a value.
  [[nodiscard]] const std::string& reason() const {
    static const std::string none;
    return hasValue() ? none : std::get<Reasons>(state_).list.front();
  }
  // Every reason, in the order they arose; empty when there is a value.
  [[nodiscard]] const std::vector<std::string>& reasons() const {
    static const std::vector<std::string> none;
    return hasValue() ? none : std::get<Reasons>(state_).list;
  }

 private:
  std::variant<T, Reasons> state_;
};

}  // namespace vellum
