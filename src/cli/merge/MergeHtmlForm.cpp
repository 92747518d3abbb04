// SPDX-License-Identifier: MIT
// --format html: the fleet's report as one self-contained page (no fetches:
// the style, the script and the data are all inline). The copies are
// written as rows of a script array while the hosts are read, like the
// table's rows; the page draws the fleet summary, the charts of copies per
// certificate and per package, and the sortable, filterable tables from
// them. Data reaches the page only through textContent, never as markup,
// so a hostile path or host name cannot inject any.
#include "base/JsonText.h"
#include "base/Utf8.h"
#include "cli/JsonLines.h"
#include "cli/TerminalText.h"
#include "cli/merge/MergeForm.h"

namespace vellum {
namespace {

// Builds a script in three stages. The head ends inside an open array literal, and each copy is
// written straight into that array as it arrives. Host rows and stray names are held in strings,
// because text written earlier would land among the copies. end() then closes the first array,
// declares the other two and writes the fixed script that reads all three. That script finds
// values by position, so the rows written in C++ and the indexes used in JavaScript have to change
// together.
constexpr std::string_view kHead = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<title>Vellum fleet report</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 24px; color: #1d1d1f; background: #fff; }
h1 { font-size: 20px; margin: 0 0 16px; }
h2 { font-size: 16px; margin: 28px 0 8px; }
.summary { display: flex; gap: 16px; flex-wrap: wrap; }
.figure { border: 1px solid #d2d2d7; border-radius: 8px; padding: 12px 16px; min-width: 150px; }
.figure b { display: block; font-size: 26px; }
.figure.bad b { color: #b3261e; }
.charts { display: flex; gap: 32px; flex-wrap: wrap; }
.chart { flex: 1; min-width: 320px; }
.bar { display: grid; grid-template-columns: 220px 1fr 70px; gap: 8px; align-items: center; margin: 3px 0; }
.bar span:first-child { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.bar i { display: block; height: 14px; background: #3a6ea5; border-radius: 3px; }
.bar span:last-child { text-align: right; font-variant-numeric: tabular-nums; }
input[type=search] { width: 320px; padding: 4px 8px; margin: 4px 0 8px; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 3px 8px; border-bottom: 1px solid #e5e5ea; vertical-align: top; }
th { cursor: pointer; user-select: none; background: #f5f5f7; position: sticky; top: 0; }
th.sorted::after { content: " \25B4"; }
th.sorted.down::after { content: " \25BE"; }
td.path { font-family: ui-monospace, monospace; word-break: break-all; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
.state-complete { color: #1b5e20; }
.state-incomplete, .state-failed, .state-timed-out, .state-unreachable { color: #b3261e; }
.note { color: #6e6e73; }
</style>
</head>
<body>
<h1>Vellum fleet report</h1>
<div class="summary">
<div class="figure"><b id="hosts-scanned"></b>hosts scanned</div>
<div class="figure"><b id="hosts-with-copies"></b>hosts with copies</div>
<div class="figure bad"><b id="hosts-incomplete"></b>hosts incomplete or failed</div>
<div class="figure"><b id="copies-total"></b>copies</div>
</div>
<div class="charts">
<div class="chart"><h2>Copies per certificate</h2><div id="by-certificate"></div></div>
<div class="chart"><h2>Copies per package</h2><div id="by-package"></div></div>
</div>
<h2>Hosts</h2>
<input type="search" id="host-filter" placeholder="Filter hosts" aria-label="Filter hosts">
<table id="hosts"></table>
<h2>Copies</h2>
<input type="search" id="copy-filter" placeholder="Filter copies: host, path, package, certificate" aria-label="Filter copies">
<p class="note" id="copies-shown"></p>
<table id="copies"></table>
<p class="note" id="stray"></p>
<script>
"use strict";
const copies = [
)html";

// Runs in the same script element as the arrays and reads them at once, so it has to come after
// all three. A copy row is c[0] to c[7]: host, machine, path, package, certificate, form, extent,
// offset. A host row is h[0] to h[8]: name, machine, state, status, meaning, files, found, copies,
// unreadable; h[3] is not used here. Charts keep the 20 largest counts and scale bars to the
// largest: counts of 40 and 10 give widths of 100% and 25%. A filter keeps rows in which every
// typed word occurs in some column, and the row limit applies after filtering and sorting.
constexpr std::string_view kScript = R"html(
function element(name, text, className) {
  const node = document.createElement(name);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}
const number = new Intl.NumberFormat("en");
document.getElementById("hosts-scanned").textContent = number.format(hosts.filter(h => h[2] !== "unreachable").length);
document.getElementById("hosts-with-copies").textContent = number.format(hosts.filter(h => h[7] > 0).length);
document.getElementById("hosts-incomplete").textContent = number.format(hosts.filter(h => h[2] !== "complete").length);
document.getElementById("copies-total").textContent = number.format(copies.length);

function chart(target, key) {
  const counts = new Map();
  for (const copy of copies) counts.set(key(copy), (counts.get(key(copy)) || 0) + 1);
  const rows = [...counts].sort((a, b) => b[1] - a[1]).slice(0, 20);
  const most = rows.length ? rows[0][1] : 1;
  const box = document.getElementById(target);
  if (!rows.length) box.append(element("p", "No copies.", "note"));
  for (const [name, count] of rows) {
    const bar = element("div", undefined, "bar");
    const label = element("span", name);
    label.title = name;
    const fill = element("i");
    fill.style.width = (100 * count / most) + "%";
    bar.append(label, element("span"), element("span", number.format(count)));
    bar.children[1].append(fill);
    box.append(bar);
  }
}
chart("by-certificate", c => c[4]);
chart("by-package", c => c[3] || "(no package)");

// A table drawn from `rows`, sorted by a clicked header and filtered by
// `filter`; at most `limit` rows are drawn, so that a fleet's worth stays fast.
function table(id, filterId, columns, rows, limit, shownId) {
  const node = document.getElementById(id);
  let sortColumn = -1, descending = false;
  const head = element("tr");
  columns.forEach((column, index) => {
    const th = element("th", column.title);
    th.addEventListener("click", () => {
      descending = sortColumn === index ? !descending : false;
      sortColumn = index;
      draw();
    });
    head.append(th);
  });
  const thead = element("thead");
  thead.append(head);
  const tbody = element("tbody");
  node.append(thead, tbody);
  const filter = document.getElementById(filterId);
  function draw() {
    const words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    let shown = rows.filter(row => words.every(word => columns.some(c => String(c.value(row)).toLowerCase().includes(word))));
    if (sortColumn >= 0) {
      const value = columns[sortColumn].value;
      shown = shown.slice().sort((a, b) => {
        const x = value(a), y = value(b);
        const order = typeof x === "number" ? x - y : String(x).localeCompare(String(y));
        return descending ? -order : order;
      });
    }
    [...head.children].forEach((th, index) => {
      th.className = index === sortColumn ? (descending ? "sorted down" : "sorted") : "";
    });
    tbody.replaceChildren(...shown.slice(0, limit).map(row => {
      const tr = element("tr");
      for (const column of columns) {
        const value = column.value(row);
        tr.append(element("td", typeof value === "number" ? number.format(value) : value, column.className ? column.className(row) : ""));
      }
      return tr;
    }));
    if (shownId) {
      document.getElementById(shownId).textContent = shown.length > limit
        ? "Showing the first " + number.format(limit) + " of " + number.format(shown.length) + " copies; filter to narrow them."
        : number.format(shown.length) + " copies shown.";
    }
  }
  filter.addEventListener("input", draw);
  draw();
}
table("hosts", "host-filter", [
  {title: "Host", value: h => h[0]},
  {title: "Machine", value: h => h[1]},
  {title: "State", value: h => h[2], className: h => "state-" + h[2]},
  {title: "Files", value: h => h[5], className: () => "number"},
  {title: "Found", value: h => h[6], className: () => "number"},
  {title: "Copies", value: h => h[7], className: () => "number"},
  {title: "Unreadable", value: h => h[8], className: () => "number"},
  {title: "Meaning", value: h => h[4]},
], hosts, 100000);
table("copies", "copy-filter", [
  {title: "Host", value: c => c[0]},
  {title: "Machine", value: c => c[1]},
  {title: "Path", value: c => c[2], className: () => "path"},
  {title: "Package", value: c => c[3]},
  {title: "Certificate", value: c => c[4]},
  {title: "Form", value: c => c[5]},
  {title: "Extent", value: c => c[6] || "fragment"},
  {title: "Offset", value: c => c[7], className: () => "number"},
], copies, 2000, "copies-shown");
if (stray.length) document.getElementById("stray").textContent = "Not a host's results, skipped: " + stray.join(", ");
</script>
</body>
</html>
)html";

// A JSON string safe inside a script element: no "</script>" can close it.
// The text is escaped as the terminal forms escape it, so that a name
// holding a direction control ("bidi\u202Emoc.live") is shown as it is
// rather than reversed, and two names that differ only in bytes that are
// not UTF-8 read differently.
std::string scriptString(std::string_view text) {
  // jsonString runs second, so a backslash that terminalSafe puts in is itself escaped and shows
  // on the page as text. It also supplies the surrounding quotes, which is why callers add none.
  std::string json = jsonString(terminalSafe(text));
  std::string safe;
  for (const char character : json) safe += character == '<' ? std::string("\\u003c") : std::string(1, character);
  return safe;
}

// The destructor writes nothing, so a form dropped without end() leaves the copies array open and
// the page without its script. end() is meant to be called once, after the last copy, host and
// stray entry.
class HtmlForm final : public MergeForm {
 public:
  // The head goes out during construction, so the callback has to be ready before the form is
  // made. The call uses the member because the parameter has already been moved from.
  explicit HtmlForm(Write write) : write_(std::move(write)) { write_(kHead); }

  void copy(const MergedCopy& copy) override {
    // Every row ends with a comma, the last one too: JavaScript ignores one trailing comma in an
    // array literal, so no row needs to know whether another follows. The offset is left unquoted
    // so that the script sorts it as a number, with 900 before 1000; as text, 1000 would come
    // first. An empty extent stays empty here, and the table shows it as "fragment".
    write_("[" + scriptString(copy.host) + "," + scriptString(copy.machine) + "," + scriptString(copy.path) + "," +
           scriptString(copy.package) + "," + scriptString(copy.certificate) + "," + scriptString(formOf(copy)) + "," +
           scriptString(copy.extent) + "," + std::to_string(copy.offset) + "],\n");
  }

  void host(const HostResult& result, const HostVerdict& verdict) override {
    // The state's raw text does more than fill a cell. The script compares it with "complete" and
    // "unreachable" for the figures at the top, and appends it to "state-" to pick a colour class
    // from the head's style. A new or renamed state needs both places checked.
    hosts_ += "[" + scriptString(result.name) + "," + scriptString(result.machine) + "," + scriptString(rawValue(result.state)) + "," +
              std::to_string(verdict.status) + "," + scriptString(verdict.meaning) + "," + std::to_string(result.files) + "," +
              std::to_string(result.found) + "," + std::to_string(result.copies) + "," + std::to_string(result.unreadable) + "],\n";
  }

  // The page has no place for changes, so it comes out the same with or without a baseline;
  // mergeResults still counts them in its summary.
  void changes(const HostResult&, const RunChanges&) override {}

  void stray(std::string_view name) override { stray_ += scriptString(name) + ","; }

  void end() override {
    // With nothing gathered these become empty arrays, which the script accepts: the charts say
    // "No copies." and the stray note stays blank.
    write_("];\nconst hosts = [\n" + hosts_ + "];\nconst stray = [" + stray_ + "];\n");
    write_(kScript);
  }

 private:
  Write write_;
  // Finished row text, not results, so memory grows by one line per host however many copies it
  // has.
  std::string hosts_;
  // Quoted names, each followed by a comma, without the enclosing brackets.
  std::string stray_;
};

}  // namespace

// The caller owns the form, and by the time this returns the head has already been passed to the
// callback.
std::unique_ptr<MergeForm> makeHtmlForm(MergeForm::Write write) { return std::make_unique<HtmlForm>(std::move(write)); }

}  // namespace vellum
