#pragma once
// Several stations on one terminal: their lines scroll above one status line that shows
// every station's progress side by side ("ttyUSB0  42% 0C6A40 | ttyUSB1  upload ..."),
// redrawn in place. Each station's text display writes through it; one lock keeps lines
// whole and the status line last.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace velkano::cli {

class StationBoard {
 public:
  StationBoard(std::FILE* terminal, std::size_t stations) : terminal_(terminal), cells_(stations) {}

  // A whole line (its '\n' included) onto stream, above the status line.
  void Print(std::FILE* stream, const std::string& line);
  // Station index's part of the status line.
  void Show(std::size_t index, std::string cell);
  // Takes the status line away (every station has said how it ended above it).
  void End();

 private:
  void Draw();
  void Clear();

  std::FILE* terminal_;
  std::mutex mutex_;
  std::vector<std::string> cells_;
  bool shown_ = false;
};

}  // namespace velkano::cli
