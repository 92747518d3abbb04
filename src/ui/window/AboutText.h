// SPDX-License-Identifier: MIT
// What the About box says: why a user looks for these certificates, and for
// each built-in target its name, subject and SHA-256 fingerprint, so that a
// finding can be checked against a certificate the user already trusts or
// distrusts; added certificates are only counted, since the Certificates
// window lists them. Built from the catalogue, never from a scanned file.
#pragma once

#include <QString>

#include <vector>

#include "matching/Target.h"

namespace vellum {

// "Vellum 0.1.0": the About box's heading, with the version built.
[[nodiscard]] QString aboutHeading();

// The About box's text: a sentence on the purpose, then per built-in target
// its name, "Subject: ..." and "SHA-256: ..." lines (targetInfo, as
// `vellum-scan --list-certificates` shows them), in catalogue order, and a
// closing line counting the added certificates, if any.
[[nodiscard]] QString aboutText(const std::vector<Target>& targets);

}  // namespace vellum
