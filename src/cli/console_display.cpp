/*
 * Shows a flashing run on the console, with every method holding mutex_ so that calls from several
 * threads do not interleave their output. In JSON mode, each call writes one JSON event line to
 * out_ and flushes it. Otherwise, plain text lines are written, and the progress bar is drawn only
 * in Terminal mode. progressShown_ is shared state: each text write first calls EndProgressLine so
 * the bar's line is closed, and SetText redraws the bar after an address change. Messages and
 * warnings are always repeated on err_, in every mode.
 */
#include "cli/console_display.h"

#include <algorithm>

#include "shared/failure.h"
#include "shared/json_writer.h"

namespace velkano::cli {

namespace {

// The field names used in JSON events. A value outside the switch falls back to "field".
const char* FieldName(Field field) {
  switch (field) {
    case Field::Status: return "status";
    case Field::PortState: return "port";
    case Field::Model: return "model";
    case Field::Version: return "version";
    case Field::Flash: return "flash";
    case Field::Address: return "address";
    case Field::Phones: return "phones";
    case Field::Elapsed: return "elapsed";
    case Field::Rate: return "rate";
    case Field::PackNumber: return "pack";
    case Field::PackLanguages: return "languages";
    case Field::PackVersions: return "versions";
    case Field::Button: return "button";
  }
  return "field";
}

// The phone's data shown in plain text, with their labels.
const char* DataLabel(Field field) {
  // Only these four fields are printed in text modes. A nullptr label means the field is dropped.
  switch (field) {
    case Field::Model: return "Model";
    case Field::Version: return "Software version";
    case Field::Flash: return "Flash id";
    case Field::Phones: return "Phones";
    default: return nullptr;
  }
}

}  // namespace

void ConsoleDisplay::SetText(Field field, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::Json) {
    std::fprintf(out_, "{\"event\":\"field\",\"field\":\"%s\",\"text\":%s}\n", FieldName(field),
                 JsonString(text).c_str());
    std::fflush(out_);
    return;
  }
  // The address is never printed on its own line. It is kept and drawn after the bar, and the bar
  // is redrawn at once only if it is already on screen.
  if (field == Field::Address) {
    address_ = std::string(text);
    if (mode_ == Mode::Terminal && progressShown_) DrawProgress();
    return;
  }
  const bool status = field == Field::Status;
  const char* label = DataLabel(field);
  // A status line is printed even when it is empty. A data field without a label, or with empty
  // text, prints nothing.
  if (!status && (label == nullptr || text.empty())) return;
  // The bar is drawn after a \r with no newline, so without this the text would continue the bar's
  // line.
  EndProgressLine();
  if (status) std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
  else std::fprintf(out_, "  %s: %.*s\n", label, static_cast<int>(text.size()), text.data());
  std::fflush(out_);
}

// Outside JSON mode, the range is only stored, and it takes effect at the next drawn position.
void ConsoleDisplay::SetProgressRange(int minimum, int maximum) {
  std::lock_guard lock(mutex_);
  minimum_ = minimum;
  maximum_ = maximum;
  if (mode_ == Mode::Json) {
    std::fprintf(out_, "{\"event\":\"range\",\"min\":%d,\"max\":%d}\n", minimum, maximum);
    std::fflush(out_);
  }
}

void ConsoleDisplay::SetProgressPos(int position) {
  std::lock_guard lock(mutex_);
  position_ = position;
  if (mode_ == Mode::Json) {
    std::fprintf(out_, "{\"event\":\"progress\",\"position\":%d}\n", position);
    std::fflush(out_);
  } else if (mode_ == Mode::Terminal && position > 0) {
    DrawProgress();
  }
}

void ConsoleDisplay::DrawProgress() {
  constexpr int kWidth = 40;
  // Clamping to at least 1 keeps the divisions below away from zero when maximum is not above
  // minimum.
  const int span = std::max(1, maximum_ - minimum_);
  // The last frame is position max - 1; count it as done.
  const int done = std::clamp(position_ + 1 - minimum_, 0, span);
  // Example: with minimum 0, maximum 200 and position 99, done is 100, so 20 of the 40 cells are
  // filled and the bar shows 50%. Position 199 gives done 200, a full bar and 100%.
  const int filled = done * kWidth / span;
  // The leading \r returns to the start of the line, so each frame is drawn over the last one on
  // the same line.
  std::fprintf(out_, "\r  [%s%s] %3d%%  %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done * 100 / span,
               address_.c_str());
  std::fflush(out_);
  progressShown_ = true;
}

void ConsoleDisplay::EndProgressLine() {
  if (!progressShown_) return;
  // progressShown_ is cleared here, so repeated calls add only one newline until the bar is drawn
  // again.
  std::fputc('\n', out_);
  progressShown_ = false;
}

void ConsoleDisplay::ShowFailure(const RunFailure& failure) {
  // The message is the text for the failure code, followed by ": detail" when the failure carries
  // a detail.
  std::string message = FailureMessage(failure.code());
  if (!failure.detail().empty()) message += ": " + failure.detail();
  ShowMessage(message, "Error", BoxKind::Error);
}

void ConsoleDisplay::ShowMessage(std::string_view text, std::string_view title, BoxKind kind) {
  std::lock_guard lock(mutex_);
  const std::string message(text);
  if (mode_ == Mode::Json) {
    std::fprintf(out_, "{\"event\":\"message\",\"title\":%s,\"kind\":\"%s\",\"text\":%s}\n",
                 JsonString(title).c_str(), kind == BoxKind::Error ? "error" : "plain",
                 JsonString(message).c_str());
    std::fflush(out_);
  } else {
    // In text modes, the bar's line is closed before the message goes to err_ below.
    EndProgressLine();
    std::fflush(out_);
  }
  // This line is written in every mode, JSON included.
  std::fprintf(err_, "%.*s: %s\n", static_cast<int>(title.size()), title.data(), message.c_str());
  std::fflush(err_);
}

void ConsoleDisplay::Beep() {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::Json) {
    std::fprintf(out_, "{\"event\":\"beep\"}\n");
    std::fflush(out_);
  } else if (mode_ == Mode::Terminal) {
    EndProgressLine();
    std::fputc('\a', out_);
    std::fflush(out_);
  }
}

void ConsoleDisplay::Finished(int code, unsigned phones) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::Json) {
    // The end event carries the exit code and the phone count. Text modes only close the bar's
    // line.
    std::fprintf(out_, "{\"event\":\"end\",\"code\":%d,\"phones\":%u}\n", code, phones);
    std::fflush(out_);
  } else {
    EndProgressLine();
    std::fflush(out_);
  }
}

void ConsoleDisplay::Warn(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (mode_ == Mode::Json) {
    std::fprintf(out_, "{\"event\":\"warning\",\"text\":%s}\n", JsonString(text).c_str());
    std::fflush(out_);
  } else {
    EndProgressLine();
    std::fflush(out_);
  }
  // As with ShowMessage, the warning reaches err_ in every mode, here with a "warning: " prefix.
  std::fprintf(err_, "warning: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(err_);
}

}  // namespace velkano::cli
