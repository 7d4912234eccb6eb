#include "cli/output/board_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velkano::cli {

namespace {

// A row never takes the terminal's last column: a character there leaves some terminals
// waiting to wrap, and the next cursor move would count one row too many.
int UsableColumns(ScreenSize screen) { return std::max(1, (screen.columns > 0 ? screen.columns : 80) - 1); }
// A row at least stays free for the lines that scroll above the board.
int UsableRows(ScreenSize screen) { return std::max(1, (screen.rows > 0 ? screen.rows : 24) - 1); }

std::string Fit(std::string text, int columns) {
  if (static_cast<int>(text.size()) > columns) text.resize(static_cast<std::size_t>(columns));
  return text;
}

std::string Bar(int percent, int width) {
  const int filled = std::clamp(percent, 0, 100) * width / 100;
  // Built by appending: GCC 12 sees a false overlap in "[" + std::string(...).
  std::string bar(1, '[');
  bar.append(static_cast<std::size_t>(filled), '#').append(static_cast<std::size_t>(width - filled), '.');
  return bar.append(1, ']');
}

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A row's parts, in the order shown, each with its rank: the details of a higher rank go
// first when the row does not fit.
struct Part {
  int rank;
  std::string text;
};

std::vector<Part> RowParts(const StationStatus& s, bool single) {
  std::vector<Part> parts;
  if (!s.port.empty()) parts.push_back({0, s.port});
  parts.push_back({s.percent ? 3 : 0, s.stage});
  if (s.percent) {
    parts.push_back({8, Bar(*s.percent, single ? 30 : 20)});
    parts.push_back({5, Bar(*s.percent, 10)});  // the shorter bar, when the longer is too long
    parts.push_back({0, Format("%3.0f%%", *s.percent)});
    if (!s.address.empty()) parts.push_back({4, s.address});
    if (s.kBPerSecond) parts.push_back({6, Format("%.1f kB/s", *s.kBPerSecond)});
    if (s.phoneSecondsLeft) parts.push_back({1, "phone " + std::to_string(*s.phoneSecondsLeft) + " s left"});
  }
  if (!single && s.phonesDone > 0) parts.push_back({7, std::to_string(s.phonesDone) + " done"});
  return parts;
}

// The fullest row that fits: the parts of rank up to some limit (of the two bars the
// longer one that fits), else the most needed parts cut to the width.
std::string Row(const StationStatus& s, bool single, int columns) {
  const std::vector<Part> parts = RowParts(s, single);
  const std::string lead = single ? "  " : "";
  for (int limit = 8; limit >= 0; --limit) {
    std::string row = lead;
    bool barShown = false;
    for (const Part& part : parts) {
      if (part.rank > limit) continue;
      const bool bar = part.text.starts_with("[");
      if (bar && barShown) continue;
      barShown |= bar;
      row += (row.size() > lead.size() ? "  " : "") + part.text;
    }
    if (static_cast<int>(row.size()) <= columns) return row;
  }
  return Fit(lead + (s.port.empty() ? "" : s.port + " ") + (s.percent ? Format("%.0f%%", *s.percent) : s.stage), columns);
}

// "ttyUSB0 41% 6s", "ttyUSB1 erase": a station in a few characters.
std::string Cell(const StationStatus& s) {
  std::string cell = s.port + " ";
  if (!s.percent) return cell + s.stage;
  cell += std::to_string(*s.percent) + "%";
  if (s.phoneSecondsLeft) cell.append(" ").append(std::to_string(*s.phoneSecondsLeft)).append("s");
  return cell;
}

}  // namespace

std::vector<std::string> BoardRows(std::span<const StationStatus> stations, ScreenSize screen) {
  const int columns = UsableColumns(screen);
  const int maxRows = UsableRows(screen);
  std::vector<const StationStatus*> shown;
  for (const StationStatus& s : stations)
    if (s.shown) shown.push_back(&s);
  std::vector<std::string> rows;
  const bool single = stations.size() == 1;
  if (static_cast<int>(shown.size()) <= maxRows) {
    for (const StationStatus* s : shown) rows.push_back(Row(*s, single, columns));
    return rows;
  }
  // Compact cells side by side; when even they need too many rows, the last row says how
  // many stations did not fit.
  std::vector<std::string> cells;
  for (const StationStatus* s : shown) cells.push_back(Fit(Cell(*s), columns));
  std::vector<std::size_t> rowStarts;  // the first cell of each row
  std::size_t width = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (rowStarts.empty() || width + 2 + cells[i].size() > static_cast<std::size_t>(columns)) {
      rowStarts.push_back(i);
      width = cells[i].size();
    } else {
      width += 2 + cells[i].size();
    }
  }
  const std::size_t keptRows = static_cast<int>(rowStarts.size()) <= maxRows ? rowStarts.size() : maxRows - 1;
  for (std::size_t r = 0; r < keptRows; ++r) {
    const std::size_t end = r + 1 < rowStarts.size() ? rowStarts[r + 1] : cells.size();
    std::string row;
    for (std::size_t i = rowStarts[r]; i < end; ++i) row += (row.empty() ? "" : "  ") + cells[i];
    rows.push_back(row);
  }
  if (keptRows == rowStarts.size()) return rows;
  std::string last;
  std::size_t i = rowStarts[keptRows];
  for (; i < cells.size(); ++i) {
    const std::string more = std::string(" +").append(std::to_string(cells.size() - i - 1)).append(" more");
    const std::string candidate = last + (last.empty() ? "" : "  ") + cells[i];
    if (candidate.size() + more.size() > static_cast<std::size_t>(columns)) break;
    last = candidate;
  }
  const std::string more = std::string("+").append(std::to_string(cells.size() - i)).append(" more");
  rows.push_back(Fit(last.empty() ? more : last + " " + more, columns));
  return rows;
}

std::string BoardName(const std::string& port) {
  std::string name = port.starts_with("/dev/") ? port.substr(5) : port;
  const auto slash = name.find_last_of("/\\");
  if (slash == std::string::npos || slash + 1 == name.size()) return name.empty() ? port : name;
  const std::string last = name.substr(slash + 1);
  // A bare number ("pts/3") is nothing without its folder.
  if (last.find_first_not_of("0123456789") == std::string::npos) {
    const auto before = name.find_last_of("/\\", slash - 1);
    return before == std::string::npos || slash == 0 ? name : name.substr(before + 1);
  }
  return last;
}

}  // namespace velkano::cli
