#pragma once
// The one writer of velkano-cli's console while phones are flashed. The stations hand it
// whole lines and their board status and go on at once: its own thread writes them, so a
// reader that stalls (a full pipe, a terminal paused with Ctrl-S) never holds a phone.
// Lines wait for the reader (they are few, a dozen a phone) up to kMaxWaitingLines, what
// no reader falls behind by unless it has stopped for good; what may go when the reader
// lags are the updates (a JSON progress event, a board redraw). Records never wait on it.
// On a terminal the lines scroll above a live board (board_layout.h), redrawn in place
// when a row changes, at most about 10 times a second, and again when the terminal is
// resized. With nothing to write and no row changed, the thread sleeps: it wakes once a
// second only to look at the terminal's size (a Windows console tells no resize) and to
// redraw a board whose rows read otherwise a second later (a stage's seconds ticking).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/output/board_layout.h"

namespace velkano::cli {

class ConsoleWriter {
 public:
  enum class Stream { Out, Err };
  static constexpr std::chrono::milliseconds kRedrawGap{100};
  // How often an idle board looks at the terminal's size.
  static constexpr std::chrono::milliseconds kSizeLookGap{1000};
  // Updates kept waiting for a lagging reader at most; newer ones are dropped.
  static constexpr std::size_t kMaxWaitingUpdates = 256;
  // Lines kept waiting for a reader that takes nothing at most; newer ones are dropped
  // and counted (LinesNotWritten).
  static constexpr std::size_t kMaxWaitingLines = 10000;
  // How long Finish waits for a reader that takes nothing at all before it gives up.
  static constexpr std::chrono::seconds kReaderStallLimit{10};

  // board: out is a terminal that takes escape sequences, and gets the stations' board;
  // boardColour: its warnings in colour.
  ConsoleWriter(std::FILE* out, std::FILE* err, bool board, std::size_t stations, bool boardColour = false);
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // A whole text (its line ends included) onto stream, above the board; dropped only
  // behind kMaxWaitingLines others.
  void Write(Stream stream, std::string text);
  // An update that is dropped rather than waiting behind kMaxWaitingUpdates others.
  void WriteUpdate(Stream stream, std::string text);
  // Station index's row of the board (none without a board); a new index adds a row.
  void Show(std::size_t index, const StationStatus& status);
  bool HasBoard() const { return board_; }
  // Returns once everything handed over so far is written.
  void Flush();
  // Writes what waits, takes the board away and ends the thread (the destructor too):
  // true. False once the reader has taken nothing for kReaderStallLimit: the thread is left
  // in its write, and the program must end without flushing its standard streams
  // (std::_Exit), the writer never destroyed.
  bool Finish();
  // The lines dropped, and those still waiting after a Finish that gave up.
  std::uint64_t LinesNotWritten();

 private:
  struct Text {
    Stream stream;
    std::string text;
    bool update;
  };
  void Run();
  // Waits (lock held on mutex_) until there is something to write, the board is due to
  // be redrawn, or its size is due to be looked at.
  void WaitForWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point lastDraw,
                   std::chrono::steady_clock::time_point lastLook);
  void Put(Text text);
  std::FILE* StreamOf(Stream stream) const { return stream == Stream::Out ? out_ : err_; }
  // The escape sequence that takes the drawn board away.
  std::string Erase() const;
  // The board's rows, the cursor left at the start of the first.
  std::string Draw(std::vector<std::string> rows);

  std::FILE* const out_;
  std::FILE* const err_;
  const bool board_;
  const bool boardColour_;
  std::mutex mutex_;
  std::condition_variable wake_, written_;
  std::deque<Text> waiting_;
  std::size_t waitingUpdates_ = 0;
  std::uint64_t droppedLines_ = 0, linesHanded_ = 0, linesWritten_ = 0;
  // The last time the thread was not held in a write: a reader that takes nothing stops it.
  std::chrono::steady_clock::time_point lastProgress_ = std::chrono::steady_clock::now();
  bool gaveUp_ = false;
  std::vector<StationStatus> stations_;
  bool boardChanged_ = false;
  bool finishing_ = false;
  bool stopped_ = false;  // the thread has ended: later texts are written by their caller
  std::uint64_t handed_ = 0, done_ = 0;  // texts handed over, and written
  // The writer thread's own: the board as drawn and the terminal's size.
  std::vector<std::string> drawn_;
  ScreenSize screen_;
  std::thread thread_;
};

}  // namespace velkano::cli
