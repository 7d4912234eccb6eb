#include "ui/port_box.h"

#include <algorithm>
#include <iterator>

namespace velkano::ui {

namespace {
constexpr const char* kFixedPorts[] = {"COM1", "COM2", "COM3", "COM4"};
constexpr LRESULT kFixedCount = static_cast<LRESULT>(std::size(kFixedPorts));

// Inserted at the end: the box is sorted by its template, which would put "COM12" before
// "COM2"; an insertion is never sorted.
void Append(HWND box, const char* name) {
  SendMessageA(box, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
}
}  // namespace

std::vector<std::string> PortBoxEntries(const std::vector<std::string>& present) {
  std::vector<std::string> entries(std::begin(kFixedPorts), std::end(kFixedPorts));
  for (const std::string& name : present) {
    const bool fixed = std::any_of(std::begin(kFixedPorts), std::end(kFixedPorts),
                                   [&](const char* fixedName) { return name == fixedName; });
    if (!fixed) entries.push_back(name);
  }
  return entries;
}

void FillPortBox(HWND box, const std::vector<std::string>& present) {
  for (const std::string& name : PortBoxEntries(present)) Append(box, name.c_str());
  SendMessageA(box, CB_SETCURSEL, 0, 0);
}

std::string ChosenPortName(HWND box) {
  const LRESULT index = SendMessageA(box, CB_GETCURSEL, 0, 0);
  std::string name = "COM1";
  if (index >= 0 && index < kFixedCount) {
    name[3] = static_cast<char>('1' + index);
  } else if (index >= kFixedCount) {
    const LRESULT length = SendMessageA(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length > 0) {
      std::string text(static_cast<std::size_t>(length) + 1, '\0');
      const LRESULT copied = SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                          reinterpret_cast<LPARAM>(text.data()));
      if (copied > 0 && copied <= length) name = text.substr(0, static_cast<std::size_t>(copied));
    }
  }
  return name;
}

}  // namespace velkano::ui
