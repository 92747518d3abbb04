// SPDX-License-Identifier: MIT
#include "scanning/ScanError.h"

#include <string>

namespace vellum {
namespace {

// Carries a ScanError inside a std::error_code as its integer value plus one shared category,
// whose message() casts it back to pick the text.
class ScanErrorCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "vellum.scan"; }
  [[nodiscard]] std::string message(int value) const override {
    switch (static_cast<ScanError>(value)) {
      case ScanError::changed: return "changed since it was listed";
    }
    // Any int but 1 lands here, 0 included.
    return "unknown scan error";
  }
};

}  // namespace

const std::error_category& scanErrorCategory() {
  // Categories compare by address, so codes are equal only if they share this one object.
  static const ScanErrorCategory category;
  return category;
}

std::error_code make_error_code(ScanError error) { return {static_cast<int>(error), scanErrorCategory()}; }

}  // namespace vellum
