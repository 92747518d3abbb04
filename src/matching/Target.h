// SPDX-License-Identifier: MIT
// One certificate to look for, and the built-in catalogue of four.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matching/Bytes.h"

namespace vellum {

struct Target {
  std::string name;       // display label, stored in every finding
  Bytes certificate;      // DER bytes, exactly as decoded from the PEM text
  Bytes publicKey;        // PKCS #1 RSAPublicKey, or the uncompressed EC point
  std::int64_t keyOffset = 0;  // first index of publicKey inside certificate

  // Decodes a PEM text: lines split at LF, empty lines and "-----" marker
  // lines dropped, the rest joined and decoded as strict base64, parsed as
  // X.509. Malformed input is a broken build, not a user error: it prints
  // "Invalid certificate: <name>" or "Key not found in <name>" to standard
  // error and aborts.
  Target(std::string name, std::string_view pem);

  // The four built-in targets in catalogue order; a target's position is its
  // target index. Built once, on first use from any thread, and never
  // destroyed, so references stay valid until the process ends.
  [[nodiscard]] static const std::vector<Target>& all();

  // A target for the X.509 certificate `der`, or none when `der` is not one
  // or its key cannot be found in it: for certificates the user brings,
  // where a bad one is an input error, not a broken build.
  [[nodiscard]] static std::optional<Target> fromDer(std::string name, Bytes der);

  // Whether this is one of the four built in: the same certificate, byte
  // for byte, whatever it is called. The one answer to that question.
  [[nodiscard]] bool isBuiltIn() const;

 private:
  Target() = default;
};

}  // namespace vellum
