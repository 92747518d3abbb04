// SPDX-License-Identifier: MIT
// Large in-memory stand-ins for the contents of scanned files, for the
// matcher benchmark: random bytes, PEM-like base64 text and English-like
// prose. Each is built once, from a fixed seed, on first use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "matching/Bytes.h"

namespace vellum::bench {

enum class SampleKind { random, base64Text, prose };

inline constexpr std::array kSampleKinds = {SampleKind::random, SampleKind::base64Text, SampleKind::prose};

// A short label for benchmark names: "random", "base64", "prose".
[[nodiscard]] std::string_view sampleName(SampleKind kind);

// The buffer of `kind`, `size` bytes long, built on the first call with a
// given kind; later calls return it unchanged whatever `size` they pass.
// None of the buffers holds a zero byte, so memchr for zero reads each one
// to its end: the yardstick of a pass over the buffer that does no work.
[[nodiscard]] const Bytes& sampleBuffer(SampleKind kind, std::size_t size);

}  // namespace vellum::bench
