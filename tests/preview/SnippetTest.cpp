// SPDX-License-Identifier: MIT
#include "preview/Snippet.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "matching/Base64.h"
#include "support/ByteBuilders.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::base64Piece;
using testing::derFragment;
using testing::filler;
using testing::pemOf;
using testing::plant;
using testing::TempTree;

constexpr std::int64_t kKeyLead = 16;  // a DER finding starts this far into the key

Found derFound(std::size_t target, std::int64_t offset) {
  return {Target::all().at(target).name, Encoding::der, offset, 48};
}

Found base64Found(std::size_t target, std::int64_t offset) {
  return {Target::all().at(target).name, Encoding::base64, offset, 20};
}

Snippet snippetOf(const Snippet::LoadResult& result) {
  if (const auto* unreadable = std::get_if<Snippet::Unreadable>(&result)) {
    ADD_FAILURE() << "unreadable: " << unreadable->message;
    return {};
  }
  return std::get<Snippet>(result);
}

std::string messageOf(const Snippet::LoadResult& result) {
  if (const auto* unreadable = std::get_if<Snippet::Unreadable>(&result)) return unreadable->message;
  return "<snippet>";
}

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(SnippetLoad, DerFindingInACertificateFarIntoTheFile) {
  const std::size_t target = 2;
  const Target& certificate = Target::all()[target];
  constexpr std::int64_t at = 20000;  // where the certificate starts
  Bytes bytes = filler(40000);
  plant(bytes, at, certificate.certificate);
  TempTree tree;
  const std::string path = tree.file("deep.bin", bytes);

  const std::int64_t offset = at + certificate.keyOffset + kKeyLead;
  const Snippet snippet = snippetOf(Snippet::load(path, derFound(target, offset)));
  EXPECT_EQ(snippet.extent, Extent::certificate);
  EXPECT_EQ(snippet.offset, at);
  EXPECT_EQ(snippet.length, static_cast<std::int64_t>(certificate.certificate.size()));

  const auto& hex = std::get<Snippet::Hex>(snippet.body);
  EXPECT_EQ(hex.start % 16, 0);
  EXPECT_EQ(hex.start + hex.match.lower, at);
  const Bytes matched(hex.bytes.begin() + hex.match.lower, hex.bytes.begin() + hex.match.upper);
  EXPECT_EQ(matched, certificate.certificate);
  EXPECT_GE(hex.match.lower, 64);
  EXPECT_LT(hex.match.lower, 64 + 16);
  EXPECT_GE(static_cast<std::int64_t>(hex.bytes.size()) - hex.match.upper, 64);
}

TEST(SnippetLoad, BareKeyAndChangedKey) {
  const Target& target = Target::all()[0];
  Bytes bytes = filler(1000);
  plant(bytes, 300, target.publicKey);
  Bytes changed = bytes;
  changed[300 + 2] ^= 0x01;
  TempTree tree;
  const std::string keyPath = tree.file("key.bin", bytes);
  const std::string changedPath = tree.file("changed.bin", changed);

  const Snippet key = snippetOf(Snippet::load(keyPath, derFound(0, 300 + kKeyLead)));
  EXPECT_EQ(key.extent, Extent::publicKey);
  EXPECT_EQ(key.offset, 300);
  EXPECT_EQ(key.length, 97);

  const Snippet fragment = snippetOf(Snippet::load(changedPath, derFound(0, 300 + kKeyLead)));
  EXPECT_EQ(fragment.extent, Extent::fragment);
  EXPECT_EQ(fragment.offset, 300 + kKeyLead);
  EXPECT_EQ(fragment.length, 48);
}

// A finding at window index 100 keeps 64 to 79 bytes on each side, on
// 16-byte boundaries: lo = 32, hi = 212 rounded up to 224.
TEST(SnippetLoad, HexBodyWorkedExample) {
  TempTree tree;
  const std::string path = tree.file("plain.bin", filler(400));
  const Snippet snippet = snippetOf(Snippet::load(path, derFound(1, 100)));
  const auto& hex = std::get<Snippet::Hex>(snippet.body);
  EXPECT_EQ(hex.start, 32);
  EXPECT_EQ(hex.bytes.size(), 224u - 32u);
  EXPECT_EQ(hex.match, (IndexRange{68, 116}));
  EXPECT_EQ(snippet.extent, Extent::fragment);
  EXPECT_EQ(snippet.offset, 100);
  EXPECT_EQ(snippet.length, 48);
}

// The window for offset 20005 starts at 11808 and must reach 8245 bytes to
// hold the finding: exactly that much is enough, one byte less is not.
TEST(SnippetLoad, FileEndingAtOrInsideTheFinding) {
  TempTree tree;
  Bytes bytes = filler(20005 + 48);
  plant(bytes, 20005, derFragment(3));
  const std::string exact = tree.file("exact.bin", bytes);
  bytes.pop_back();
  const std::string short1 = tree.file("short.bin", bytes);

  const Snippet snippet = snippetOf(Snippet::load(exact, derFound(3, 20005)));
  const auto& hex = std::get<Snippet::Hex>(snippet.body);
  EXPECT_EQ(hex.match.upper, static_cast<std::int64_t>(hex.bytes.size()));  // nothing behind it
  EXPECT_EQ(hex.start + hex.match.lower, 20005);
  EXPECT_EQ(hex.start, 20005 - 64 - 5);  // 19941 rounded down to 16

  EXPECT_EQ(messageOf(Snippet::load(short1, derFound(3, 20005))), "The file has changed since the scan.");
}

TEST(SnippetLoad, FailureMessages) {
  TempTree tree;
  const std::string gone = tree.file("gone.bin", filler(100));
  std::filesystem::remove(gone);
  const std::string file = tree.file("plain.bin", filler(100));
  const std::string folder = tree.dir("folder");
  const std::string fifo = tree.fifo("fifo");
  const std::string dangling = tree.symlink("dangling", tree.path("nowhere"));
  const std::string empty = tree.file("empty.bin", "");
  const Target& target = Target::all().at(0);
  const std::int64_t keyAt = target.keyOffset;
  const std::string certificate = tree.file("elsewhere/cert.der", target.certificate);
  const std::string linkToCertificate = tree.symlink("was-a-file.der", certificate);

  const struct {
    const char* name;
    std::string path;
    Found found;
    std::string message;
  } cases[] = {
      {"deleted file", gone, derFound(0, 10), "This file no longer exists."},
      {"missing folder", tree.path("none/x.bin"), derFound(0, 10), "This file no longer exists."},
      {"a file where a folder was", file + "/x.bin", derFound(0, 10), "This file no longer exists."},
      {"dangling symlink", dangling, derFound(0, 10), "Can't read this file."},
      {"empty file", empty, derFound(0, 0), "The file has changed since the scan."},
      {"finding past the end", file, derFound(0, 100), "The file has changed since the scan."},
      {"truncated inside the finding", file, derFound(0, 60), "The file has changed since the scan."},
      {"a folder now", folder, derFound(0, 0), "The file has changed since the scan."},
      // Must fail at once rather than wait for a writer.
      {"a FIFO now", fifo, base64Found(0, 0), "The file has changed since the scan."},
      // A device node is never read, however readable it is.
      {"a device now", "/dev/zero", derFound(0, 100), "The file has changed since the scan."},
      // The scan never follows a final link, so one now at the path is not
      // the file that was scanned, even when it leads to the certificate.
      {"a symbolic link to a certificate now", linkToCertificate, derFound(0, keyAt + kKeyLead), "Can't read this file."},
  };
  for (const auto& [name, path, found, message] : cases) {
    EXPECT_EQ(messageOf(Snippet::load(path, found)), message) << name;
  }
}

// Offsets and lengths from a hand-edited run file: nothing is read or
// indexed outside the window, and the file counts as changed.
TEST(SnippetLoad, ImpossibleFoundValues) {
  TempTree tree;
  const std::string path = tree.file("plain.bin", filler(20000));
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::array<std::array<std::int64_t, 2>, 8> cases = {{
      {-1, 48},
      {min, 48},
      {100, -1},
      {100, min},
      {100, max},
      {max, 48},
      {max - 8192, max},
      {0, 20001},
  }};
  for (const auto& [offset, length] : cases) {
    for (const Encoding encoding : {Encoding::der, Encoding::base64}) {
      const Found found{Target::all()[0].name, encoding, offset, length};
      EXPECT_EQ(messageOf(Snippet::load(path, found)), "The file has changed since the scan.")
          << offset << " + " << length << " " << rawValue(encoding);
    }
  }
}

TEST(SnippetLoad, UnknownCertificateKeepsTheRecordedRange) {
  const Target& target = Target::all()[1];
  Bytes bytes = filler(2000);
  plant(bytes, 500, target.certificate);
  TempTree tree;
  const std::string path = tree.file("cert.der", bytes);
  const std::int64_t offset = 500 + target.keyOffset + kKeyLead;
  const Snippet snippet = snippetOf(Snippet::load(path, {"Some Other Root", Encoding::der, offset, 48}));
  EXPECT_EQ(snippet.extent, Extent::fragment);
  EXPECT_EQ(snippet.offset, offset);
  EXPECT_EQ(snippet.length, 48);
}

TEST(SnippetLoad, Base64FindingInPemWidensToTheBody) {
  const std::size_t target = 2;
  for (const std::string_view lineEnd : {"\n", "\r\n"}) {
    SCOPED_TRACE(lineEnd.size() == 2 ? "CRLF" : "LF");
    const std::string pem = pemOf(target, lineEnd);
    std::string contents;
    for (int line = 0; line < 30; ++line) contents += "# line " + std::to_string(line) + std::string(lineEnd);
    const std::size_t pemAt = contents.size();
    contents += pem + "after\tone" + std::string(lineEnd) + "after two";
    TempTree tree;
    const std::string path = tree.file("cert.pem", contents);

    std::int64_t offset = -1;
    for (std::size_t piece = 0; piece < 9 && offset < 0; ++piece) {
      const auto at = contents.find(text(base64Piece(target, piece)));
      if (at != std::string::npos) offset = static_cast<std::int64_t>(at);
    }
    ASSERT_GE(offset, 0);

    const Snippet snippet = snippetOf(Snippet::load(path, base64Found(target, offset)));
    const std::string begin = "-----BEGIN CERTIFICATE-----" + std::string(lineEnd);
    const std::size_t bodyStart = pemAt + begin.size();
    const std::size_t bodyEnd = contents.find(std::string(lineEnd) + "-----END");
    EXPECT_EQ(snippet.extent, Extent::certificate);
    EXPECT_EQ(snippet.offset, static_cast<std::int64_t>(bodyStart));
    EXPECT_EQ(snippet.length, static_cast<std::int64_t>(bodyEnd - bodyStart));

    const auto& body = std::get<Snippet::Text>(snippet.body);
    std::string lfBody = encodeBase64(Target::all()[target].certificate);
    for (std::size_t at = 64; at < lfBody.size(); at += 65) lfBody.insert(at, "\n");
    EXPECT_EQ(body.match, lfBody);
    // Twelve pieces: ten comment lines, the header line, and the empty piece
    // behind its line end, where the match begins.
    std::string lastComments;
    for (int line = 20; line < 30; ++line) lastComments += "# line " + std::to_string(line) + "\n";
    EXPECT_EQ(body.before, lastComments + "-----BEGIN CERTIFICATE-----\n");
    EXPECT_EQ(body.after, "\n-----END CERTIFICATE-----\nafter\tone\nafter two");
  }
}

// Around a fragment that does not widen: at most 12 pieces of text on each
// side of the match, so 11 line feeds; text without line feeds is kept whole.
TEST(SnippetLoad, TextBodyKeepsTwelveLinesEachSide) {
  const std::string piece = text(base64Piece(0, 4));
  std::string many;
  for (int line = 0; line < 30; ++line) many += "line " + std::to_string(line) + "\n";
  const struct {
    const char* name;
    std::string before;
    std::string after;
    std::string keptBefore;
    std::string keptAfter;
  } cases[] = {
      {"thirty lines each side", many + "tail ", "\n" + many,
       many.substr(many.find("line 19\n")) + "tail ", "\n" + many.substr(0, many.find("\nline 11\n"))},
      {"no line feeds", "words in front ", " words behind", "words in front ", " words behind"},
      {"nothing around", "", "", "", ""},
  };
  for (const auto& [name, before, after, keptBefore, keptAfter] : cases) {
    TempTree tree;
    const std::string path = tree.file("notes.txt", before + piece + after);
    const Snippet snippet =
        snippetOf(Snippet::load(path, base64Found(0, static_cast<std::int64_t>(before.size()))));
    EXPECT_EQ(snippet.extent, Extent::fragment) << name;
    const auto& body = std::get<Snippet::Text>(snippet.body);
    EXPECT_EQ(body.before, keptBefore) << name;
    EXPECT_EQ(body.match, piece) << name;
    EXPECT_EQ(body.after, keptAfter) << name;
    EXPECT_LE(std::count(body.before.begin(), body.before.end(), '\n'), 11) << name;
  }
}

TEST(SnippetLoad, TextContextIsCleanedPartByPart) {
  const std::string piece = text(base64Piece(1, 0));
  // A control, an escape, a tab, a lone CR, a CRLF, and a euro sign whose
  // last byte is cut off by the match.
  const std::string before = std::string("a\0b\x1b[1m\tc\rd\r\n\xE2\x82", 15);
  const std::string after = "\xAC\xFF z\r\n";
  TempTree tree;
  const std::string path = tree.file("mixed.txt", before + piece + after);
  const Snippet snippet = snippetOf(Snippet::load(path, base64Found(1, static_cast<std::int64_t>(before.size()))));
  const auto& body = std::get<Snippet::Text>(snippet.body);
  EXPECT_EQ(body.before, "a\xC2\xB7" "b\xC2\xB7[1m\tc\xC2\xB7" "d\n\xEF\xBF\xBD");
  EXPECT_EQ(body.match, piece);
  EXPECT_EQ(body.after, "\xEF\xBF\xBD\xEF\xBF\xBD z\n");
}

// Runs Snippet::load as the unprivileged user "nobody" when the tests run
// as root, so that permissions mean something; returns the message,
// "<snippet>" or "<no child>".
std::string loadAsNobody(const std::string& path, const Found& found) {
  return testing::textFromUnprivilegedChild([&] { return messageOf(Snippet::load(path, found)); })
      .value_or("<no child>");
}

TEST(SnippetLoad, PermissionsForbidReading) {
  TempTree tree;
  ::chmod(tree.root().c_str(), 0755);
  const std::string readable = tree.file("open/readable.bin", filler(200));
  const std::string locked = tree.file("open/locked.bin", filler(200));
  const std::string hidden = tree.file("closed/hidden.bin", filler(200));
  ::chmod(tree.path("open").c_str(), 0755);
  ::chmod(readable.c_str(), 0644);
  ::chmod(locked.c_str(), 0000);
  ::chmod(tree.path("closed").c_str(), 0700);

  EXPECT_EQ(loadAsNobody(readable, derFound(0, 50)), "<snippet>");  // the child can read at all
  EXPECT_EQ(loadAsNobody(locked, derFound(0, 50)), "Can't read this file.");
  // A folder that may not be searched hides whether the file exists; that
  // it cannot be read is all that is known.
  EXPECT_EQ(loadAsNobody(hidden, derFound(0, 50)), "Can't read this file.");
  EXPECT_EQ(loadAsNobody(tree.path("open/missing.bin"), derFound(0, 50)), "This file no longer exists.");
}

}  // namespace
}  // namespace vellum
