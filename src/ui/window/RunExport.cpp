// SPDX-License-Identifier: MIT
// Writing a run as CSV or as its own JSON, and the CSV's cells.
#include "ui/window/RunExport.h"

#include <sys/stat.h>

#include "base/AtomicFile.h"
#include "history/RunJson.h"
#include "ui/FileUri.h"
#include "ui/RunText.h"

namespace vellum {

std::string findingsCsv(const Run& run) {
  std::string csv = "path,certificate,encoding,offset,length,uri\r\n";
  for (const Hit& hit : run.hits) {
    const std::string shown = csvField(pathText(hit.path).toStdString());
    const std::string uri = csvField(fileUri(hit.path));
    for (const Found& found : hit.found) {
      csv.append(shown).append(",");
      csv.append(csvField(found.certificate)).append(",");
      csv.append(formOf(found)).append(",");
      csv.append(std::to_string(found.offset)).append(",");
      csv.append(std::to_string(found.length)).append(",");
      csv.append(uri).append("\r\n");
    }
  }
  return csv;
}

std::error_code exportRun(const Run& run, bool json, const std::filesystem::path& path) {
  AtomicFile file(path, 0666);
  // An export written over an earlier one keeps that file's mode.
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) (void)file.setMode(existing.st_mode & 07777);
  if (const std::error_code error = file.write(json ? writeRunJson(run) : findingsCsv(run))) return error;
  return file.commit();
}

}  // namespace vellum
