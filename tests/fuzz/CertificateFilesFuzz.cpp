// SPDX-License-Identifier: MIT
// Certificate files come from the user and from the system's trust store:
// whatever they hold, reading them must end with certificates or problems,
// never a crash, and every certificate read must be one the catalogue can
// take or refuse by name.
#include <cstddef>
#include <cstdint>

#include "catalogue/Catalogue.h"
#include "catalogue/CertificateFiles.h"
#include "base/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellum::CertificateReading reading = vellum::readCertificates({data, size}, "fuzz");
  for (const vellum::Target& target : reading.targets) {
    if (target.certificate.empty() || target.keyOffset < 0 ||
        static_cast<std::size_t>(target.keyOffset) + target.publicKey.size() > target.certificate.size() ||
        !vellum::isValidUtf8(target.name)) {
      __builtin_trap();
    }
  }
  vellum::Catalogue catalogue;
  catalogue.add(std::move(reading.targets));
  for (const vellum::Target& target : *catalogue.targets()) {
    if (target.publicKey.size() < vellum::Catalogue::kShortestKey) __builtin_trap();
  }
  return 0;
}
