// SPDX-License-Identifier: MIT
#include "support/EncodedForms.h"

#include <cstdio>

#include "matching/Base64.h"

namespace vellum::testing {
namespace {

// Turns one certificate's PEM or DER bytes into the whole text of a file that carries it encoded,
// and reports where the encoded part begins. Each table entry encodes its input with a shared
// helper or a C writer, then hands the run to around(), which sets it between fixed texts. The
// entries are plain function pointers, so their lambdas capture nothing, and the caller must pass
// the bytes that the entry's `wraps` names.
std::string textOf(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::string base64Of(ByteView bytes) { return encodeBase64(bytes); }

// `before`, then `run` (whose start is noted), then `after`.
std::string around(std::string_view before, const std::string& run, std::string_view after, std::int64_t& runStart) {
  // The offset is the byte length of the leading text, so "CERT=" gives 5; an indent before the
  // first encoded byte therefore belongs in `before`, not in `run`.
  runStart = static_cast<std::int64_t>(before.size());
  return std::string(before) + run + std::string(after);
}

std::string cArray(ByteView der, std::int64_t& runStart) {
  std::string run;
  for (std::size_t index = 0; index < der.size(); ++index) {
    char pair[8];
    std::snprintf(pair, sizeof pair, "0x%02x", der[index]);
    run += pair;
    // Leaving before the separator keeps the run ending on a hex digit, even when the length is a
    // multiple of 12.
    if (index + 1 == der.size()) break;
    run += (index + 1) % 12 == 0 ? ",\n    " : ", ";
  }
  return around("static const unsigned char kRoot[] = {\n    ", run, "\n};\n", runStart);
}

std::string escapes(ByteView der, std::int64_t& runStart) {
  std::string run;
  for (std::size_t index = 0; index < der.size(); ++index) {
    char pair[8];
    std::snprintf(pair, sizeof pair, "\\x%02X", der[index]);
    run += pair;
    // Closes the literal after 16 escapes and opens another, which C joins to it. The size check
    // keeps 32 bytes to one break, with no empty literal at the end.
    if ((index + 1) % 16 == 0 && index + 1 < der.size()) run += "\"\n    \"";
  }
  return around("const char *root =\n    \"", run, "\";\n", runStart);
}

}  // namespace

std::string hexText(ByteView bytes, bool upper, std::string_view separator, std::size_t perLine,
                    std::string_view indent) {
  std::string text;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    char pair[4];
    std::snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", bytes[index]);
    text += pair;
    if (index + 1 == bytes.size()) break;
    // Testing `perLine` first avoids a remainder by zero. At a break a separator other than ":" is
    // dropped, so 01 02 03 at two per line gives "01:02:", then "03" with colons, but "01 02",
    // then "03" with spaces.
    if (perLine != 0 && (index + 1) % perLine == 0) {
      // openssl keeps the separator at the end of the line.
      if (separator == ":") text += ":";
      text += "\n";
      text += indent;
    } else {
      text += separator;
    }
  }
  return text;
}

std::string wrapped(std::string_view text, std::size_t width, std::string_view lineEnd) {
  std::string out;
  // `width` must be above zero, or the loop never advances. A short last piece gets its line end
  // too: 130 characters at 64 make lines of 64, 64 and 2, and empty text stays empty.
  for (std::size_t at = 0; at < text.size(); at += width) {
    out += text.substr(at, width);
    out += lineEnd;
  }
  return out;
}

std::string utf16(std::string_view text, bool bigEndian, bool mark) {
  std::string out;
  // The mark counts as part of the encoded run, so the marked forms start at offset 0.
  if (mark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char character : text) {
    // The zero is the high byte of each 16-bit unit, which is right for ASCII alone: "M" becomes
    // 00 4D big-endian and 4D 00 little-endian.
    if (bigEndian) out += '\0';
    out += character;
    if (!bigEndian) out += '\0';
  }
  return out;
}

const std::vector<EncodedForm>& encodedForms() {
  // Built on the first call and kept until the program ends, so references to the entries stay
  // valid.
  static const std::vector<EncodedForm> forms{
      {"kubeconfig", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) {
         return around("apiVersion: v1\nclusters:\n- cluster:\n    certificate-authority-data: ", base64Of(pem),
                       "\n    server: https://10.0.0.1:6443\n  name: prod\n", start);
       }},
      {"Secret data", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) {
         return around("apiVersion: v1\nkind: Secret\ntype: kubernetes.io/tls\ndata:\n  ca.crt: ", base64Of(pem),
                       "\n  tls.key: \"\"\n", start);
       }},
      {"webhook caBundle (JSON)", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) {
         return around("{\"webhooks\":[{\"clientConfig\":{\"caBundle\":\"", base64Of(pem), "\"}}]}\n", start);
       }},
      {"base64 wrapped at 76", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) { return around("", wrapped(base64Of(pem), 76), "", start); }},
      {"base64 wrapped at 64, CRLF", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) { return around("ca: |\r\n", wrapped(base64Of(pem), 64, "\r\n"), "", start); }},
      {"Helm values block", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) {
         return around("tls:\n  caBundle: |\n    ", wrapped(base64Of(pem), 60, "\n    "), "enabled: true\n", start);
       }},
      {"JSON string with \\n escapes", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) {
         // The line end here is two characters, a backslash and an "n", so the JSON string holds
         // no raw line break.
         return around("{\"ca\": \"", wrapped(base64Of(pem), 64, "\\n"), "\"}\n", start);
       }},
      {"xxd -p", Wrapped::der,
       [](ByteView der, std::int64_t& start) { return around("", hexText(der, false, "", 30) + "\n", "", start); }},
      {"hex upper case, one line", Wrapped::der,
       [](ByteView der, std::int64_t& start) { return around("CERT=", hexText(der, true, "", 0), "\n", start); }},
      {"hex with colons, openssl", Wrapped::der,
       [](ByteView der, std::int64_t& start) {
         // The indent passed to hexText() applies only after a break, so the first line's indent
         // stands in the leading text, and the run starts at 33.
         return around("        Certificate:\n            ", hexText(der, false, ":", 15, "            "), "\n",
                       start);
       }},
      {"hex with spaces, keytool", Wrapped::der,
       [](ByteView der, std::int64_t& start) {
         return around("Data: ", hexText(der, true, " ", 16, "      "), "\n", start);
       }},
      {"C array", Wrapped::der, cArray},
      {"C string escapes", Wrapped::der, escapes},
      {"UTF-16 LE with mark", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) { return around("", utf16(textOf(pem), false, true), "", start); }},
      {"UTF-16 BE with mark", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) { return around("", utf16(textOf(pem), true, true), "", start); }},
      {"UTF-16 LE", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) { return around("\x01\x02", utf16(textOf(pem), false, false), "", start); }},
      {"UTF-16 BE", Wrapped::pem,
       [](ByteView pem, std::int64_t& start) { return around("", utf16(textOf(pem), true, false), "\x01", start); }},
  };
  return forms;
}

}  // namespace vellum::testing
