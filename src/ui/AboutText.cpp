// SPDX-License-Identifier: MIT
#include "ui/AboutText.h"

#include <QCryptographicHash>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace vellum {

// Builds the details of the About box. aboutText goes through the targets once, writes a block
// with subject and SHA-256 fingerprint for each one whose bytes equal those of a built-in
// certificate, and only counts the others for a closing line. The two helpers work from the DER
// bytes alone, so data that does not parse leaves the subject empty but still gets a fingerprint.
QString certificateSubject(const Bytes& der) {
  // d2i_X509 moves the pointer it is given past what it has read, so it works on this copy.
  const unsigned char* cursor = der.data();
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
  if (!certificate) return {};
  const std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), BIO_free);
  if (!text) return {};
  // Without the ESC_MSB flag, letters beyond ASCII stay as UTF-8, which fromUtf8 below decodes,
  // instead of turning into backslash escapes.
  if (X509_NAME_print_ex(text.get(), X509_get_subject_name(certificate.get()), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    return {};
  }
  char* data = nullptr;
  // data points into the BIO's own memory, so the text is copied into the QString before the BIO
  // is freed.
  const long length = BIO_get_mem_data(text.get(), &data);
  return QString::fromUtf8(data, static_cast<qsizetype>(length));
}

QString sha256Fingerprint(const Bytes& der) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(der.data()), static_cast<qsizetype>(der.size())),
      QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toHex(':').toUpper());
}

QString aboutText(const std::vector<Target>& targets) {
  QStringList lines;
  lines << QStringLiteral(
      "Vellum finds copies of these root certificates, whole or as pieces of their public keys in DER or "
      "base64, so that you can see which files would make software trust them.");
  const std::vector<Target>& builtIn = Target::all();
  int added = 0;
  for (const Target& target : targets) {
    // Added certificates can be many; the Certificates window shows them.
    const bool isBuiltIn = std::any_of(builtIn.begin(), builtIn.end(),
                                       [&](const Target& known) { return known.certificate == target.certificate; });
    if (!isBuiltIn) {
      ++added;
      continue;
    }
    lines << QString();
    lines << QString::fromStdString(target.name);
    lines << QStringLiteral("Subject: ") + certificateSubject(target.certificate);
    lines << QStringLiteral("SHA-256: ") + sha256Fingerprint(target.certificate);
  }
  if (added > 0) {
    lines << QString();
    lines << (added == 1 ? QStringLiteral("And 1 certificate you added; the Certificates window lists it.")
                         : QStringLiteral("And %1 certificates you added; the Certificates window lists them.").arg(added));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace vellum
