// SPDX-License-Identifier: MIT
// Catalogues of targets of several sizes for the matcher benchmark: the
// built-in four, the certificates this system trusts (Debian's
// ca-certificates, about 150), a few of those beside the built-in four,
// and the trusted ones topped up with random keys to 500.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "matching/Target.h"

namespace vellum::bench {

// The folder of Mozilla's root certificates that Debian's ca-certificates
// installs, one PEM file per certificate.
inline constexpr const char* kMozillaFolder = "/usr/share/ca-certificates/mozilla";

// The catalogue sizes the benchmark knows, smallest first: 4 is the
// built-in catalogue; 150 stands for every certificate in kMozillaFolder,
// however many there are.
inline constexpr std::size_t kCatalogueSizes[] = {4, 20, 150, 500};

// The targets of the catalogue of nominal size `size` (one of
// kCatalogueSizes), built once: 4 is the built-in four; 20 the built-in
// four and the first 16 certificates of kMozillaFolder by file name; 150
// every certificate there; 500 those and random keys from a fixed seed up
// to 500. None when the size needs kMozillaFolder and it holds no
// certificate.
[[nodiscard]] const std::optional<std::vector<Target>>& catalogue(std::size_t size);

}  // namespace vellum::bench
