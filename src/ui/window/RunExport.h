// SPDX-License-Identifier: MIT
// A run's findings as the files the export menu writes: CSV, one row per
// finding, for spreadsheets and scripts, and the run's own JSON (the run
// file's form). Pure functions of the run, and the one that writes a file;
// the window chooses where.
//
//   findingsCsv(run);
//   // "path,certificate,encoding,offset,length,uri\r\n"
//   // "/srv/a.pem,AAA Certificate Services,DER,353,48,file:///srv/a.pem\r\n"
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "base/SpreadsheetCell.h"
#include "records/Run.h"

namespace vellum {

// A header row and one row per finding in hit order, then finding order:
// path, certificate, encoding ("DER" or "Base64"), offset, length, uri.
// The path is the text the app shows (pathText: repaired UTF-8, control
// characters escaped); the uri is fileUri of the path's real bytes, from
// which a reader gets them back exactly. Every text field goes through
// csvField (base/SpreadsheetCell.h); every row ends with CRLF.
[[nodiscard]] std::string findingsCsv(const Run& run);

// Writes the run's JSON (`json`) or its findings as CSV to `path`, replacing
// the file in one step (AtomicFile). A new file gets the usual mode (0666
// less the umask), a replaced one keeps its own. Returns the system's
// error; the earlier file is then intact.
[[nodiscard]] std::error_code exportRun(const Run& run, bool json, const std::filesystem::path& path);

}  // namespace vellum
