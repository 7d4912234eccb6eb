#include "cli/output/station_board.h"

namespace velkano::cli {

void StationBoard::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", terminal_);  // back to the line's start, erased
  std::fflush(terminal_);
  shown_ = false;
}

void StationBoard::Draw() {
  std::string line;
  for (const std::string& cell : cells_) {
    if (cell.empty()) continue;
    line += (line.empty() ? "" : " | ") + cell;
  }
  Clear();
  if (line.empty()) return;
  std::fputs(line.c_str(), terminal_);
  std::fflush(terminal_);
  shown_ = true;
}

void StationBoard::Print(std::FILE* stream, const std::string& line) {
  std::lock_guard lock(mutex_);
  Clear();
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
  Draw();
}

void StationBoard::Show(std::size_t index, std::string cell) {
  std::lock_guard lock(mutex_);
  if (index < cells_.size()) cells_[index] = std::move(cell);
  Draw();
}

void StationBoard::End() {
  std::lock_guard lock(mutex_);
  Clear();
}

}  // namespace velkano::cli
