#include "cli/output/board_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/output/console_look.h"

namespace velkano::cli {

namespace {

// A row never takes the terminal's last column: a character there leaves some terminals
// waiting to wrap, and the next cursor move would count one row too many.
int UsableColumns(ScreenSize screen) { return std::max(1, (screen.columns > 0 ? screen.columns : 80) - 1); }
// A row at least stays free for the lines that scroll above the board.
int UsableRows(ScreenSize screen) { return std::max(1, (screen.rows > 0 ? screen.rows : 24) - 1); }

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

// A piece of a row in its tone: the tone's escape sequences take no column.
struct Piece {
  std::string text;
  Tone tone = Tone::Plain;
};
using Pieces = std::vector<Piece>;

std::size_t Width(const Pieces& pieces) {
  std::size_t width = 0;
  for (const Piece& piece : pieces) width += piece.text.size();
  return width;
}

// The pieces cut to columns.
Pieces Cut(Pieces pieces, int columns) {
  std::size_t left = static_cast<std::size_t>(std::max(0, columns));
  for (Piece& piece : pieces) {
    if (piece.text.size() > left) piece.text.resize(left);
    left -= piece.text.size();
  }
  return pieces;
}

std::string Render(const Pieces& pieces, bool colour) {
  std::string text;
  for (const Piece& piece : pieces) text += Toned(piece.text, piece.tone, colour);
  return text;
}

// "upload 12 s": the phone's stage and the whole seconds it has been in it.
std::string StageSeconds(const StationStatus& s, std::chrono::steady_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - s.stageSince).count();
  return std::string(StageWord(*s.stage)) + " " + std::to_string(std::max<long long>(0, seconds)) + " s";
}

// What the station does, in words, the first one the most needed.
Pieces StateWords(const StationStatus& s, std::chrono::steady_clock::time_point now) {
  switch (s.state) {
    case StationState::Starting: return {{"starting"}};
    case StationState::WaitingPort:
      return {{s.reason.empty() ? std::string("waiting for the port") : "waiting for the port (" + s.reason + ")"}};
    case StationState::WaitingPhone: return {{"waiting for the phone"}};
    case StationState::Flashing:
    case StationState::Finishing: {
      Pieces words;
      if (s.state == StationState::Finishing) words.push_back({"finishing"});
      if (s.stage) words.push_back({StageSeconds(s, now)});
      else if (s.state == StationState::Flashing) words.push_back({"done"});  // between two phones
      if (s.stalled) words.push_back({"stalled", Tone::Caution});
      return words;
    }
    case StationState::Ended: return {{s.reason.empty() ? std::string("ended") : "ended: " + s.reason}};
  }
  return {{"ended"}};
}

// A row's parts, in the order shown, each with its rank: the details of a higher rank go
// first when the row does not fit.
struct Part {
  int rank;
  Piece piece;
};

std::vector<Part> RowParts(const StationStatus& s, bool single, std::chrono::steady_clock::time_point now) {
  std::vector<Part> parts;
  if (!s.port.empty()) parts.push_back({0, {s.port}});
  // Beside a progress bar the stage and its seconds may go; "stalled" never does.
  for (Piece& word : StateWords(s, now))
    parts.push_back({s.percent && word.tone == Tone::Plain ? 3 : 0, std::move(word)});
  if (s.percent) {
    parts.push_back({8, {Bar(*s.percent, single ? 30 : 20)}});
    parts.push_back({5, {Bar(*s.percent, 10)}});  // the shorter bar, when the longer is too long
    parts.push_back({0, {Format("%3.0f%%", *s.percent)}});
    if (!s.address.empty()) parts.push_back({4, {s.address}});
    if (s.kBPerSecond) parts.push_back({6, {Format("%.1f kB/s", *s.kBPerSecond)}});
    if (s.phoneSecondsLeft) parts.push_back({1, {"phone " + std::to_string(*s.phoneSecondsLeft) + " s left"}});
  }
  if (!single && s.phonesDone > 0) parts.push_back({7, {std::to_string(s.phonesDone) + " done"}});
  return parts;
}

// The fullest row that fits: the parts of rank up to some limit (of the two bars the
// longer one that fits), else the most needed parts cut to the width.
std::string Row(const StationStatus& s, bool single, int columns, std::chrono::steady_clock::time_point now,
                bool colour) {
  const std::vector<Part> parts = RowParts(s, single, now);
  const std::string lead = single ? "  " : "";
  for (int limit = 8; limit >= 0; --limit) {
    Pieces row{{lead}};
    bool barShown = false;
    for (const Part& part : parts) {
      if (part.rank > limit) continue;
      const bool bar = part.piece.text.starts_with("[");
      if (bar && barShown) continue;
      barShown |= bar;
      if (Width(row) > lead.size()) row.push_back({"  "});
      row.push_back(part.piece);
    }
    if (static_cast<int>(Width(row)) <= columns) return Render(row, colour);
  }
  Pieces most{{lead + (s.port.empty() ? "" : s.port + " ")}};
  const Pieces words = StateWords(s, now);
  if (s.stalled) most.push_back({"stalled ", Tone::Caution});
  most.push_back({s.percent ? Format("%.0f%%", *s.percent) : words.front().text});
  return Render(Cut(most, columns), colour);
}

// "ttyUSB0 41% 6s", "ttyUSB1 erase 3 s": a station in a few characters.
Pieces Cell(const StationStatus& s, std::chrono::steady_clock::time_point now) {
  Pieces cell{{s.port}};
  if (!s.percent) {
    for (Piece& word : StateWords(s, now)) cell.push_back({" "}), cell.push_back(std::move(word));
    return cell;
  }
  // Built by appending, as Bar is.
  std::string text(1, ' ');
  text.append(std::to_string(*s.percent)).append(1, '%');
  if (s.phoneSecondsLeft) text.append(" ").append(std::to_string(*s.phoneSecondsLeft)).append("s");
  cell.push_back({text});
  if (s.stalled) cell.push_back({" "}), cell.push_back({"stalled", Tone::Caution});
  return cell;
}

}  // namespace

std::vector<std::string> BoardRows(std::span<const StationStatus> stations, ScreenSize screen,
                                   std::chrono::steady_clock::time_point now, bool colour) {
  const int columns = UsableColumns(screen);
  const int maxRows = UsableRows(screen);
  std::vector<const StationStatus*> shown;
  for (const StationStatus& s : stations)
    if (s.shown) shown.push_back(&s);
  std::vector<std::string> rows;
  const bool single = stations.size() == 1;
  if (static_cast<int>(shown.size()) <= maxRows) {
    for (const StationStatus* s : shown) rows.push_back(Row(*s, single, columns, now, colour));
    return rows;
  }
  // Compact cells side by side; when even they need too many rows, the last row says how
  // many stations did not fit.
  std::vector<Pieces> cells;
  for (const StationStatus* s : shown) cells.push_back(Cut(Cell(*s, now), columns));
  std::vector<std::size_t> rowStarts;  // the first cell of each row
  std::size_t width = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (rowStarts.empty() || width + 2 + Width(cells[i]) > static_cast<std::size_t>(columns)) {
      rowStarts.push_back(i);
      width = Width(cells[i]);
    } else {
      width += 2 + Width(cells[i]);
    }
  }
  // Cells side by side, two spaces between.
  const auto join = [](Pieces& row, const Pieces& cell) {
    if (!row.empty()) row.push_back({"  "});
    row.insert(row.end(), cell.begin(), cell.end());
  };
  const std::size_t keptRows = static_cast<int>(rowStarts.size()) <= maxRows ? rowStarts.size() : maxRows - 1;
  for (std::size_t r = 0; r < keptRows; ++r) {
    const std::size_t end = r + 1 < rowStarts.size() ? rowStarts[r + 1] : cells.size();
    Pieces row;
    for (std::size_t i = rowStarts[r]; i < end; ++i) join(row, cells[i]);
    rows.push_back(Render(row, colour));
  }
  if (keptRows == rowStarts.size()) return rows;
  Pieces last;
  std::size_t i = rowStarts[keptRows];
  for (; i < cells.size(); ++i) {
    const std::string more = std::string(" +").append(std::to_string(cells.size() - i - 1)).append(" more");
    Pieces candidate = last;
    join(candidate, cells[i]);
    if (Width(candidate) + more.size() > static_cast<std::size_t>(columns)) break;
    last = std::move(candidate);
  }
  const std::string more = std::string("+").append(std::to_string(cells.size() - i)).append(" more");
  last.push_back({last.empty() ? more : " " + more});
  rows.push_back(Render(Cut(last, columns), colour));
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
