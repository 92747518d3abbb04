// SPDX-License-Identifier: MIT
#include "history/RunJson.h"

#include <simdjson.h>

#include "base/JsonText.h"
#include "history/NameBytes.h"

#include <charconv>
#include <cmath>

namespace vellum {
namespace {

// --- Writing -------------------------------------------------------------

void appendIndent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Every string is repaired before it is written: a root or a path may hold
// bytes that are no UTF-8 (Linux file names are any bytes), and a run file
// holding them would be refused by the reader, so a save that succeeded
// would be skipped silently at the next start.
void appendString(std::string& out, std::string_view text) { appendJsonString(out, text, JsonStyle::runFile); }

void appendInteger(std::string& out, std::int64_t value) { out += std::to_string(value); }

void appendDate(std::string& out, Run::Clock::time_point started) {
  out += '"';
  out += internetDate(started);
  out += '"';
}

// Writes `"name" : ` at `level`, after a separating comma when it is not the
// first member of its object.
void appendName(std::string& out, int level, std::string_view name, bool first) {
  if (!first) out += ",\n";
  appendIndent(out, level);
  appendString(out, name);
  out += " : ";
}

void appendFound(std::string& out, const Found& found, int level) {
  out += "{\n";
  appendName(out, level + 1, "certificate", true);
  appendString(out, found.certificate);
  appendName(out, level + 1, "encoding", false);
  appendString(out, rawValue(found.encoding));
  if (found.extent) {
    appendName(out, level + 1, "extent", false);
    appendString(out, rawValue(*found.extent));
  }
  appendName(out, level + 1, "length", false);
  appendInteger(out, found.length);
  appendName(out, level + 1, "offset", false);
  appendInteger(out, found.offset);
  // Only for a copy stored encoded, so that other runs are written as
  // before and older readers, which ignore it, read them as they were.
  if (found.storedAs) {
    appendName(out, level + 1, "storedAs", false);
    appendString(out, rawValue(*found.storedAs));
  }
  out += '\n';
  appendIndent(out, level);
  out += '}';
}

// Writes a name, root or path that may hold bytes that are no UTF-8, as
// text and, where that is not its bytes, as `"nameBytes"` too (NameBytes.h).
void appendBytesAsText(std::string& out, int level, const std::string& name, std::string_view bytes) {
  appendName(out, level, name, false);
  appendString(out, bytes);
  if (const std::optional<std::string> encoded = nameBytesMember(bytes)) {
    appendName(out, level, name + "Bytes", false);
    appendString(out, *encoded);
  }
}

template <typename Element, typename AppendElement>
void appendArray(std::string& out, const std::vector<Element>& elements, int level, AppendElement append) {
  if (elements.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t index = 0; index < elements.size(); ++index) {
    if (index > 0) out += ",\n";
    appendIndent(out, level + 1);
    append(out, elements[index], level + 1);
  }
  out += '\n';
  appendIndent(out, level);
  out += ']';
}

// An object at `level` whose members `members` appends.
template <typename Members>
void appendObject(std::string& out, int level, Members members) {
  out += "{\n";
  members();
  out += '\n';
  appendIndent(out, level);
  out += '}';
}

void appendMember(std::string& out, const Member& member, int level) {
  appendObject(out, level, [&] {
    appendName(out, level + 1, "index", true);
    appendInteger(out, member.index);
    appendBytesAsText(out, level + 1, "name", member.name);
  });
}

void appendLeftOut(std::string& out, const LeftOutMount& mount, int level) {
  appendObject(out, level, [&] {
    appendName(out, level + 1, "fileSystem", true);
    appendString(out, mount.fileSystem);
    appendBytesAsText(out, level + 1, "path", mount.path);
  });
}

void appendNotFullySearched(std::string& out, const NotFullySearched& file, int level) {
  out += "{\n";
  appendName(out, level + 1, "path", true);
  appendString(out, file.path);
  if (const std::optional<std::string> encoded = nameBytesMember(file.path)) {
    appendName(out, level + 1, "pathBytes", false);
    appendString(out, *encoded);
  }
  appendName(out, level + 1, "reason", false);
  appendString(out, file.reason);
  out += '\n';
  appendIndent(out, level);
  out += '}';
}

// The run file's name of the layer position that took a copy out of its
// image; empty for a copy the image holds.
std::string_view fateMember(ImageLayer::Fate fate) {
  switch (fate) {
    case ImageLayer::Fate::present: break;
    case ImageLayer::Fate::deleted: return "deletedInLayer";
    case ImageLayer::Fate::replaced: return "replacedInLayer";
  }
  return {};
}

void appendImage(std::string& out, const ImageLayer& image, int level) {
  out += "{\n";
  // Members in name order, the fate's between "createdBy" and "layer" or
  // after "position" as its name falls.
  const std::string_view fate = fateMember(image.fate);
  appendName(out, level + 1, "createdBy", true);
  appendString(out, image.createdBy);
  if (fate == "deletedInLayer") {
    appendName(out, level + 1, fate, false);
    appendInteger(out, image.fateLayer);
  }
  appendName(out, level + 1, "layer", false);
  appendString(out, image.layer);
  appendName(out, level + 1, "name", false);
  appendString(out, image.image);
  appendName(out, level + 1, "position", false);
  appendInteger(out, image.position);
  if (fate == "replacedInLayer") {
    appendName(out, level + 1, fate, false);
    appendInteger(out, image.fateLayer);
  }
  out += '\n';
  appendIndent(out, level);
  out += '}';
}

void appendHit(std::string& out, const Hit& hit, int level) {
  out += "{\n";
  appendName(out, level + 1, "found", true);
  appendArray(out, hit.found, level + 1, appendFound);
  // Only the files of container images say which image and layer.
  if (hit.image) {
    appendName(out, level + 1, "image", false);
    appendImage(out, *hit.image, level + 1);
  }
  // Only members of archives carry the steps down to them, so a plain
  // file's hit is written as before they were recorded.
  if (!hit.members.empty()) {
    appendName(out, level + 1, "members", false);
    appendArray(out, hit.members, level + 1, appendMember);
  }
  appendBytesAsText(out, level + 1, "path", hit.path);
  out += '\n';
  appendIndent(out, level);
  out += '}';
}

// --- Reading -------------------------------------------------------------

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

std::optional<std::string> readString(const object& parent, std::string_view name) {
  std::string_view value;
  if (parent[name].get_string().get(value)) return std::nullopt;
  return std::string(value);
}

// The bytes of what appendBytesAsText() wrote as `name`: the text, or the
// bytes of `"nameBytes"` where present. No value when either is missing
// where required, malformed, or the two disagree, as in any malformed file.
std::optional<std::string> readBytesAsText(const object& parent, const std::string& name) {
  std::optional<std::string> text = readString(parent, name);
  if (!text) return std::nullopt;
  const auto encoded = parent[name + "Bytes"];
  if (encoded.error() == simdjson::NO_SUCH_FIELD) return text;
  std::string_view base64;
  if (encoded.get_string().get(base64)) return std::nullopt;
  return nameFromMembers(*text, base64);
}

std::optional<std::int64_t> readInteger(const object& parent, std::string_view name) {
  std::int64_t value = 0;
  if (parent[name].get_int64().get(value)) return std::nullopt;
  return value;
}

std::optional<Found> readFound(const element& value) {
  object members;
  if (value.get_object().get(members)) return std::nullopt;
  auto certificate = readString(members, "certificate");
  auto encodingText = readString(members, "encoding");
  auto length = readInteger(members, "length");
  auto offset = readInteger(members, "offset");
  if (!certificate || !encodingText || !length || !offset) return std::nullopt;
  const std::optional<Encoding> encoding = encodingFromRaw(*encodingText);
  if (!encoding) return std::nullopt;
  Found found{std::move(*certificate), *encoding, *offset, *length};
  // An extent this reader does not know is left unsaid, not a broken run.
  if (const auto extentText = readString(members, "extent")) found.extent = extentFromRaw(*extentText);
  // Optional; where present it must be one of the forms, since a copy
  // read without it would be taken for one found as it stands.
  if (members["storedAs"].error() != simdjson::NO_SUCH_FIELD) {
    const std::optional<std::string> storedAsText = readString(members, "storedAs");
    if (!storedAsText) return std::nullopt;
    found.storedAs = storedAsFromRaw(*storedAsText);
    if (!found.storedAs) return std::nullopt;
  }
  return found;
}

std::optional<Hit> readHit(const element& value) {
  object members;
  array found;
  if (value.get_object().get(members) || members["found"].get_array().get(found)) return std::nullopt;
  auto path = readBytesAsText(members, "path");
  if (!path) return std::nullopt;
  Hit hit{std::move(*path), {}, {}};
  for (const element entry : found) {
    std::optional<Found> one = readFound(entry);
    if (!one) return std::nullopt;
    hit.found.push_back(std::move(*one));
  }
  if (const auto steps = members["members"]; steps.error() != simdjson::NO_SUCH_FIELD) {
    array list;
    if (steps.get_array().get(list)) return std::nullopt;
    for (const element step : list) {
      object fields;
      if (step.get_object().get(fields)) return std::nullopt;
      auto name = readBytesAsText(fields, "name");
      auto index = readInteger(fields, "index");
      if (!name || !index) return std::nullopt;
      hit.members.push_back(Member{std::move(*name), *index});
    }
  }
  if (const auto image = members["image"]; image.error() != simdjson::NO_SUCH_FIELD) {
    object fields;
    if (image.get_object().get(fields)) return std::nullopt;
    auto name = readString(fields, "name");
    auto layer = readString(fields, "layer");
    auto createdBy = readString(fields, "createdBy");
    auto position = readInteger(fields, "position");
    if (!name || !layer || !createdBy || !position) return std::nullopt;
    ImageLayer origin{std::move(*name), std::move(*layer), *position, std::move(*createdBy)};
    for (const auto fate : {ImageLayer::Fate::deleted, ImageLayer::Fate::replaced}) {
      if (fields[fateMember(fate)].error() == simdjson::NO_SUCH_FIELD) continue;
      const auto at = readInteger(fields, fateMember(fate));
      if (!at) return std::nullopt;
      origin.fate = fate;
      origin.fateLayer = *at;
    }
    hit.image = std::move(origin);
  }
  return hit;
}

// Appends to `out` each object of the array member `name`, made by `read`
// (nullopt for a fault). True when the member is absent or every element
// was read; false for any fault.
template <typename Element, typename Read>
bool readObjects(object members, const char* name, std::vector<Element>& out, Read read) {
  const auto member = members[name];
  if (member.error() == simdjson::NO_SUCH_FIELD) return true;
  array list;
  if (member.get_array().get(list)) return false;
  for (const element item : list) {
    object fields;
    if (item.get_object().get(fields)) return false;
    std::optional<Element> value = read(fields);
    if (!value) return false;
    out.push_back(std::move(*value));
  }
  return true;
}

}  // namespace

std::string writeRunJson(const Run& run) {
  std::string out = "{\n";
  // A run scanned inside archives says so in two more members; every other
  // run is written exactly as before they existed.
  if (run.archives) {
    appendName(out, 1, "archives", true);
    out += "true";
  }
  // So is a run scanned with certificates the user added or left out.
  if (!run.certificates.empty()) {
    appendName(out, 1, "certificates", !run.archives);
    appendArray(out, run.certificates, 1, [](std::string& text, const std::string& name, int) { appendString(text, name); });
  }
  appendName(out, 1, "duration", !run.archives && run.certificates.empty());
  appendJsonNumber(out, run.duration);
  appendName(out, 1, "files", false);
  appendInteger(out, run.files);
  appendName(out, 1, "hits", false);
  appendArray(out, run.hits, 1, appendHit);
  // Only runs of another machine carry a host, so every other run file
  // stays exactly as it was; readers that predate it ignore the member.
  if (!run.host.empty()) {
    appendName(out, 1, "host", false);
    appendString(out, run.host);
  }
  appendName(out, 1, "id", false);
  appendString(out, run.id.toString());
  // Only a run that left a mount point out says so; every other run file
  // is written as it was.
  if (!run.leftOut.empty()) {
    appendName(out, 1, "leftOut", false);
    appendArray(out, run.leftOut, 1, appendLeftOut);
  }
  if (run.archives) {
    appendName(out, 1, "notFullySearched", false);
    appendInteger(out, run.notFullySearched);
  }
  // Written only when there are any, so that a run searched fully, and
  // every run from before files were named, is written as it was.
  if (!run.notFullySearchedFiles.empty()) {
    appendName(out, 1, "notFullySearchedFiles", false);
    appendArray(out, run.notFullySearchedFiles, 1, appendNotFullySearched);
  }
  appendBytesAsText(out, 1, "root", run.root);
  appendName(out, 1, "started", false);
  appendDate(out, run.started);
  appendName(out, 1, "stopped", false);
  out += run.stopped ? "true" : "false";
  appendName(out, 1, "unreadable", false);
  appendInteger(out, run.unreadable);
  out += "\n}";
  return out;
}

std::optional<Run> readRunJson(std::string_view bytes) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(bytes);
  object members;
  if (parser.parse(padded).get_object().get(members)) return std::nullopt;

  Run run;
  bool stopped = false;
  array hits;
  if (members["duration"].get_double().get(run.duration) || members["stopped"].get_bool().get(stopped) ||
      members["hits"].get_array().get(hits)) {
    return std::nullopt;
  }
  run.stopped = stopped;
  const auto files = readInteger(members, "files");
  const auto unreadable = readInteger(members, "unreadable");
  const auto idText = readString(members, "id");
  const auto root = readBytesAsText(members, "root");
  const auto startedText = readString(members, "started");
  if (!files || !unreadable || !idText || !root || !startedText) return std::nullopt;
  const auto id = Uuid::parse(*idText);
  const auto started = parseInternetDate(*startedText);
  if (!id || !started) return std::nullopt;
  run.id = *id;
  run.root = *root;
  if (const auto host = readString(members, "host")) run.host = *host;
  run.started = *started;
  run.files = *files;
  run.unreadable = *unreadable;
  // Present only in runs scanned inside archives; where present, they must
  // have their proper types.
  if (const auto archives = members["archives"]; archives.error() != simdjson::NO_SUCH_FIELD) {
    bool value = false;
    if (archives.get_bool().get(value)) return std::nullopt;
    run.archives = value;
  }
  if (const auto count = members["notFullySearched"]; count.error() != simdjson::NO_SUCH_FIELD) {
    if (count.get_int64().get(run.notFullySearched)) return std::nullopt;
  }
  // A path and one text member: a file not fully searched and why, a mount
  // point left out and its type.
  const auto pathAnd = [](const char* other, auto make) {
    return [other, make](object fields) -> std::optional<decltype(make(std::string(), std::string()))> {
      auto path = readBytesAsText(fields, "path");
      auto text = readString(fields, other);
      if (!path || !text) return std::nullopt;
      return make(std::move(*path), std::move(*text));
    };
  };
  if (!readObjects(members, "notFullySearchedFiles", run.notFullySearchedFiles,
                   pathAnd("reason", [](std::string path, std::string reason) { return NotFullySearched{std::move(path), std::move(reason)}; })) ||
      !readObjects(members, "leftOut", run.leftOut,
                   pathAnd("fileSystem", [](std::string path, std::string type) { return LeftOutMount{std::move(path), std::move(type)}; }))) {
    return std::nullopt;
  }
  if (const auto names = members["certificates"]; names.error() != simdjson::NO_SUCH_FIELD) {
    array list;
    if (names.get_array().get(list)) return std::nullopt;
    for (const element name : list) {
      std::string_view text;
      if (name.get_string().get(text)) return std::nullopt;
      run.certificates.emplace_back(text);
    }
  }
  for (const element entry : hits) {
    std::optional<Hit> hit = readHit(entry);
    if (!hit) return std::nullopt;
    run.hits.push_back(std::move(*hit));
  }
  return run;
}

}  // namespace vellum
