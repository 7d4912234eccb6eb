#pragma once
// The port box: "COM1" to "COM4" first, always, so that indexes 0 to 3 keep their meaning;
// after them every other COM port present at start-up (USB adapters are often COM5 and
// above), in numeric order.
#include <windows.h>

#include <string>
#include <vector>

namespace velkano::ui {

// The box's entries, in order. present: the machine's COM ports in numeric order.
std::vector<std::string> PortBoxEntries(const std::vector<std::string>& present);

// Fills the box with those entries and selects "COM1".
void FillPortBox(HWND box, const std::vector<std::string>& present);

// The chosen port's name: "COM1" to "COM4" by index 0 to 3, the item's text after them.
std::string ChosenPortName(HWND box);

}  // namespace velkano::ui
