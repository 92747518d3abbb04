// SPDX-License-Identifier: MIT
#include "catalogue/CertificateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>

#include "base/FileDescriptor.h"
#include "base/Utf8.h"
#include "base/WholeFile.h"
#include "matching/Base64.h"
#include "matching/TargetInfo.h"
#include "matching/X509Pointer.h"

namespace vellum {
namespace {

// Certificate files are a few kilobytes and bundles a few hundred; anything
// far larger was named by mistake and is not read into memory.
constexpr std::int64_t kLargestFile = 16 * 1024 * 1024;  // 16 MiB

constexpr std::string_view kEnd = "-----END ";
constexpr std::array<std::string_view, 3> kBeginMarkers = {
    "-----BEGIN CERTIFICATE-----",
    "-----BEGIN X509 CERTIFICATE-----",
    "-----BEGIN TRUSTED CERTIFICATE-----",
};

// A file or block as named in a problem sentence: its name as text.
std::string shownName(std::string_view source) { return repairUtf8(source); }

// The DER of the first certificate in `bytes`, cut to its own length: a
// TRUSTED CERTIFICATE block carries trust settings after it, and a DER
// file may carry trailing bytes, neither of which is part of the
// certificate whose fingerprint users compare.
std::optional<Bytes> certificateDer(ByteView bytes) {
  const unsigned char* cursor = bytes.data();
  const X509Pointer certificate(d2i_X509(nullptr, &cursor, static_cast<long>(bytes.size())));
  if (!certificate) return std::nullopt;
  return Bytes(bytes.data(), cursor);
}

// The base64 text between a BEGIN line and its END line, less whitespace.
std::string blockBody(std::string_view text) {
  std::string body;
  body.reserve(text.size());
  for (const char character : text) {
    if (std::isspace(static_cast<unsigned char>(character)) == 0) body.push_back(character);
  }
  return body;
}

// Reads one certificate's DER into `into`, named after its subject, or says
// in `into.problems` why it cannot be.
void addCertificate(ByteView der, std::string_view where, CertificateReading& into) {
  std::optional<Bytes> certificate = certificateDer(der);
  if (!certificate) {
    into.problems.push_back(shownName(where) + ": not an X.509 certificate");
    return;
  }
  std::optional<Target> target = Target::fromDer({}, std::move(*certificate));
  if (!target) {
    into.problems.push_back(shownName(where) + ": the certificate's public key cannot be read");
    return;
  }
  target->name = certificateName(*target);
  into.targets.push_back(std::move(*target));
}

// Finds the BEGIN markers of a text in order. Each marker's next place is
// remembered until it is passed, so that a marker the text never holds is
// looked for once, not once per block: a bundle of many blocks is read in
// time that grows with its size, not with its size squared.
class BeginMarkers {
 public:
  explicit BeginMarkers(std::string_view text) : text_(text) {}

  // The position of the first BEGIN marker at or after `from`, and its
  // length. `from` never decreases from one call to the next.
  std::optional<std::pair<std::size_t, std::size_t>> next(std::size_t from) {
    std::optional<std::pair<std::size_t, std::size_t>> first;
    for (std::size_t index = 0; index < kBeginMarkers.size(); ++index) {
      std::size_t& at = places_[index];
      if (at != std::string_view::npos && (!searched_ || at < from)) at = text_.find(kBeginMarkers[index], from);
      if (at != std::string_view::npos && (!first || at < first->first)) first = std::pair{at, kBeginMarkers[index].size()};
    }
    searched_ = true;
    return first;
  }

 private:
  std::string_view text_;
  std::array<std::size_t, kBeginMarkers.size()> places_{};
  bool searched_ = false;
};

bool containsPemBlock(ByteView bytes) {
  return BeginMarkers(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).next(0).has_value();
}

std::optional<Bytes> readCertificateFile(const std::string& path, std::string& problem) {
  const WholeFile file = readWholeFile(path, kLargestFile);
  if (file.problem == WholeFile::Problem::tooLarge) {
    problem = shownName(path) + ": too large to be a certificate file";
    return std::nullopt;
  }
  if (!file.isRead()) {
    problem = shownName(path) + ": " + file.reason();
    return std::nullopt;
  }
  return Bytes(file.bytes.begin(), file.bytes.end());
}

void append(CertificateReading& into, CertificateReading&& from) {
  std::move(from.targets.begin(), from.targets.end(), std::back_inserter(into.targets));
  std::move(from.problems.begin(), from.problems.end(), std::back_inserter(into.problems));
}

}  // namespace

CertificateReading readCertificates(ByteView bytes, std::string_view source) {
  CertificateReading reading;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t from = 0;
  bool sawBlock = false;
  BeginMarkers markers(text);
  while (const auto begin = markers.next(from)) {
    sawBlock = true;
    const std::size_t bodyStart = begin->first + begin->second;
    const std::size_t end = text.find(kEnd, bodyStart);
    const std::string where = std::string(source) + " (certificate " + std::to_string(reading.targets.size() + reading.problems.size() + 1) + ")";
    if (end == std::string_view::npos) {
      reading.problems.push_back(shownName(where) + ": the PEM block has no END line");
      break;
    }
    const std::optional<Bytes> der = decodeBase64(blockBody(text.substr(bodyStart, end - bodyStart)));
    if (der) {
      addCertificate(*der, where, reading);
    } else {
      reading.problems.push_back(shownName(where) + ": the PEM block is not valid base64");
    }
    from = end + kEnd.size();
  }
  if (!sawBlock) addCertificate(bytes, source, reading);
  return reading;
}

CertificateReading readCertificateFiles(const std::string& path) {
  CertificateReading reading;
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    reading.problems.push_back(shownName(path) + ": " + std::strerror(errno));
    return reading;
  }
  if (!S_ISDIR(status.st_mode)) {
    std::string problem;
    const std::optional<Bytes> bytes = readCertificateFile(path, problem);
    if (!bytes) {
      reading.problems.push_back(problem);
      return reading;
    }
    CertificateReading found = readCertificates(*bytes, path);
    if (found.targets.empty() && found.problems.empty()) found.problems.push_back(shownName(path) + ": holds no certificate");
    append(reading, std::move(found));
    return reading;
  }

  std::vector<std::string> names;
  if (const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), &::closedir); folder) {
    while (const dirent* entry = ::readdir(folder.get())) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  } else {
    reading.problems.push_back(shownName(path) + ": " + std::strerror(errno));
    return reading;
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = path.ends_with('/') ? path : path + "/";
  for (const std::string& name : names) {
    const std::string file = prefix + name;
    struct stat fileStatus{};
    if (::stat(file.c_str(), &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode)) continue;
    std::string problem;
    const std::optional<Bytes> bytes = readCertificateFile(file, problem);
    if (!bytes) {
      reading.problems.push_back(problem);
      continue;
    }
    CertificateReading found = readCertificates(*bytes, file);
    // A file of another kind in the folder (a README, a CRL) yields only
    // the complaint that it is not a certificate: pass it over.
    if (found.targets.empty() && !containsPemBlock(*bytes)) continue;
    append(reading, std::move(found));
  }
  return reading;
}

std::string pemBlock(const Bytes& der) {
  constexpr std::size_t kLineLength = 64;
  const std::string body = encodeBase64(ByteView(der));
  std::string pem = std::string(kBeginMarkers[0]) + "\n";
  for (std::size_t start = 0; start < body.size(); start += kLineLength) pem.append(body, start, kLineLength).push_back('\n');
  pem += "-----END CERTIFICATE-----\n";
  return pem;
}

std::string certificateName(const Target& target) {
  const X509Pointer certificate = parseX509(target.certificate);
  if (certificate) {
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index >= 0) {
      unsigned char* utf8 = nullptr;
      const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
      std::string name;
      if (length > 0) name = repairUtf8(std::string_view(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length)));
      OPENSSL_free(utf8);
      if (!name.empty()) return name;
    }
  }
  std::string subject = repairUtf8(targetInfo(target).subject);
  return subject.empty() ? "Unnamed certificate" : subject;
}

}  // namespace vellum
