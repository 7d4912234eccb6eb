#include "support/recording_display.h"

namespace velkano::test {

void RecordingDisplay::SetText(Field field, std::string_view text) {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::Text, field, std::string(text), {}, 0, 0});
  current_[field] = std::string(text);
}

void RecordingDisplay::SetProgressRange(int minimum, int maximum) {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::Range, {}, {}, {}, minimum, maximum});
  rangeMax_ = maximum;
}

void RecordingDisplay::SetProgressPos(int position) {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::Pos, {}, {}, {}, position, 0});
  pos_ = position;
}

void RecordingDisplay::RedrawButton() {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::Redraw, {}, {}, {}, 0, 0});
}

void RecordingDisplay::ShowMessage(std::string_view text, std::string_view title, BoxKind kind) {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::Message, {}, std::string(text), std::string(title), kind == BoxKind::Error ? 1 : 0, 0});
}

void RecordingDisplay::Beep() {
  std::lock_guard lock(mutex_);
  events_.push_back({Event::Beep, {}, {}, {}, 0, 0});
}

std::vector<RecordingDisplay::Event> RecordingDisplay::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::optional<RecordingDisplay::Event> RecordingDisplay::FirstMessage() const {
  std::lock_guard lock(mutex_);
  for (const Event& e : events_)
    if (e.kind == Event::Message) return e;
  return std::nullopt;
}

std::vector<std::string> RecordingDisplay::Texts(Field field) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_)
    if (e.kind == Event::Text && e.field == field) out.push_back(e.text);
  return out;
}

std::string RecordingDisplay::Current(Field field) const {
  std::lock_guard lock(mutex_);
  auto it = current_.find(field);
  return it == current_.end() ? std::string() : it->second;
}

std::vector<int> RecordingDisplay::Positions() const {
  std::lock_guard lock(mutex_);
  std::vector<int> out;
  for (const auto& e : events_)
    if (e.kind == Event::Pos) out.push_back(e.a);
  return out;
}

int RecordingDisplay::RangeMax() const {
  std::lock_guard lock(mutex_);
  return rangeMax_;
}

int RecordingDisplay::CurrentPos() const {
  std::lock_guard lock(mutex_);
  return pos_;
}

std::vector<std::string> RecordingDisplay::Messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_)
    if (e.kind == Event::Message) out.push_back(e.text);
  return out;
}

void RecordingDisplay::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  current_.clear();
  rangeMax_ = pos_ = 0;
}

}  // namespace velkano::test
