// SPDX-License-Identifier: MIT
// A certificate written out the ways configuration files and source code
// carry one encoded: base64 of its PEM in a kubeconfig, a Secret or Helm
// values, hex of its DER as xxd, openssl, keytool and C print it, its PEM
// as UTF-16. Each form is made from the certificate by the transform it
// names, and says where in the text its encoded run starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "matching/Bytes.h"

namespace vellum::testing {

// What an encoded form wraps: the PEM text or the DER bytes.
enum class Wrapped { pem, der };

// One way of writing a certificate encoded, inside the text around it.
struct EncodedForm {
  std::string name;  // for test output: "kubeconfig", "xxd -p", …
  Wrapped wraps = Wrapped::pem;
  // Writes `wrapped` (the PEM text or the DER) in this form, and sets
  // `runStart` to the offset of the encoded run's first byte in it.
  std::string (*write)(ByteView wrapped, std::int64_t& runStart) = nullptr;
};

// Every form: base64 of the PEM (one line in a kubeconfig, a Secret's
// data, a webhook's caBundle, wrapped at 76 and at 64, an indented Helm
// block, a JSON string with "\n" escapes), hex of the DER (xxd -p, upper
// case on one line, ":" separated with openssl's line breaks, spaces as
// keytool prints them, a C array, "\x" escapes in C strings) and the PEM
// as UTF-16 (LE and BE, with and without a byte-order mark).
[[nodiscard]] const std::vector<EncodedForm>& encodedForms();

// `bytes` as hex pairs: lower or upper case, `separator` between pairs,
// a line break (then `indent`) after every `perLine` pairs, 0 for none.
[[nodiscard]] std::string hexText(ByteView bytes, bool upper, std::string_view separator, std::size_t perLine,
                                  std::string_view indent = "");

// `text` wrapped at `width` characters, each line ending in `lineEnd`.
[[nodiscard]] std::string wrapped(std::string_view text, std::size_t width, std::string_view lineEnd = "\n");

// `text` (ASCII) as UTF-16, little- or big-endian, with or without a
// byte-order mark.
[[nodiscard]] std::string utf16(std::string_view text, bool bigEndian, bool mark);

}  // namespace vellum::testing
