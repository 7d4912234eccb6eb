#pragma once
// The serial port on Windows: a COM device with the comm API's own read time-outs.
#include <windows.h>

#include <string>

namespace velkano::win32 {

// The phone's line at the given speed: 8 data bits, even parity with checking, one stop
// bit, binary, DTR and RTS on, no handshake of any kind, no error character, no null
// stripping, no abort on error; the unused XON/XOFF fields at the usual values.
DCB PhoneLineDcb(DWORD baud);

// The device path for a port name: "\\.\COM3" (the prefix makes COM10 and above work).
std::string DevicePath(const std::string& name);

// The system's text for an error code, without the trailing line break.
std::string ErrorText(DWORD error);

}  // namespace velkano::win32
