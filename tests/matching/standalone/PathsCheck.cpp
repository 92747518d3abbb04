// SPDX-License-Identifier: MIT
// Every vector search path against the scalar reference loop, without
// GoogleTest, for builds that have none: the aarch64 cross build runs it
// under qemu (make arm-test). The same cases as the GoogleTest suite in
// brief: each pattern planted at every alignment and around the kernels'
// step and block edges, regions of every small length, the same and dense
// buffers for a large catalogue whose targets share keys and first bytes,
// then a bounded run of the matcher fuzz target's differential check
// (every path, whole and chunked, against a naive search) on pseudo-random
// inputs dense in planted and cut patterns.
//
//   matcher_paths_check [ITERATIONS]    (default 2000 random inputs)
//
// Prints one line per failure and a summary; exits 0 when every check
// passed, 1 otherwise. A failure inside the fuzz check aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "matching/Base64.h"
#include "matching/Matcher.h"
#include "support/ByteBuilders.h"
#include "support/SyntheticTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vellum {
namespace {

using testing::builtInMatcher;
using testing::plant;
using testing::randomBytes;

std::size_t checks = 0;
std::size_t failures = 0;

std::string describe(const MatchResults& results) {
  std::string text;
  results.forEach([&](const Match& match, const Location& location) {
    text += " (" + std::to_string(match.target) + " " + std::string(rawValue(match.encoding)) + " " +
            std::to_string(location.offset) + "+" + std::to_string(location.length) + ")";
  });
  return text;
}

// Compares `path` with the scalar loop on `region`; reports a difference.
MatchResults expectSameAsScalar(const Matcher& matcher, Matcher::Path path, ByteView region, std::int64_t at,
                                const std::string& what) {
  MatchResults expected;
  MatchResults actual;
  matcher.matchesVia(Matcher::Path::scalar, region, at, expected);
  matcher.matchesVia(path, region, at, actual);
  ++checks;
  if (describe(actual) != describe(expected)) {
    ++failures;
    std::printf("FAIL %s, %s: got%s, scalar%s\n", std::string(Matcher::pathName(path)).c_str(), what.c_str(),
                describe(actual).c_str(), describe(expected).c_str());
  }
  return expected;
}

void everyPatternAtEveryAlignment(Matcher::Path path) {
  std::vector<std::size_t> positions;
  for (std::size_t position = 0; position < 70; ++position) positions.push_back(position);
  for (const std::size_t edge : {128u, 256u, 4096u}) {
    for (std::size_t position = edge - 50; position < edge + 4; ++position) positions.push_back(position);
  }
  const Bytes background = randomBytes(4096 + 200, 5);
  const auto& patterns = builtInMatcher().patterns();
  for (std::size_t index = 0; index < patterns.size(); ++index) {
    for (const std::size_t position : positions) {
      Bytes buffer = background;
      plant(buffer, position, patterns[index].bytes);
      const std::string what = "pattern " + std::to_string(index) + " at " + std::to_string(position);
      const MatchResults found = expectSameAsScalar(builtInMatcher(), path, buffer, 1000, what);
      ++checks;
      if (found.find(patterns[index].match) !=
          Location{1000 + static_cast<std::int64_t>(position), static_cast<std::int64_t>(patterns[index].bytes.size())}) {
        ++failures;
        std::printf("FAIL scalar misses %s\n", what.c_str());
      }
    }
  }
}

void regionsOfEverySmallLength(Matcher::Path path) {
  const Bytes der = testing::derFragment(3);
  const Bytes piece = testing::base64Piece(0, 5);
  for (std::size_t length = 0; length <= 130; ++length) {
    for (std::size_t position = 0; position <= length; ++position) {
      const std::string text = encodeBase64(randomBytes(length + piece.size() + der.size(), 8));
      Bytes buffer(text.begin(), text.end());
      plant(buffer, position, piece);
      plant(buffer, position + piece.size(), der);
      expectSameAsScalar(builtInMatcher(), path, ByteView(buffer).first(length), 7,
                         "length " + std::to_string(length) + ", piece at " + std::to_string(position));
    }
  }
}

const Matcher& largeMatcher() {
  static const Matcher matcher(testing::collidingTargets(150, 41));
  return matcher;
}

// Every pattern of a large catalogue at an alignment of its own, then
// buffers of random bytes and base64 text dense in planted patterns.
void largeCatalogue(Matcher::Path path) {
  const auto& patterns = largeMatcher().patterns();
  const Bytes background = randomBytes(4096 + 200, 15);
  for (std::size_t index = 0; index < patterns.size(); ++index) {
    const std::size_t position = index * 7 % (4096 + 100);
    Bytes buffer = background;
    plant(buffer, position, patterns[index].bytes);
    const std::string what = "large catalogue, pattern " + std::to_string(index) + " at " + std::to_string(position);
    const MatchResults found = expectSameAsScalar(largeMatcher(), path, buffer, 0, what);
    ++checks;
    if (!found.contains(patterns[index].match)) {
      ++failures;
      std::printf("FAIL scalar misses %s\n", what.c_str());
    }
  }
  std::mt19937 generator(16);
  for (std::size_t round = 0; round < 8; ++round) {
    Bytes buffer = randomBytes(30000, static_cast<std::uint32_t>(round));
    if (round % 2 == 1) {
      const std::string text = encodeBase64(buffer);
      buffer.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(buffer.size()));
    }
    for (int planted = 0; planted < 100; ++planted) {
      const Bytes& bytes = patterns[generator() % patterns.size()].bytes;
      plant(buffer, generator() % (buffer.size() - bytes.size()), bytes);
    }
    expectSameAsScalar(largeMatcher(), path, buffer, 0, "large catalogue, dense round " + std::to_string(round));
  }
}

// Inputs for the fuzz check: two bytes of chunk size, then bytes of which
// about one in 40 is the marker 0xFE that plants a pattern or a cut one.
void randomDifferential(std::size_t iterations) {
  std::mt19937 generator(20261214);
  std::uniform_int_distribution<std::size_t> length(0, 6000);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> marker(0, 39);
  std::uniform_int_distribution<int> choice(0, 85);
  for (std::size_t iteration = 0; iteration < iterations; ++iteration) {
    std::vector<std::uint8_t> input = {static_cast<std::uint8_t>(byte(generator)), static_cast<std::uint8_t>(byte(generator))};
    const std::size_t size = length(generator);
    while (input.size() < size) {
      if (marker(generator) == 0) {
        input.push_back(0xFE);
        input.push_back(static_cast<std::uint8_t>(choice(generator)));
      } else {
        input.push_back(static_cast<std::uint8_t>(byte(generator)));
      }
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());  // aborts on a difference
    ++checks;
  }
}

}  // namespace
}  // namespace vellum

int main(int argc, char** argv) {
  using vellum::Matcher;
  const std::size_t iterations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000;
  std::string names;
  for (const Matcher::Path path : Matcher::availablePaths()) {
    names += " " + std::string(Matcher::pathName(path));
    if (path == Matcher::Path::scalar) continue;
    vellum::everyPatternAtEveryAlignment(path);
    vellum::regionsOfEverySmallLength(path);
    vellum::largeCatalogue(path);
  }
  vellum::randomDifferential(iterations);
  std::printf("matcher paths check (paths:%s; matches() takes %s): %zu checks, %zu failed\n", names.c_str(),
              std::string(Matcher::pathName(vellum::builtInMatcher().path())).c_str(), vellum::checks,
              vellum::failures);
  return vellum::failures == 0 ? 0 : 1;
}
