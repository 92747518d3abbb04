// SPDX-License-Identifier: MIT
// Reading the certificates a user brings: a PEM file, a PEM bundle, a DER
// file, or a folder of them. Every certificate read becomes a Target named
// after its subject; what cannot be read is described, never fatal, since
// the files come from outside and one bad file should not hide the rest.
//
//   const CertificateReading reading = readCertificateFiles("/etc/ssl/certs");
//   for (const std::string& problem : reading.problems) std::cerr << problem << "\n";
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "matching/Bytes.h"
#include "matching/Target.h"

namespace vellum {

struct CertificateReading {
  std::vector<Target> targets;        // in the order the files hold them
  std::vector<std::string> problems;  // one sentence each, naming the file
};

// Every certificate in `bytes`, which came from `source` (a path, used in
// problems): each PEM block marked CERTIFICATE, X509 CERTIFICATE or TRUSTED
// CERTIFICATE when the bytes hold any, otherwise the bytes as one DER
// certificate. A PEM block that does not decode to a certificate is a
// problem; the other blocks are still read.
[[nodiscard]] CertificateReading readCertificates(ByteView bytes, std::string_view source);

// The certificates of the file at `path`, or of every regular file directly
// in the folder at `path` (links followed, in name order). A file given by
// name that holds no certificate is a problem; a file in a folder that
// holds none is passed over, since certificate folders also hold other
// files (hash links are followed and their duplicates are the caller's to
// drop).
[[nodiscard]] CertificateReading readCertificateFiles(const std::string& path);

// `der` as one PEM CERTIFICATE block with 64-character lines, as
// readCertificates() reads it back.
[[nodiscard]] std::string pemBlock(const Bytes& der);

// The name a certificate shows under: its subject's common name, or the
// whole subject (RFC 2253) when it has none, or "Unnamed certificate";
// always valid UTF-8.
[[nodiscard]] std::string certificateName(const Target& target);

}  // namespace vellum
