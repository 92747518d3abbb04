// SPDX-License-Identifier: MIT
// Each kind is judged from the path's text first and the disk second, so
// that a question about a plain file of no project costs no read at all
// beyond a few stat() calls.
#include "packages/CopyClassifier.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "archive/MemberPath.h"
#include "base/WholeFile.h"

namespace vellum {
namespace {

namespace fs = std::filesystem;

// A manifest of a project is small; this bounds a mistaken one.
constexpr std::int64_t kLargestManifest = 1024 * 1024;  // 1 MiB

// Generated from the trust settings: replaced by update-ca-certificates
// (and its counterparts elsewhere) whenever those change.
constexpr std::array<std::string_view, 5> kGeneratedStores = {
    "/etc/ssl/certs/",                 // Debian's bundle, its hashed links and java/cacerts
    "/etc/pki/ca-trust/extracted/",    // p11-kit's extracted stores (Fedora, RHEL)
    "/etc/ca-certificates/extracted/", // p11-kit's extracted stores (Arch)
    "/var/lib/ca-certificates/",       // openSUSE's generated stores
    "/etc/pki/tls/certs/",             // RHEL's bundle links
};
constexpr std::string_view kLocalSources = "/usr/local/share/ca-certificates/";

bool isThere(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::string readSmall(const fs::path& path) {
  const WholeFile file = readWholeFile(path.string(), kLargestManifest);
  return file.isRead() ? file.bytes : std::string();
}

// The value of "Field: value" in an RFC 822-style text (METADATA, PKG-INFO).
std::string headerField(std::string_view text, std::string_view field) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.empty() || line == "\r") break;  // the headers end at the first blank line
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > field.size() && line.starts_with(field) && line[field.size()] == ':') {
      std::string_view value = line.substr(field.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    start = end + 1;
  }
  return {};
}

// The string value of the top-level `"key"` of a package.json. A plain
// search: the first such key is the package's own in every real manifest,
// whose nested objects ("dependencies") come after "name" and "version".
std::string jsonStringField(std::string_view text, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  std::size_t at = text.find(quoted);
  if (at == std::string_view::npos) return {};
  at = text.find_first_not_of(" \t\r\n", at + quoted.size());
  if (at == std::string_view::npos || text[at] != ':') return {};
  at = text.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string_view::npos || text[at] != '"') return {};
  const std::size_t end = text.find('"', at + 1);
  return end == std::string_view::npos ? std::string() : std::string(text.substr(at + 1, end - at - 1));
}

// "key=value" of a Java properties file.
std::string propertiesField(std::string_view text, std::string_view key) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') return std::string(line.substr(key.size() + 1));
    start = end + 1;
  }
  return {};
}

CopyOwner vendored(std::string ecosystem, std::string name, std::string version) {
  CopyOwner owner;
  owner.kind = CopyOwner::Kind::vendored;
  owner.ecosystem = std::move(ecosystem);
  owner.name = std::move(name);
  owner.version = std::move(version);
  return owner;
}

// The distribution of site-packages/`top`: the *.dist-info or *.egg-info
// beside it whose top_level.txt or RECORD names it.
std::optional<CopyOwner> pythonProject(const fs::path& sitePackages, std::string_view top) {
  std::error_code error;
  for (fs::directory_iterator entry(sitePackages, error), end; !error && entry != end; entry.increment(error)) {
    const std::string folder = entry->path().filename().string();
    const bool distInfo = folder.ends_with(".dist-info");
    if (!distInfo && !folder.ends_with(".egg-info")) continue;
    const std::string topLevel = readSmall(entry->path() / "top_level.txt");
    const std::string record = distInfo ? readSmall(entry->path() / "RECORD") : readSmall(entry->path() / "installed-files.txt");
    const std::string asLine = "\n" + std::string(top) + "\n";
    const bool names = ("\n" + topLevel + "\n").find(asLine) != std::string::npos ||
                       ("\n" + record).find("\n" + std::string(top) + "/") != std::string::npos ||
                       ("\n" + record).find("\n../" + std::string(top) + "/") != std::string::npos;
    if (!names) continue;
    const std::string metadata = readSmall(entry->path() / (distInfo ? "METADATA" : "PKG-INFO"));
    std::string name = headerField(metadata, "Name");
    std::string version = headerField(metadata, "Version");
    if (name.empty()) {
      // The folder's own name: "certifi-2022.9.24.dist-info".
      const std::string stem = folder.substr(0, folder.rfind('.'));
      const std::size_t dash = stem.rfind('-');
      name = stem.substr(0, dash);
      if (dash != std::string::npos) version = stem.substr(dash + 1);
    }
    return vendored("python", std::move(name), std::move(version));
  }
  return std::nullopt;
}

// The Maven coordinates in the jar `jar`: its first
// META-INF/maven/G/A/pom.properties.
std::optional<CopyOwner> mavenProject(const std::string& jar) {
  const std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), jar.c_str(), 64 * 1024) != ARCHIVE_OK) return std::nullopt;
  struct archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(entry);
    const std::string_view path = name != nullptr ? name : "";
    if (!path.starts_with("META-INF/maven/") || !path.ends_with("/pom.properties")) continue;
    std::string text(static_cast<std::size_t>(std::min<la_int64_t>(archive_entry_size(entry), kLargestManifest)), '\0');
    const la_ssize_t read = archive_read_data(reader.get(), text.data(), text.size());
    if (read < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(read));
    const std::string group = propertiesField(text, "groupId");
    const std::string artifact = propertiesField(text, "artifactId");
    if (artifact.empty()) continue;
    return vendored("maven", group.empty() ? artifact : group + ":" + artifact, propertiesField(text, "version"));
  }
  return std::nullopt;
}

// "app-1.2.3.jar": the name before the first "-" that is followed by a
// digit, and the version after it.
std::optional<CopyOwner> jarByName(std::string_view file) {
  std::string_view stem = file.substr(0, file.size() - 4);
  for (std::size_t dash = stem.find('-'); dash != std::string_view::npos; dash = stem.find('-', dash + 1)) {
    if (dash + 1 < stem.size() && stem[dash + 1] >= '0' && stem[dash + 1] <= '9') {
      return vendored("maven", std::string(stem.substr(0, dash)), std::string(stem.substr(dash + 1)));
    }
  }
  return std::nullopt;
}

std::optional<CopyOwner> vendoredProject(const HitLocation& location) {
  const fs::path file(location.file);
  std::vector<std::string> parts;
  for (const fs::path& part : file) parts.push_back(part.string());
  if (location.isMember() && file.filename().string().ends_with(".jar")) {
    if (std::optional<CopyOwner> owner = mavenProject(location.file)) return owner;
    if (std::optional<CopyOwner> owner = jarByName(file.filename().string())) return owner;
  }
  // From the innermost folder out: a node_modules inside a Python project
  // is the npm package's.
  fs::path folder = file.parent_path();
  for (std::size_t index = parts.size() - 1; index-- > 1;) {
    const std::string& parent = parts[index - 1];
    const std::string& part = parts[index];
    // `here` is the folder named `part`, `folder` the one named `parent`.
    const fs::path here = folder;
    folder = folder.parent_path();
    if (parent == "node_modules" || (index >= 2 && parts[index - 2] == "node_modules" && parent.starts_with('@'))) {
      const std::string manifest = readSmall(here / "package.json");
      if (manifest.empty()) continue;
      std::string name = jsonStringField(manifest, "name");
      if (name.empty()) name = parent.starts_with('@') ? parent + "/" + part : part;
      return vendored("node", std::move(name), jsonStringField(manifest, "version"));
    }
    if (parent == "site-packages" || parent == "dist-packages") {
      if (std::optional<CopyOwner> owner = pythonProject(folder, part)) return owner;
    }
    if (const std::size_t at = part.find("@v"); at != std::string::npos && at > 0) {
      // Go's module cache: ".../pkg/mod/golang.org/x/net@v0.1.0/..."; the
      // module's path runs from the folder after "mod".
      for (std::size_t mod = index; mod-- > 1;) {
        if (parts[mod] != "mod" || parts[mod - 1] != "pkg") continue;
        std::string module;
        for (std::size_t step = mod + 1; step < index; ++step) module += parts[step] + "/";
        return vendored("go", module + part.substr(0, at), part.substr(at + 1));
      }
    }
    if (parent == "gems" && index >= 2) {
      const fs::path specifications = folder.parent_path() / "specifications" / (part + ".gemspec");
      if (!isThere(specifications)) continue;
      for (std::size_t dash = part.find('-'); dash != std::string::npos; dash = part.find('-', dash + 1)) {
        if (dash + 1 < part.size() && part[dash + 1] >= '0' && part[dash + 1] <= '9') {
          return vendored("ruby", part.substr(0, dash), part.substr(dash + 1));
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool isSystemStore(std::string_view path) {
  if (path.starts_with(kLocalSources)) return true;
  for (const std::string_view store : kGeneratedStores) {
    if (path.starts_with(store)) return true;
  }
  return false;
}

CopyOwner CopyClassifier::ownerOf(const Hit& hit) const {
  CopyOwner owner;
  if (hit.image) {
    owner.kind = CopyOwner::Kind::imageLayer;
    return owner;
  }
  const HitLocation location = locationOf(hit);
  if (isSystemStore(location.file)) {
    owner.kind = CopyOwner::Kind::systemStore;
    owner.local = location.file.starts_with(kLocalSources);
    return owner;
  }
  if (std::optional<std::string> package = owners_.ownerOf(hit)) {
    owner.kind = CopyOwner::Kind::package;
    // Of a file several packages list, the first names the package here,
    // as the list is sorted; the "package" member keeps them all.
    owner.name = package->substr(0, package->find(", "));
    owner.version = installed_.versionOf(owner.name).value_or("");
    owner.conffile = installed_.isConffile(location.file);
    return owner;
  }
  if (std::optional<CopyOwner> project = vendoredProject(location)) return *project;
  return owner;
}

}  // namespace vellum
