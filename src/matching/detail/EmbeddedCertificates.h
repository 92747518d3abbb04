// SPDX-License-Identifier: MIT
// The PEM text of the built-in certificates, compiled into the program
// masked (cmake/EmbedCertificates.cmake) and unmasked at first use.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vellum::detail {

inline constexpr std::size_t kEmbeddedCertificateCount = 4;

// The PEM files of resources/certificates, in file-name (catalogue) order.
const std::array<std::string_view, kEmbeddedCertificateCount>& embeddedCertificatePems();

}  // namespace vellum::detail
