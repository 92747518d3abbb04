// SPDX-License-Identifier: MIT
// Ownership of an OpenSSL certificate, for every layer that parses one.
#pragma once

#include <openssl/x509.h>

#include <memory>

#include "matching/Bytes.h"

namespace vellum {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Pointer = std::unique_ptr<X509, X509Free>;

// The certificate `der` holds, or null when it holds none.
[[nodiscard]] inline X509Pointer parseX509(ByteView der) {
  const unsigned char* cursor = der.data();
  return X509Pointer(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
}

}  // namespace vellum
