// SPDX-License-Identifier: MIT
#include "ui/RunExport.h"

#include "ui/FileUri.h"
#include "ui/RunText.h"

namespace vellum {

std::string csvField(const std::string& given) {
  std::string text = given;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) text.insert(0, "'");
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
  std::string csv = "path,certificate,encoding,offset,length,uri\r\n";
  for (const Hit& hit : run.hits) {
    const std::string shown = csvField(pathText(hit.path).toStdString());
    const std::string uri = csvField(fileUri(hit.path));
    for (const Found& found : hit.found) {
      csv.append(shown).append(",");
      csv.append(csvField(found.certificate)).append(",");
      csv.append(rawValue(found.encoding)).append(",");
      csv.append(std::to_string(found.offset)).append(",");
      csv.append(std::to_string(found.length)).append(",");
      csv.append(uri).append("\r\n");
    }
  }
  return csv;
}

}  // namespace vellum
