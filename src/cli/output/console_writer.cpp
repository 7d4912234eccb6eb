#include "cli/output/console_writer.h"

#include <algorithm>
#include <utility>

namespace velkano::cli {

ConsoleWriter::ConsoleWriter(std::FILE* out, std::FILE* err, bool board, std::size_t stations, bool boardColour)
    : out_(out), err_(err), board_(board), boardColour_(boardColour), stations_(stations) {
  if (board_) {
    screen_ = ScreenSizeOf(out_).value_or(ScreenSize{80, 24});
  }
  thread_ = std::thread([this] { Run(); });
}

ConsoleWriter::~ConsoleWriter() {
  if (!Finish()) thread_.detach();  // left in its write; the program ends without it
}

void ConsoleWriter::Put(Text text) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) {  // after Finish: written here, in order
      std::fputs(text.text.c_str(), StreamOf(text.stream));
      std::fflush(StreamOf(text.stream));
      return;
    }
    if (text.update) {
      if (waitingUpdates_ >= kMaxWaitingUpdates) return;
      ++waitingUpdates_;
    } else if (waiting_.size() - waitingUpdates_ >= kMaxWaitingLines) {
      ++droppedLines_;
      return;
    }
    linesHanded_ += text.update ? 0 : 1;
    waiting_.push_back(std::move(text));
    ++handed_;
  }
  wake_.notify_one();
}

void ConsoleWriter::Write(Stream stream, std::string text) { Put({stream, std::move(text), false}); }

void ConsoleWriter::WriteUpdate(Stream stream, std::string text) { Put({stream, std::move(text), true}); }

void ConsoleWriter::Show(std::size_t index, const StationStatus& status) {
  if (!board_) return;
  {
    std::lock_guard lock(mutex_);
    const bool added = index >= stations_.size();
    if (added) stations_.resize(index + 1);  // a station started later (--every-adapter)
    if (!added && stations_[index] == status) return;  // nothing to redraw
    stations_[index] = status;
    // A change on a board already changed: the writer waits for its redraw anyway.
    if (std::exchange(boardChanged_, true)) return;
  }
  wake_.notify_one();
}

void ConsoleWriter::Flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = handed_;
  written_.wait(lock, [&] { return done_ >= target || stopped_; });
}

bool ConsoleWriter::Finish() {
  {
    std::unique_lock lock(mutex_);
    if (!finishing_) {
      finishing_ = true;
      lastProgress_ = std::chrono::steady_clock::now();
      wake_.notify_one();
    }
    // Woken at the writer's end; a tick to see a reader that took nothing.
    constexpr auto kTick = std::chrono::milliseconds(200);
    while (!stopped_ && !gaveUp_) {
      if (std::chrono::steady_clock::now() - lastProgress_ >= kReaderStallLimit) gaveUp_ = true;
      else written_.wait_for(lock, kTick);
    }
    if (gaveUp_) return false;
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

std::uint64_t ConsoleWriter::LinesNotWritten() {
  std::lock_guard lock(mutex_);
  return droppedLines_ + linesHanded_ - linesWritten_;
}

// The cursor waits at the start of the board's first row (Draw leaves it there), so taking
// the board away is erasing from there down, whatever the terminal did to the rows below
// since it was drawn: rewrapped them at a new width, or took them away when made lower
// (they are below the cursor, so they are the rows it drops rather than pushing them into
// its scrollback). Counting rows back up would miss on a terminal that does not rewrap.
std::string ConsoleWriter::Erase() const { return drawn_.empty() ? std::string() : "\r\033[J"; }

// The rows are drawn with the terminal's line wrap off: a row takes one row of the screen
// even on a terminal made narrower since its size was read (it is cut instead), so the
// cursor goes back up to the first row by their count.
std::string ConsoleWriter::Draw(std::vector<std::string> rows) {
  drawn_ = std::move(rows);
  std::string text = "\033[?7l";
  for (std::size_t i = 0; i < drawn_.size(); ++i) text += (i > 0 ? "\n" : "") + drawn_[i];
  if (drawn_.size() > 1) text += "\033[" + std::to_string(drawn_.size() - 1) + "A";
  return text + "\r\033[?7h";
}

void ConsoleWriter::WaitForWork(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point lastDraw,
                                std::chrono::steady_clock::time_point lastLook) {
  for (;;) {
    if (!waiting_.empty() || finishing_) return;
    if (!board_) {
      wake_.wait(lock);
      continue;
    }
    // A changed row waits out the redraw gap; else the next look at the size.
    const auto due = boardChanged_ ? lastDraw + kRedrawGap : lastLook + kSizeLookGap;
    if (std::chrono::steady_clock::now() >= due) return;
    wake_.wait_until(lock, due);
  }
}

void ConsoleWriter::Run() {
  // The first draw a gap after the start at the earliest: the first lines come with it.
  auto lastDraw = std::chrono::steady_clock::now();
  auto lastLook = lastDraw;
  for (;;) {
    std::deque<Text> texts;
    std::vector<StationStatus> stations;
    bool changed = false, finishing = false;
    {
      std::unique_lock lock(mutex_);
      WaitForWork(lock, lastDraw, lastLook);
      texts.swap(waiting_);
      waitingUpdates_ = 0;
      finishing = finishing_;
      changed = boardChanged_;
      if (board_) stations = stations_;
      boardChanged_ = false;
    }
    // The size is read at every wake, just before any draw (a resize signal could only set
    // a flag, which may come between its check and a draw): a board drawn for a size the
    // terminal no longer has would scroll rows of it out of reach.
    bool resized = false;
    if (board_) {
      lastLook = std::chrono::steady_clock::now();
      if (const auto size = ScreenSizeOf(out_); size && (size->columns != screen_.columns || size->rows != screen_.rows)) {
        screen_ = *size;  // the board is redrawn at the new size
        resized = true;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    // Woken with nothing else to do: a board that reads otherwise now (its seconds) is
    // redrawn, with the rows just built to see it.
    std::vector<std::string> rows;
    bool ticked = false;
    if (board_ && !changed && texts.empty() && !drawn_.empty()) {
      rows = BoardRows(stations, screen_, now, boardColour_);
      ticked = rows != drawn_;
    }
    const bool redraw =
        board_ && !finishing && (!texts.empty() || resized || ticked || (changed && now - lastDraw >= kRedrawGap));
    if (board_ && changed && !redraw) {
      std::lock_guard lock(mutex_);
      boardChanged_ = true;  // drawn at the next tick
    }
    if (board_ && (redraw || finishing) && !drawn_.empty()) {
      std::fputs(Erase().c_str(), out_);
      drawn_.clear();
    }
    for (const Text& text : texts) {
      std::FILE* stream = StreamOf(text.stream);
      if (stream != out_) std::fflush(out_);
      std::fputs(text.text.c_str(), stream);
      if (stream != out_) std::fflush(stream);
      {
        std::lock_guard lock(mutex_);
        lastProgress_ = std::chrono::steady_clock::now();
        linesWritten_ += text.update ? 0 : 1;
      }
    }
    if (redraw) {
      std::fputs(Draw(ticked ? std::move(rows) : BoardRows(stations, screen_, now, boardColour_)).c_str(), out_);
      lastDraw = now;
    }
    std::fflush(out_);
    {
      std::lock_guard lock(mutex_);
      lastProgress_ = std::chrono::steady_clock::now();
      done_ += texts.size();  // the board drawn after them too
      if (finishing && waiting_.empty()) {
        stopped_ = true;
        written_.notify_all();
        return;
      }
    }
    written_.notify_all();
  }
}

}  // namespace velkano::cli
