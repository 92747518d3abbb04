// SPDX-License-Identifier: MIT
// Inputs that one large or hostile host can hand a fleet sweep, each timed
// at a size, twice it and four times it, in turns, best of a few rounds: a
// cost that grows with its input doubles from one size to the next, one
// that grows with its square quadruples. CPU time, which the other work of
// a shared machine disturbs less than the wall clock.
//
//   scaling_bench [ROUNDS [CASE]]
//
// With CASE, only that case's inputs are made and timed: how a profiler
// (valgrind --tool=callgrind) is pointed at one of them.
//
// bundle:   a PEM bundle of N distinct certificates, read and added to a
//           catalogue (as --cert does)
// blocks:   a PEM text of N blocks that are no certificate (a damaged or
//           hostile bundle), read
// dpkg:     a dpkg database of N lists of 20 files each, loaded (as
//           --json-lines does before it scans)
// lookups:  the package of each of those files, asked of the loaded
//           database (as --json-lines does for every copy found): 20 N
//           lookups in a database of 20 N files
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/CertificateFiles.h"
#include "matching/Target.h"
#include "packages/PackageOwners.h"

namespace {

// CPU time of this process so far, in seconds.
double cpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A bundle of `count` certificates, each a built-in one with its last bytes
// (in the signature, which nothing here verifies) changed: distinct
// certificates, many with the same name.
std::string bundleOf(int count) {
  const std::vector<vellum::Target>& builtIn = vellum::Target::all();
  std::string bundle;
  for (int index = 0; index < count; ++index) {
    vellum::Bytes der = builtIn[static_cast<std::size_t>(index) % builtIn.size()].certificate;
    for (int shift = 0; shift < 4; ++shift) der[der.size() - 1 - static_cast<std::size_t>(shift)] ^= (index >> (8 * shift)) & 0xFF;
    bundle += vellum::pemBlock(der);
  }
  return bundle;
}

// `count` PEM blocks whose bytes are no certificate.
std::string junkBlocksOf(int count) {
  std::string text;
  for (int index = 0; index < count; ++index) text += "-----BEGIN CERTIFICATE-----\nAAECAwQFBgcICQoLDA0ODw==\n-----END CERTIFICATE-----\n";
  return text;
}

void readBundle(const std::string& bundle) {
  const vellum::ByteView bytes(reinterpret_cast<const std::uint8_t*>(bundle.data()), bundle.size());
  vellum::CertificateReading reading = vellum::readCertificates(bytes, "bundle");
  vellum::Catalogue catalogue;
  (void)catalogue.add(std::move(reading.targets));
}

// A dpkg info folder of `count` packages under `root`, 20 files each.
std::filesystem::path databaseOf(const std::filesystem::path& root, int count) {
  const std::filesystem::path info = root / std::to_string(count) / "info";
  std::filesystem::create_directories(info);
  for (int package = 0; package < count; ++package) {
    std::ofstream list(info / ("package" + std::to_string(package) + ".list"));
    const std::string folder = "/usr/share/package" + std::to_string(package);
    list << "/.\n/usr\n/usr/share\n" << folder << "\n";
    for (int file = 0; file < 20; ++file) list << folder << "/file" << file << ".pem\n";
  }
  return info;
}

// Not inlined, so that a profiler can be told to count only this:
// valgrind --tool=callgrind --toggle-collect='*lookUp*'.
[[gnu::noinline]] void lookUp(const vellum::PackageOwners& owners, int count) {
  std::size_t named = 0;
  for (int package = 0; package < count; ++package) {
    const std::string folder = "/usr/share/package" + std::to_string(package);
    for (int file = 0; file < 20; ++file) {
      const std::string path = folder + "/file" + std::to_string(file) + ".pem";
      named += owners.ownerOf(path).has_value();
    }
  }
  if (named != static_cast<std::size_t>(count) * 20) std::fprintf(stderr, "lookups: %zu named\n", named);
}

struct Case {
  const char* name;
  std::vector<int> sizes;
  std::function<void()> prepare;  // makes the inputs of every size, before any is timed
  std::function<void(int)> run;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string_view only = argc > 2 ? argv[2] : "";
  std::string folder = (std::filesystem::temp_directory_path() / "scaling-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const std::filesystem::path root = folder;

  std::vector<std::string> bundles;
  std::vector<std::string> junk;
  std::vector<std::filesystem::path> databases;
  std::vector<vellum::PackageOwners> loaded;
  const std::vector<int> packageCounts = {5000, 10000, 20000};
  const auto makeDatabases = [&] {
    if (!databases.empty()) return;
    for (const int size : packageCounts) databases.push_back(databaseOf(root, size));
  };
  std::vector<Case> cases = {
      {"bundle", {1000, 2000, 4000}, {}, {}},
      {"blocks", {2500, 5000, 10000}, {}, {}},
      {"dpkg", packageCounts, makeDatabases, {}},
      {"lookups", packageCounts, {}, {}},
  };
  cases[0].prepare = [&] {
    for (const int size : cases[0].sizes) bundles.push_back(bundleOf(size));
  };
  cases[0].run = [&](int index) { readBundle(bundles[static_cast<std::size_t>(index)]); };
  cases[1].prepare = [&] {
    for (const int size : cases[1].sizes) junk.push_back(junkBlocksOf(size));
  };
  cases[1].run = [&](int index) {
    const std::string& text = junk[static_cast<std::size_t>(index)];
    (void)vellum::readCertificates({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "blocks");
  };
  cases[2].run = [&](int index) { (void)vellum::PackageOwners::load(databases[static_cast<std::size_t>(index)], {}); };
  cases[3].prepare = [&] {
    makeDatabases();
    for (const std::filesystem::path& database : databases) loaded.push_back(vellum::PackageOwners::load(database, {}));
  };
  cases[3].run = [&](int index) {
    lookUp(loaded[static_cast<std::size_t>(index)], packageCounts[static_cast<std::size_t>(index)]);
  };

  if (!only.empty() && std::none_of(cases.begin(), cases.end(), [&](const Case& bench) { return only == bench.name; })) {
    std::fprintf(stderr, "scaling_bench: no case named %.*s\n", static_cast<int>(only.size()), only.data());
    return 2;
  }
  for (const Case& bench : cases) {
    if (!only.empty() && only != bench.name) continue;
    bench.prepare();
    std::vector<double> best(bench.sizes.size(), 1e9);
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t index = 0; index < bench.sizes.size(); ++index) {
        const double start = cpuSeconds();
        bench.run(static_cast<int>(index));
        best[index] = std::min(best[index], cpuSeconds() - start);
      }
    }
    for (std::size_t index = 0; index < bench.sizes.size(); ++index) {
      std::printf("%-9s N = %6d  %8.1f ms CPU", bench.name, bench.sizes[index], best[index] * 1000);
      if (index > 0) std::printf("  x%.2f for twice the input", best[index] / best[index - 1]);
      std::printf("\n");
    }
  }
  std::filesystem::remove_all(root);
  return 0;
}
