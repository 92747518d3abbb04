// SPDX-License-Identifier: MIT
#include "matching/Matcher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "matching/Base64.h"
#include "matching/detail/ForcedPath.h"
#include "matching/detail/MatcherFilters.h"
#include "matching/detail/Prefilter.h"
#include "matching/detail/SampleFilter.h"

namespace vellum {
namespace {

constexpr std::size_t kPrefixCount = 65536;
constexpr std::size_t kFragmentStart = 16;   // first key byte of the DER pattern
constexpr std::size_t kFragmentLength = 48;  // bytes of the DER pattern
constexpr std::size_t kShiftedLength = 45;   // 15 whole base64 groups per shift
constexpr std::size_t kPieceLength = 20;     // characters per base64 piece
// Above this many patterns the GramTable and the BucketMasks' nibble
// tables pass too many positions, and the vector paths sample with the
// WideGramTable instead. The built-in catalogue's 40 stay with the tables
// they were tuned with.
constexpr std::size_t kSmallCatalogue = 40;
// The BucketMasks' seven-bit tables stay sharp a little longer: side by
// side, the VBMI path filters six targets at half again the wide table's
// speed, while at eight its speed on base64 text falls to a third of it.
constexpr std::size_t kSmallCatalogueVbmi = 60;

[[noreturn]] void precondition(const char* what) {
  std::fprintf(stderr, "Matcher: %s\n", what);
  std::abort();
}

std::uint16_t prefixKey(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Every path, in the order availablePaths() lists those it holds.
constexpr Matcher::Path kEveryPath[] = {Matcher::Path::scalar,     Matcher::Path::sse,      Matcher::Path::avx2,
                                        Matcher::Path::avx512bw,   Matcher::Path::avx512vbmi, Matcher::Path::neon};

#if defined(__x86_64__)
detail::PrefilterKernel prefilterFor(Matcher::Path path) {
  switch (path) {
    case Matcher::Path::avx512bw: return detail::prefilterAvx512;
    case Matcher::Path::avx512vbmi: return detail::prefilterAvx512Vbmi;
    default: break;
  }
  precondition("no prefilter kernel for this path");
}
#endif

detail::SampleKernel sampleKernelFor([[maybe_unused]] Matcher::Path path) {
#if defined(__x86_64__)
  if (path == Matcher::Path::sse) return detail::sampleHitsSse;
  if (path == Matcher::Path::avx2) return detail::sampleHitsAvx2;
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (path == Matcher::Path::neon) return detail::sampleHitsNeon;
#endif
  precondition("no sampling kernel for this path");
}

detail::WideSampleKernel wideSampleKernelFor(Matcher::Path path) {
  switch (path) {
#if defined(__x86_64__)
    case Matcher::Path::sse: return detail::wideSampleHitsSse;
    case Matcher::Path::avx2: return detail::wideSampleHitsAvx2;
    case Matcher::Path::avx512bw:
    case Matcher::Path::avx512vbmi: return detail::wideSampleHitsAvx512;
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    case Matcher::Path::neon: return detail::wideSampleHitsPlain;
#endif
    default: break;
  }
  precondition("no sampling kernel for this path");
}

// Runs `kernel` block by block over the samples of `table` in a region of
// `size` bytes and calls `check(position)` for each position a hit names,
// in ascending order.
template <typename Table, typename Kernel, typename Check>
void searchSampled(const Table& table, Kernel kernel, const std::uint8_t* bytes, std::size_t size, Check&& check) {
  constexpr std::size_t kStride = Table::kStride;
  constexpr std::size_t kGram = Table::kGram;
  // Samples at 0, kStride, 2 kStride, ... whose bytes lie in the region.
  // An occurrence ends inside the region, so its sample does too.
  const std::size_t samples = size < kGram ? 0 : (size - kGram) / kStride + 1;
  std::array<std::size_t, detail::kBlockSamples> hits;
  for (std::size_t sample = 0; sample < samples; sample += detail::kBlockSamples) {
    const std::size_t count = std::min(detail::kBlockSamples, samples - sample);
    const std::size_t found = kernel(table, bytes, size, sample * kStride, count, hits.data());
    // An occurrence holding the sample at `last` starts at `last` - d for
    // one of the offsets d the table lists for it, which lie within the
    // kStride positions up to `last`. Hits ascend, so checking the offsets
    // from the largest down keeps positions in ascending order.
    for (std::size_t hit = 0; hit < found; ++hit) {
      const std::size_t last = hits[hit];
      for (std::uint32_t offsets = table.offsetsAt(bytes + last); offsets != 0;) {
        const auto offset = static_cast<std::size_t>(31 - std::countl_zero(offsets));
        offsets &= ~(1u << offset);
        if (offset <= last) check(last - offset);
      }
    }
  }
}

bool isAvailable(Matcher::Path path) {
  const auto available = Matcher::availablePaths();
  return std::find(available.begin(), available.end(), path) != available.end();
}

std::string availableNames() {
  std::string names;
  for (const Matcher::Path path : Matcher::availablePaths()) {
    if (!names.empty()) names += ", ";
    names += Matcher::pathName(path);
  }
  return names;
}

}  // namespace

Matcher::Matcher(const std::vector<Target>& targets)
    : hasPrefix_(kPrefixCount, 0), prefixList_(kPrefixCount, 0) {
  if (targets.empty()) precondition("no targets");
  for (std::size_t index = 0; index < targets.size(); ++index) {
    const Bytes& key = targets[index].publicKey;
    if (key.size() < kFragmentStart + kFragmentLength) precondition("public key shorter than 64 bytes");
    const auto target = static_cast<std::int64_t>(index);
    const Bytes fragment(key.begin() + kFragmentStart, key.begin() + kFragmentStart + kFragmentLength);
    patterns_.push_back({fragment, {target, Encoding::der}});
    for (std::size_t shift = 0; shift < 3; ++shift) {
      const std::string text = encodeBase64(ByteView(fragment).subspan(shift, kShiftedLength));
      for (std::size_t piece = 0; piece < 3; ++piece) {
        const auto* start = reinterpret_cast<const std::uint8_t*>(text.data()) + piece * kPieceLength;
        patterns_.push_back({Bytes(start, start + kPieceLength), {target, Encoding::base64}});
      }
    }
  }
  for (std::size_t index = 0; index < patterns_.size(); ++index) {
    const Bytes& bytes = patterns_[index].bytes;
    if (bytes.size() < 2) precondition("pattern shorter than 2 bytes");
    const std::uint16_t key = prefixKey(bytes.data());
    // Up to 65,536 lists, one per prefix: their indices fit the entries,
    // and hasPrefix_ says which entries hold one.
    if (!hasPrefix_[key]) {
      prefixList_[key] = static_cast<std::uint16_t>(prefixLists_.size());
      prefixLists_.emplace_back();
      hasPrefix_[key] = 1;
    }
    prefixLists_[prefixList_[key]].push_back(static_cast<std::int32_t>(index));
    overlap_ = std::max(overlap_, static_cast<std::int64_t>(bytes.size()) - 1);
  }
  std::vector<ByteView> views;
  for (const Pattern& pattern : patterns_) views.emplace_back(pattern.bytes);
  // Only the tables some path will use are built: the BucketMasks' bucket
  // search alone would take minutes for a thousand patterns.
  auto filters = std::make_shared<detail::MatcherFilters>();
  filtersUsable_ = true;
  if (patterns_.size() <= kSmallCatalogue) {
    filters->grams = detail::GramTable::build(views);
    filtersUsable_ = filtersUsable_ && filters->grams.usable;
  } else {
    filters->wideGrams = detail::WideGramTable::build(views);
    filtersUsable_ = filtersUsable_ && filters->wideGrams.usable;
  }
  if (patterns_.size() <= kSmallCatalogueVbmi) {
    filters->masks = detail::BucketMasks::build(views);
    filtersUsable_ = filtersUsable_ && filters->masks.usable;
  }
  filters_ = std::move(filters);
  path_ = filtersUsable_ ? preferredPath() : Path::scalar;
}

std::span<const std::int32_t> Matcher::byPrefix(std::uint16_t key) const {
  if (!hasPrefix_[key]) return {};
  return prefixLists_[prefixList_[key]];
}

std::span<const Matcher::Path> Matcher::availablePaths() {
  // Trivially destructible on purpose: scan threads that outlive main()
  // still consult the list while the process exits.
  struct Available {
    std::array<Path, std::size(kEveryPath)> paths{};
    std::size_t count = 0;
  };
  static const Available available = [] {
    Available found;
    found.paths[found.count++] = Path::scalar;
#if defined(__x86_64__)
    // These also check that the operating system saves the wider registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse4.2")) found.paths[found.count++] = Path::sse;
    if (__builtin_cpu_supports("avx2")) found.paths[found.count++] = Path::avx2;
    if (__builtin_cpu_supports("avx512bw")) found.paths[found.count++] = Path::avx512bw;
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) {
      found.paths[found.count++] = Path::avx512vbmi;
    }
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    found.paths[found.count++] = Path::neon;  // every 64-bit ARM CPU has NEON
#endif
    return found;
  }();
  return {available.paths.data(), available.count};
}

std::string_view Matcher::pathName(Path path) {
  switch (path) {
    case Path::scalar: return "scalar";
    case Path::sse: return "sse";
    case Path::avx2: return "avx2";
    case Path::avx512bw: return "avx512bw";
    case Path::avx512vbmi: return "avx512vbmi";
    case Path::neon: return "neon";
  }
  return "unknown";
}

std::optional<Matcher::Path> Matcher::pathNamed(std::string_view name) {
  for (const Path path : kEveryPath) {
    if (pathName(path) == name) return path;
  }
  return std::nullopt;
}

namespace detail {

Matcher::Path choosePath(const char* value) {
  if (value == nullptr || *value == '\0') return Matcher::availablePaths().back();
  const std::optional<Matcher::Path> path = Matcher::pathNamed(value);
  if (!path || !isAvailable(*path)) {
    std::fprintf(stderr, "%s=%s: %s; this CPU runs %s\n", kForcePathVariable, value,
                 path ? "this CPU cannot run that search path" : "no such search path", availableNames().c_str());
    std::exit(2);
  }
  return *path;
}

}  // namespace detail

Matcher::Path Matcher::preferredPath() {
  static const Path preferred = detail::choosePath(std::getenv(detail::kForcePathVariable));
  return preferred;
}

namespace {

// Reads the variable when the program starts, so that a wrong value stops
// it before any work rather than at its first scan.
[[maybe_unused]] const Matcher::Path kPathAtStartUp = Matcher::preferredPath();

}  // namespace

void Matcher::matchesVia(Path path, ByteView region, std::int64_t at, MatchResults& into) const {
  if (!isAvailable(path)) precondition("search path not available on this CPU");
  if (region.data() == nullptr || region.size() < 2) return;
  if (!filtersUsable_) path = Path::scalar;
  const std::uint8_t* bytes = region.data();
  const std::size_t size = region.size();
  switch (path) {
    case Path::scalar: checkRange(bytes, size, 0, size, at, into); return;
    case Path::sse:
    case Path::avx2:
    case Path::neon: matchesSampled(path, bytes, size, at, into); return;
    case Path::avx512bw:
    case Path::avx512vbmi:
      if (samplesWide(path)) {
        matchesSampled(path, bytes, size, at, into);
      } else {
        matchesFiltered(path, bytes, size, at, into);
      }
      return;
  }
}

bool Matcher::samplesWide(Path path) const {
  return patterns_.size() > (path == Path::avx512vbmi ? kSmallCatalogueVbmi : kSmallCatalogue);
}

void Matcher::matchesSampled(Path path, const std::uint8_t* bytes, std::size_t size, std::int64_t at,
                             MatchResults& into) const {
  const auto check = [&](std::size_t position) { checkPosition(bytes, size, position, at, into); };
  if (samplesWide(path)) {
    searchSampled(filters_->wideGrams, wideSampleKernelFor(path), bytes, size, check);
  } else {
    searchSampled(filters_->grams, sampleKernelFor(path), bytes, size, check);
  }
}

void Matcher::matchesFiltered(Path path, const std::uint8_t* bytes, std::size_t size, std::int64_t at,
                              MatchResults& into) const {
  std::size_t position = 0;
#if defined(__x86_64__)
  // Steps start on cache-line boundaries, so that a step's main load never
  // straddles two lines; the positions before the first boundary are
  // checked one by one.
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(bytes) % detail::kStepPositions;
  const std::size_t head = std::min(size, (detail::kStepPositions - misalignment) % detail::kStepPositions);
  checkRange(bytes, size, 0, head, at, into);
  position = head;
  const detail::PrefilterKernel kernel = prefilterFor(path);
  std::array<detail::CandidateWord, detail::kBlockSteps> words;
  const std::size_t rest = size - head;
  const std::size_t totalSteps = rest < detail::kStepReach ? 0 : (rest - detail::kStepReach) / detail::kStepPositions + 1;
  for (std::size_t step = 0; step < totalSteps; step += detail::kBlockSteps) {
    const std::size_t steps = std::min(detail::kBlockSteps, totalSteps - step);
    const std::size_t count = kernel(filters_->masks, bytes, size, position, steps, words.data());
    for (std::size_t word = 0; word < count; ++word) {
      for (std::uint64_t bits = words[word].bits; bits != 0; bits &= bits - 1) {
        checkPosition(bytes, size, words[word].position + static_cast<std::size_t>(std::countr_zero(bits)), at, into);
      }
    }
    position += steps * detail::kStepPositions;
  }
#else
  (void)path;  // no prefilter path exists off x86-64; availablePaths() offers none
#endif
  checkRange(bytes, size, position, size, at, into);
}

void Matcher::checkRange(const std::uint8_t* bytes, std::size_t size, std::size_t from, std::size_t to,
                         std::int64_t at, MatchResults& into) const {
  const std::uint8_t* hasPrefix = hasPrefix_.data();
  for (std::size_t position = from; position < to && position + 1 < size; ++position) {
    if (!hasPrefix[prefixKey(bytes + position)]) continue;
    checkPosition(bytes, size, position, at, into);
  }
}

void Matcher::checkPosition(const std::uint8_t* bytes, std::size_t size, std::size_t position, std::int64_t at,
                            MatchResults& into) const {
  const std::uint16_t key = prefixKey(bytes + position);
  if (!hasPrefix_[key]) return;
  for (const std::int32_t index : byPrefix(key)) {
    const Pattern& pattern = patterns_[static_cast<std::size_t>(index)];
    const std::size_t length = pattern.bytes.size();
    if (position + length > size) continue;
    if (std::memcmp(bytes + position, pattern.bytes.data(), length) != 0) continue;
    if (into.contains(pattern.match)) continue;
    into.insert(pattern.match, {at + static_cast<std::int64_t>(position), static_cast<std::int64_t>(length)});
  }
}

}  // namespace vellum
