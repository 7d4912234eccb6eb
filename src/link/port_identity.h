#pragma once
// Names --port takes for an adapter rather than for a device node: "usb:SERIAL" (the USB
// serial adapter with that serial number) and "usb-port:PATH" (whatever adapter sits in
// that USB socket, "1-1.4" as the kernel names the port path). The port back end
// resolves such a name at each open, so that an adapter keeps its station whatever tty
// name the system gives it after a replug.
#include <string>
#include <string_view>

namespace velkano {

enum class PortIdentityKind { None, UsbSerial, UsbSocket };

struct PortIdentity {
  PortIdentityKind kind = PortIdentityKind::None;
  std::string value;  // the serial number or the socket's path; empty for None
};

inline constexpr std::string_view kUsbSerialPrefix = "usb:";
inline constexpr std::string_view kUsbSocketPrefix = "usb-port:";

// The identity a port name gives; kind None for a device name or path (and for a prefix
// with nothing after it, which no adapter matches as a device either).
PortIdentity ParsePortIdentity(std::string_view name);
inline bool IsPortIdentity(std::string_view name) { return ParsePortIdentity(name).kind != PortIdentityKind::None; }

}  // namespace velkano
