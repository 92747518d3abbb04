// SPDX-License-Identifier: MIT
// The --json-lines form: one JSON object per line, written as soon as it is
// known, so that a pipeline or a log collector sees each copy while the
// scan goes on. Each finding is an object of type "found":
//
//   {"type":"found","path":"/srv/ca.pem","certificate":"AAA Certificate Services",
//    "encoding":"DER","offset":353,"length":48,"sha256":"D7:A7:..."}
//
// with a "package" member after "path" when a Debian package installed the
// file ("openssl"; several, sorted: "ca-bundle, openssl"), so that the one
// to update is named with the copy; a file no package installed has none;
// and an "extent" member last when the file, read again, shows the copy to
// be a "whole certificate" or a "whole public key" rather than a fragment.
// A hit whose kind of copy was told (Hit::owner) has an "owner" object
// after those (CopyOwnerJson.h), and each certificate is told once per
// run, before its first copy, by an object of type "certificate"
// (CertificateJson.h).
// A file of a container image's layer has, after "package", "image",
// "layer" (its digest), "layerPosition" (from 1 for the base), "createdBy"
// and, for a copy a later layer took out of the image, "deletedInLayer" or
// "replacedInLayer" with that layer's position.
// An archive not fully searched (-z) is an object of type
// "notFullySearched", written when its scan ends:
//
//   {"type":"notFullySearched","path":"/srv/x.tar.xz","reason":"damaged"}
//
// Each root opens with an object of type "start" (root, host, started), so
// that output cut off by a time-out still says whose findings follow, and
// ends with one object of type "summary": root, host, version, files, found,
// unreadable, started, duration, stopped, rootUnreadable, archives,
// notFullySearched (and the files, when named), the catalogue's names when
// it was not the built-in four, and status: the exit status this root alone
// gives. A reader skips types it does not know. Strings are written as they
// are, with '"', '\' and control characters escaped, and bytes that are no
// UTF-8 repaired; a path or root that held such bytes has them, as base64,
// in "pathBytes" or "rootBytes" beside it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "matching/Target.h"
#include "records/Run.h"

namespace vellum {

class PackageOwners;

// Certificate name to SHA-256 fingerprint, for the "sha256" member.
using Fingerprints = std::map<std::string, std::string, std::less<>>;

// The fingerprints of `targets`, worked out once per scan.
[[nodiscard]] Fingerprints fingerprintsOf(const std::vector<Target>& targets);

// One line per finding of `hit`, each ending in "\n". The fingerprint is
// the one `fingerprints` holds for the finding's name; empty for another.
// The package is the owner of the hit's path in `owners`, when given. With
// `targets`, each finding is read again to tell its extent (a short read;
// not for a member of an archive, which would be unpacked again). `origin`
// (originMembers()) ends each line.
[[nodiscard]] std::string foundJsonLines(const Hit& hit, const Fingerprints& fingerprints,
                                         const PackageOwners* owners = nullptr,
                                         const std::vector<Target>* targets = nullptr, std::string_view origin = {});

// The members that name where a line comes from, with their leading commas:
// `,"host":"web1","run":"UUID"`, the machine and the run's id, as its start
// and summary lines give them.
[[nodiscard]] std::string originMembers(std::string_view host, const Uuid& run);

// The line that opens a root's findings, ending in "\n".
[[nodiscard]] std::string startJsonLine(const Run& run, std::string_view host);

// What a summary says beyond its run.
struct SummaryFacts {
  int status = 0;               // the exit status of this root alone
  bool rootUnreadable = false;  // the root itself could not be read
};

// The members that place a finding in a container image's layer, each
// with its leading comma.
[[nodiscard]] std::string imageMembers(const ImageLayer& image);

// The line of an archive not fully searched, ending in "\n", `origin`
// (originMembers()) last.
[[nodiscard]] std::string notFullySearchedJsonLine(const NotFullySearched& file, std::string_view origin = {});

// The summary line of a finished run, ending in "\n".
[[nodiscard]] std::string summaryJsonLine(const Run& run, std::string_view host, std::string_view version,
                                          const SummaryFacts& facts);

}  // namespace vellum
