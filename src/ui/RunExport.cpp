// SPDX-License-Identifier: MIT
#include "ui/RunExport.h"

#include "base/AtomicFile.h"
#include "history/RunJson.h"

namespace vellum {

// Exports a run as JSON or as CSV with one row per Found, so a hit with two gives two rows
// repeating its path, and a hit with none gives no row. The text is complete in memory before
// AtomicFile::replace receives it. Quotes inside a field are doubled: a"b becomes "a""b".
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char character : text) {
    if (character == '"') quoted += '"';
    quoted += character;
  }
  quoted += '"';
  return quoted;
}

std::string findingsCsv(const Run& run) {
  std::string csv = "path,certificate,encoding,offset,length\r\n";
  for (const Hit& hit : run.hits) {
    for (const Found& found : hit.found) {
      csv.append(csvField(hit.path)).append(",");
      csv.append(csvField(found.certificate)).append(",");
      // Appended without csvField, so raw values must contain no comma, quote or line break.
      csv.append(rawValue(found.encoding)).append(",");
      csv.append(std::to_string(found.offset)).append(",");
      csv.append(std::to_string(found.length)).append("\r\n");
    }
  }
  return csv;
}

std::error_code exportRun(const Run& run, bool json, const std::filesystem::path& path) {
  return AtomicFile::replace(path, json ? writeRunJson(run) : findingsCsv(run), 0666);
}

}  // namespace vellum
