// SPDX-License-Identifier: MIT
#include "SampleBuffers.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "matching/Base64.h"

namespace vellum::bench {
namespace {

// Uniform over 1..255: zero is left out so that memchr(0) scans it whole.
Bytes randomSample(std::size_t size) {
  std::mt19937_64 generator(7);
  std::uniform_int_distribution<int> byte(1, 255);
  Bytes bytes(size);
  for (auto& value : bytes) value = static_cast<std::uint8_t>(byte(generator));
  return bytes;
}

// Blocks of random data in PEM form: a header line, 64-character base64
// lines, a footer line. Base64 text is where the matcher's prefixes are
// most common, since 36 of its 40 patterns are base64 pieces.
Bytes base64Sample(std::size_t size) {
  constexpr std::size_t kBlockBytes = 1536;  // binary bytes per PEM block
  constexpr std::size_t kLineLength = 64;
  std::mt19937_64 generator(11);
  Bytes text;
  text.reserve(size + 4096);
  Bytes block(kBlockBytes);
  while (text.size() < size) {
    for (auto& value : block) value = static_cast<std::uint8_t>(generator());
    const std::string body = encodeBase64(block);
    const std::string_view header = "-----BEGIN CERTIFICATE-----\n";
    const std::string_view footer = "-----END CERTIFICATE-----\n";
    text.insert(text.end(), header.begin(), header.end());
    for (std::size_t start = 0; start < body.size(); start += kLineLength) {
      const std::string_view line = std::string_view(body).substr(start, kLineLength);
      text.insert(text.end(), line.begin(), line.end());
      text.push_back('\n');
    }
    text.insert(text.end(), footer.begin(), footer.end());
  }
  text.resize(size);
  return text;
}

// Words drawn from a small vocabulary into sentences and lines of about 72
// characters: letters dominate, as in documentation and source comments.
Bytes proseSample(std::size_t size) {
  constexpr std::array<std::string_view, 48> kWords = {
      "the",     "of",      "and",      "to",      "in",      "is",        "that",    "for",
      "it",      "as",      "with",     "was",     "on",      "be",        "by",      "this",
      "are",     "from",    "or",       "which",   "file",    "system",    "data",    "value",
      "return",  "before",  "after",    "when",    "every",   "certificate", "key",   "public",
      "between", "within",  "Remember", "However", "program", "buffer",    "network", "Version",
      "window",  "setting", "results",  "thread",  "library", "directory", "number",  "quickly"};
  constexpr std::size_t kLineLength = 72;
  std::mt19937_64 generator(13);
  std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
  std::uniform_int_distribution<int> sentenceEnd(0, 11);
  Bytes text;
  text.reserve(size + 64);
  std::size_t lineStart = 0;
  while (text.size() < size) {
    const std::string_view word = kWords[pick(generator)];
    text.insert(text.end(), word.begin(), word.end());
    if (sentenceEnd(generator) == 0) text.push_back('.');
    if (text.size() - lineStart >= kLineLength) {
      text.push_back('\n');
      lineStart = text.size();
    } else {
      text.push_back(' ');
    }
  }
  text.resize(size);
  return text;
}

}  // namespace

std::string_view sampleName(SampleKind kind) {
  switch (kind) {
    case SampleKind::random: return "random";
    case SampleKind::base64Text: return "base64";
    case SampleKind::prose: return "prose";
  }
  return "?";
}

const Bytes& sampleBuffer(SampleKind kind, std::size_t size) {
  static std::mutex lock;
  static std::map<SampleKind, Bytes> buffers;
  const std::lock_guard guard(lock);
  auto found = buffers.find(kind);
  if (found == buffers.end()) {
    switch (kind) {
      case SampleKind::random: found = buffers.emplace(kind, randomSample(size)).first; break;
      case SampleKind::base64Text: found = buffers.emplace(kind, base64Sample(size)).first; break;
      case SampleKind::prose: found = buffers.emplace(kind, proseSample(size)).first; break;
    }
  }
  return found->second;
}

}  // namespace vellum::bench
