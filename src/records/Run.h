// SPDX-License-Identifier: MIT
// The results of a scan: a Run holds Hits, each holding Founds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/CopyOwner.h"
#include "records/StoredAs.h"
#include "records/Uuid.h"
#include "matching/Encoding.h"
#include "matching/Extent.h"

namespace vellum {

// One finding in one file.
struct Found {
  std::string certificate;  // the target's name
  Encoding encoding = Encoding::der;
  std::int64_t offset = 0;  // byte offset in the file
  std::int64_t length = 0;  // 48 for DER, 20 for Base64; for a copy stored encoded, the encoded run's length
  // How much of the target the bytes around it hold, where the scan could
  // tell while it held them (a member of an archive, which no one reads
  // again cheaply); none where the file itself can be read again for it.
  std::optional<Extent> extent{};
  // For a copy found by decoding an encoded run of the file (with
  // FileScanner::Options::archives), how the run was stored; `offset` is
  // then where the run starts and `encoding` what the matcher found in the
  // decoded bytes. Empty for every other finding.
  std::optional<StoredAs> storedAs{};

  friend bool operator==(const Found&, const Found&) = default;
};

// The finding's form as a person reads it: "DER", "Base64", "Base64 of
// PEM", "hex of DER", … (formName()).
[[nodiscard]] inline std::string formOf(const Found& found) { return formName(found.encoding, found.storedAs); }

// One step from an archive into one of its members: the member's name as
// the archive stores it (its bytes, not necessarily UTF-8), and its position among the archive's entries
// (counted from 0, folders and links included), which tells apart two
// members stored under one name.
struct Member {
  std::string name;
  std::int64_t index = 0;

  friend bool operator==(const Member&, const Member&) = default;
};

// Where a finding inside a container image lies: the image, the layer that
// holds the copy, and whether a later layer took it out of the image's file
// system again, which tells whether rebuilding from a fixed base removes it.
struct ImageLayer {
  enum class Fate {
    present,   // the running image holds this copy
    deleted,   // a later layer deletes it (a whiteout or an opaque folder)
    replaced,  // a later layer puts another file at its path
  };

  std::string image;         // "ghcr.io/acme/app:1.4", or its manifest's digest when untagged
  std::string layer;         // the layer's digest, "sha256:..."
  std::int64_t position = 0;  // of the layer in the image, from 1 for the base
  std::string createdBy;     // the line of the image's history that made the layer; may be empty
  Fate fate = Fate::present;
  std::int64_t fateLayer = 0;  // the position of the layer that deleted or replaced it

  friend bool operator==(const ImageLayer&, const ImageLayer&) = default;
};

// One file with at least one finding; identified by its path. Findings are
// in file order (by offset, Base64 before DER on ties).
struct Hit {
  // The path's real bytes, as the file system and the archives have them:
  // not necessarily UTF-8 (repairUtf8() where it is shown as text).
  std::string path;  // "file!/member!/inner" for a member of an archive
  std::vector<Found> found;
  // For a member of an archive, the steps from the file on disk down to it,
  // outermost first, whose names end `path`; empty for a plain file, and in
  // runs saved before members were recorded.
  std::vector<Member> members{};
  // For a file of a container image's layer, which image and layer; the
  // first step of `members` is then the layer's entry in the image archive.
  std::optional<ImageLayer> image{};
  // What kind of copy it is, where the scan was asked to tell; none in
  // other runs and in runs saved before kinds were told.
  std::optional<CopyOwner> owner{};
};

// An archive or compressed file that a scan could not search to its end,
// with why: a fixed English phrase such as "damaged" or "encrypted".
struct NotFullySearched {
  std::string path;
  std::string reason;

  friend bool operator==(const NotFullySearched&, const NotFullySearched&) = default;
};

// A mount point below the root that the scan came to and did not enter:
// another file system under "one file system", or one of a kind a scan of
// the local file systems leaves out (a network share, a read-only image).
struct LeftOutMount {
  std::string path;        // its real bytes, as in Hit::path
  std::string fileSystem;  // the file system's type as the kernel names it ("ext4", "nfs4", "squashfs"); may be empty

  friend bool operator==(const LeftOutMount&, const LeftOutMount&) = default;
};

// One scan, identified by its id.
struct Run {
  using Clock = std::chrono::system_clock;

  Uuid id;
  std::string root;          // the folder scanned, as the engine names it (absoluteRoot()): its bytes, as in Hit::path
  std::string host;          // the machine scanned when it was another (a fleet's merged run); empty otherwise
  Clock::time_point started;
  double duration = 0;       // seconds from started to completion; 0 until then
  bool stopped = false;      // the user stopped the scan before the walk ended
  std::int64_t files = 0;    // files handed to the scanner's workers
  std::int64_t unreadable = 0;
  std::vector<Hit> hits;     // in the order the scan reported them
  // Scanned with FileScanner::Options::archives: hits may name members of
  // archives ("file!/member"), and notFullySearched counts the archives and
  // compressed files that could not be unpacked to the end.
  bool archives = false;
  std::int64_t notFullySearched = 0;
  // Which files those were and why, in the order they were met; may hold
  // fewer than notFullySearched (runs saved before the files were named).
  std::vector<NotFullySearched> notFullySearchedFiles;
  // The names of the certificates searched for, in catalogue order, when
  // they were not exactly the built-in four; empty for a scan of the
  // built-in four and for runs from before certificates could be added.
  std::vector<std::string> certificates;
  // The mount points left out, in the order the walk came to them; empty
  // when none was, and in runs from before they were named.
  std::vector<LeftOutMount> leftOut;
};

}  // namespace vellum

template <>
struct std::hash<vellum::Found> {
  std::size_t operator()(const vellum::Found& found) const noexcept {
    std::size_t hash = std::hash<std::string>{}(found.certificate);
    hash = hash * 31 + std::hash<std::string_view>{}(vellum::rawValue(found.encoding));
    hash = hash * 31 + std::hash<std::int64_t>{}(found.offset);
    hash = hash * 31 + std::hash<std::int64_t>{}(found.length);
    if (found.storedAs) hash = hash * 31 + std::hash<std::string_view>{}(vellum::rawValue(*found.storedAs));
    return hash;
  }
};
