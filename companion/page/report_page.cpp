// The HTML of dravtool report: one table row per job, inline style and
// script (sorting, filtering, and a note of every image that loaded), links
// relative to the page so that it opens from the file system.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "page/report.h"
#include "common/tool.h"

namespace draveko::tool {

namespace {

// The status-* classes are the ones statusLook hands out. The aria-sort selectors draw the arrow
// on the column that the table script last sorted by.
const char* const kStyle = R"(
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 1.2em; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 .3em 0; }
#summary { margin: 0 0 .8em 0; }
#filter { font-size: 1em; padding: .2em .4em; width: 24em; margin-bottom: .6em; }
table { border-collapse: collapse; font-size: .9em; }
th, td { border-bottom: 1px solid #ddd; padding: .3em .5em; text-align: left; vertical-align: top; }
th { background: #f2f2f2; position: sticky; top: 0; white-space: nowrap; }
th.sortable { cursor: pointer; }
th.sortable:hover { background: #e4e4e4; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
td.plot img { width: 240px; border: 1px solid #ccc; background: #fff; }
.folder, .note { color: #666; font-size: .85em; }
.note { max-width: 28em; }
.status { display: inline-block; padding: .1em .5em; border-radius: .8em; color: #fff; font-weight: bold; }
.status-failed { background: #c62828; }
.status-outdated { background: #ef6c00; }
.status-notrun { background: #757575; }
.status-dropped { background: #b8860b; }
.status-ok { background: #2e7d32; }
details { margin-top: .2em; }
a { color: #1a4f9c; }
)";

// Sorting: a click on a column's heading, the column the address names
// (#sort=KEY or #sort=KEY-desc), else the worst first.
const char* const kTableScript = R"(
(function () {
  var table = document.getElementById('jobs');
  var body = table.tBodies[0];
  var heads = table.tHead.rows[0].cells;
  function column(key) {
    for (var i = 0; i < heads.length; ++i) if (heads[i].getAttribute('data-key') === key) return i;
    return -1;
  }
  function value(row, col) {
    var cell = row.cells[col];
    var v = cell.getAttribute('data-sort');
    return v === null ? cell.textContent.trim() : v;
  }
  // Numbers in order, the rows without one last; text by its letters.
  function compare(col, descending) {
    var numeric = heads[col].getAttribute('data-type') === 'number';
    return function (a, b) {
      var x = value(a, col), y = value(b, col);
      if (numeric) {
        var p = x === '' ? NaN : parseFloat(x), q = y === '' ? NaN : parseFloat(y);
        if (isNaN(p) || isNaN(q)) return isNaN(p) === isNaN(q) ? 0 : (isNaN(p) ? 1 : -1);
        return descending ? q - p : p - q;
      }
      return descending ? y.localeCompare(x) : x.localeCompare(y);
    };
  }
  function sortBy(col, descending) {
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(compare(col, descending));
    rows.forEach(function (r) { body.appendChild(r); });
    for (var i = 0; i < heads.length; ++i) heads[i].removeAttribute('aria-sort');
    heads[col].setAttribute('aria-sort', descending ? 'descending' : 'ascending');
    table.setAttribute('data-sorted-by', heads[col].getAttribute('data-key') +
                       (descending ? ' descending' : ' ascending'));
  }
  // The worst first: by status (failed, outdated, not run, data dropped,
  // ok), within a status the largest chi-square first.
  function worstFirst() {
    sortBy(column('chi2'), true);
    sortBy(column('status'), false);
    table.setAttribute('data-sorted-by', 'worst first');
  }
  Array.prototype.forEach.call(heads, function (th, col) {
    if (!th.classList.contains('sortable')) return;
    th.addEventListener('click', function () {
      sortBy(col, th.getAttribute('aria-sort') === 'ascending');
    });
  });
  var asked = /^#sort=([a-z0-9]+)(-desc)?$/.exec(window.location.hash);
  if (asked && column(asked[1]) >= 0) sortBy(column(asked[1]), !!asked[2]);
  else worstFirst();
})();
)";

// Rows filtered by what the reader types; every image says whether it
// loaded (for a reader, and for a test).
const char* const kPageScript = R"(
(function () {
  var body = document.getElementById('jobs').tBodies[0];
  var filter = document.getElementById('filter');
  filter.addEventListener('input', function () {
    var words = filter.value.toLowerCase();
    Array.prototype.forEach.call(body.rows, function (r) {
      r.style.display = r.textContent.toLowerCase().indexOf(words) >= 0 ? '' : 'none';
    });
  });

  window.addEventListener('load', function () {
    var images = document.querySelectorAll('img'), shown = 0;
    Array.prototype.forEach.call(images, function (img) {
      var ok = img.complete && img.naturalWidth > 0;
      img.setAttribute('data-loaded', ok ? 'yes' : 'no');
      img.setAttribute('data-natural-width', String(img.naturalWidth));
      if (ok) ++shown;
    });
    document.getElementById('image-status').textContent =
        shown + ' of ' + images.length + ' plots shown';
    document.body.setAttribute('data-ready', 'yes');
  });
})();
)";

// Works on bytes of the UTF-8 text. Multi-byte characters pass through unchanged because none of
// their bytes is one of these five characters. Quotes are escaped too, so the result can stand
// inside either kind of quoted attribute.
std::string html(const std::string& s) {
  std::string out;
  for (char c : textAsUtf8(s)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A relative link to `target` from the page's folder, percent-encoded.
std::string link(const std::filesystem::path& target, const std::filesystem::path& pageDir) {
  std::error_code ec;
  // If relative fails or gives an empty path, the absolute path is linked instead.
  std::filesystem::path rel = std::filesystem::relative(target, pageDir, ec);
  if (ec || rel.empty()) rel = std::filesystem::absolute(target, ec);
  std::string out;
  // generic_string uses '/' on every platform. Each byte outside the kept set becomes %XX. For
  // example, a page in /data/report linking /data/jobs/a b/x.png gives ../jobs/a%20b/x.png.
  for (unsigned char c : rel.generic_string()) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      // Four chars hold '%', two hex digits and the terminator. Reading the byte as unsigned char
      // keeps values above 127 two digits wide.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string fixed(double v, int decimals) {
  // NaN and infinities print as nothing rather than "nan" or "inf".
  if (!std::isfinite(v)) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The status: its place in the worst-first order, its class and its word.
struct StatusLook {
  // The rank is written as the status cell's data-sort. An ascending numeric sort then gives
  // failed, outdated, not run, data dropped, ok.
  int rank;
  const char* cssClass;
};
StatusLook statusLook(const RunStatus& s) {
  switch (s.state) {
    case RunState::Failed: return {0, "status-failed"};
    case RunState::Outdated: return {1, "status-outdated"};
    case RunState::NotRun: return {2, "status-notrun"};
    // A finished run that dropped data ranks between not run and ok.
    case RunState::Finished: return s.dropped.empty() ? StatusLook{4, "status-ok"} : StatusLook{3, "status-dropped"};
  }
  // Reached only for a state the switch does not name. It is shown as not run.
  return {2, "status-notrun"};
}

// A cell of a number: its value to sort by, printed with `decimals`.
std::string numberCell(double v, int decimals, bool known) {
  // An unknown value gets an empty data-sort and a dash. The script reads '' as NaN and puts such
  // rows last whichever way the column is sorted.
  if (!known || !std::isfinite(v)) return "<td class=\"number\" data-sort=\"\">&ndash;</td>";
  char sort[64];
  // The sort key keeps nine significant digits whatever is displayed. For example, a chi-square of
  // 1.23456 shows as 1.235 but sorts as 1.23456.
  std::snprintf(sort, sizeof sort, "%.9g", v);
  return "<td class=\"number\" data-sort=\"" + std::string(sort) + "\">" + fixed(v, decimals) + "</td>";
}

std::string statusCell(const JobSummary& j) {
  const StatusLook look = statusLook(j.status);
  // The rank is the sort key. The visible word comes from runStateText.
  std::string cell = "<td data-sort=\"" + std::to_string(look.rank) + "\"><span class=\"status " +
                     look.cssClass + "\">" + html(runStateText(j.status)) + "</span>";
  // The peak search's rows are as they always were.
  if (j.mode == AnalysisMode::ProfileDecomposition)
    cell += "<div class=\"note\" data-mode=\"2\">profile decomposition</div>";
  std::string note;
  // Failed, outdated and not-run jobs each start the note with their own text. Dropped data and
  // the row's problem are then appended, joined by "; ".
  if (j.status.state == RunState::Failed) note = j.status.note;
  if (j.status.state == RunState::Outdated) note = j.status.note + " changed after the run";
  if (j.status.state == RunState::NotRun) note = "run draveko first";
  for (const std::string& d : j.status.dropped) note += (note.empty() ? "" : "; ") + d;
  if (!j.problem.empty()) note += (note.empty() ? "" : "; ") + j.problem;
  if (!note.empty()) cell += "<div class=\"note\">" + html(note) + "</div>";
  return cell + "</td>";
}

std::string plotCell(const JobSummary& j, const std::filesystem::path& pageDir, bool lazy) {
  // An empty cell keeps the row's cells under their headings.
  if (!j.overview) return "<td class=\"plot\"></td>";
  const std::string href = link(j.overview->path, pageDir);
  // The thumbnail and its link point to the same PNG, so a click opens it full size.
  return "<td class=\"plot\"><a href=\"" + href + "\"><img src=\"" + href + "\" alt=\"" +
         html(j.job) + "\"" + (lazy ? " loading=\"lazy\"" : "") + "></a></td>";
}

std::string jobCell(const JobSummary& j, const std::filesystem::path& pageDir) {
  // The job name links to its folder, and the full folder path is shown beneath it.
  return "<td><a href=\"" + link(j.folder, pageDir) + "\">" + html(j.job) +
         "</a><div class=\"folder\">" + html(j.folder.string()) + "</div>" +
         (j.title.empty() ? "" : "<div class=\"note\">" + html(j.title) + "</div>") + "</td>";
}

std::string scanCell(const JobSummary& j) {
  // The scan column sorts by the starting two-theta only.
  if (!j.range) return "<td class=\"number\" data-sort=\"\">&ndash;</td>";
  char sort[64];
  std::snprintf(sort, sizeof sort, "%.9g", j.range->from);
  return "<td class=\"number\" data-sort=\"" + std::string(sort) + "\">" + fixed(j.range->from, 3) +
         "&ndash;" + fixed(j.range->to, 3) + "&deg;<div class=\"folder\">" +
         std::to_string(j.range->steps) + " steps</div></td>";
}

std::string filesCell(const JobSummary& j, const std::filesystem::path& pageDir) {
  std::string cell = "<td>";
  if (j.overview)
    cell += "<a class=\"file-plot\" href=\"" + link(j.overview->path, pageDir) + "\">plot</a> ";
  if (!j.reflectionList.empty())
    cell += "<a class=\"file-reflections\" href=\"" + link(j.reflectionList, pageDir) +
            "\">reflections</a> ";
  if (!j.listing.empty())
    cell += "<a class=\"file-listing\" href=\"" + link(j.listing, pageDir) + "\">listing</a>";
  if (!j.groups.empty()) {
    // The group links sit inside a closed details element, so a job with many groups does not
    // stretch its row.
    cell += "<details><summary>" + std::to_string(j.groups.size()) + " group plots</summary>";
    for (const JobPicture& g : j.groups)
      cell += "<a class=\"file-group\" href=\"" + link(g.path, pageDir) + "\">" +
              std::to_string(g.group) + "</a> ";
    cell += "</details>";
  }
  return cell + "</td>";
}

std::string row(const JobSummary& j, size_t place, const std::filesystem::path& pageDir) {
  const bool q = j.quality.has_value();
  // Far down a long table the thumbnails load as the reader scrolls.
  const bool lazy = place > 50;
  // The cells must follow the order of headings(): place, plot, job, status, reflections, chi2,
  // rwp, explained, scan, radiation, files. The script finds a column by its heading's position.
  return "<tr data-job=\"" + html(j.job) + "\" data-folder=\"" + html(j.folder.string()) + "\">" +
         numberCell(static_cast<double>(place), 0, true) + plotCell(j, pageDir, lazy) +
         jobCell(j, pageDir) + statusCell(j) +
         numberCell(j.reflections, 0, j.reflections >= 0) +
         numberCell(q ? j.quality->reducedChiSquare : 0.0, 3, q) +
         numberCell(q ? j.quality->rwp : 0.0, 4, q) +
         numberCell(q ? j.quality->explained : 0.0, 3, q) + scanCell(j) + "<td>" +
         html(j.radiation) + "</td>" + filesCell(j, pageDir) + "</tr>\n";
}

std::string headings() {
  const struct {
    const char* key;
    const char* label;
    // An empty type leaves the heading without the sortable class, so the script attaches no click
    // handler to it.
    const char* type;  // "number", "text", or "" (not sortable)
    const char* title;
  } columns[] = {
      {"place", "#", "number", "the order the jobs were given in"},
      {"plot", "plot", "", "the overview plot"},
      {"job", "job", "text", "job name, folder and title"},
      {"status", "status", "number", "the last run: failed, outdated, not run, data dropped, ok"},
      {"reflections", "reflections", "number", "reflections in the final list"},
      {"chi2", "&chi;&sup2;/dof", "number",
       "reduced chi-square of observed minus calculated (1: a fit down to the noise)"},
      {"rwp", "Rwp", "number", "weighted profile residual"},
      {"explained", "explained", "number",
       "share of the signal above background the reflections account for"},
      {"scan", "scan", "number", "two-theta range and steps"},
      {"radiation", "radiation", "text", "radiation of the job"},
      {"files", "files", "", "the job's plot, reflection list, listing and group plots"},
  };
  std::string out = "<thead><tr>";
  // Keys, labels and titles are inserted unescaped. The labels carry their own entities, and the
  // titles contain no quotes.
  for (const auto& c : columns)
    out += std::string("<th data-key=\"") + c.key + "\"" +
           (*c.type ? std::string(" class=\"sortable\" data-type=\"") + c.type + "\"" : "") +
           " title=\"" + c.title + "\">" + c.label + "</th>";
  return out + "</tr></thead>\n";
}

std::string summaryLine(const std::vector<JobSummary>& jobs) {
  // A state whose text is not one of the five words below is counted only in the total.
  std::map<std::string, size_t> count;
  for (const JobSummary& j : jobs) ++count[runStateText(j.status)];
  std::string out = std::to_string(jobs.size()) + " job(s)";
  // operator[] adds a zero entry for a missing word, and the zero check skips it.
  for (const char* state : {"ok", "data dropped", "failed", "outdated", "not run"})
    if (count[state] > 0) out += ", " + std::to_string(count[state]) + " " + state;
  return out;
}

}  // namespace

std::string reportPage(const std::vector<JobSummary>& jobs, const std::filesystem::path& pageDir,
                       const std::string& heading) {
  // The ids summary, image-status, filter and jobs are the elements the two scripts look up.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      html(heading) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" +
      html(heading) + "</h1>\n<p id=\"summary\">" + html(summaryLine(jobs)) +
      "; <span id=\"image-status\"></span></p>\n"
      "<input id=\"filter\" type=\"search\" placeholder=\"show only rows holding ...\">\n"
      "<table id=\"jobs\">\n" +
      headings() + "<tbody>\n";
  // Rows are written in the given order with place i+1. The table script re-sorts them worst first
  // when the page opens.
  for (size_t i = 0; i < jobs.size(); ++i) page += row(jobs[i], i + 1, pageDir);
  // The scripts come after the table because they look up its elements as soon as they run.
  page += "</tbody>\n</table>\n<p class=\"folder\">made by dravtool " + std::string(kToolVersion) +
          " report; click a column's heading to sort by it</p>\n<script>" +
          kTableScript + "</script>\n<script>" + kPageScript + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace draveko::tool
