/*
 * Lists the machine's serial ports, as DescribeSerialPorts reports them, on stdout in one of two
 * forms. With json, the output is a single JSON array with one object per port. Without it, each
 * port gets a text block: a line of its details, then indented lines with the other names --port
 * accepts. Both forms return 0, including when no port is found.
 */
#include "cli/commands/ports_command.h"

#include <cstdio>
#include <string>

#include "cli/terminal/printable.h"
#include "platform/serial_port_details.h"
#include "shared/json_writer.h"

namespace velkano::cli {

namespace {

// Builds the object by hand in a fixed key order. name is always a string, an empty detail is
// written as null, and by_id is always an array, which may be empty.
std::string JsonObject(const SerialPortDetails& p) {
  std::string links;
  for (const auto& link : p.byId) {
    if (!links.empty()) links += ',';
    AppendJsonString(links, link);
  }
  // Each field begins with its own comma because name is always written first.
  auto field = [](const char* key, const std::string& value) {
    std::string text = ",\"";
    text += key;
    text += "\":";
    text += value.empty() ? std::string("null") : JsonString(value);
    return text;
  };
  return "{\"name\":" + JsonString(p.name) + field("driver", p.driver) + field("usb_id", p.usbId) +
         field("serial", p.serial) + field("product", p.product) + ",\"by_id\":[" + links + "]" +
         field("friendly_name", p.friendlyName) + field("com", p.com) + field("usb_port", p.usbPort) + "}";
}

// "/dev/ttyUSB0  driver ftdi_sio  usb 0403:6001  serial A1B2  "FT232R USB UART"" (or
// "/dev/ttyS0  (COM1)  driver serial8250"), then indented below it the names --port also
// takes for a USB adapter ("usb:A1B2", "usb-port:1-1.4") and its /dev/serial/by-id names.
std::string TextLines(const SerialPortDetails& p) {
  std::string line = Printable(p.name);
  auto add = [&line](const char* label, const std::string& value) {
    if (!value.empty()) line += std::string("  ") + label + Printable(value);
  };
  add("", p.friendlyName);
  // A COM name that equals the port's own name would only repeat it, so it is shown only when the
  // two differ.
  if (!p.com.empty() && p.com != p.name) line += "  (" + p.com + ")";
  add("driver ", p.driver);
  add("usb ", p.usbId);
  add("serial ", p.serial);
  if (!p.product.empty()) line += "  \"" + Printable(p.product) + "\"";
  std::string identities;
  if (!p.serial.empty()) identities += "usb:" + Printable(p.serial);
  // The two-space separator is added only when a usb: identity is already there, so a lone
  // usb-port: name has no leading space.
  if (!p.usbPort.empty()) identities += (identities.empty() ? "" : "  ") + ("usb-port:" + Printable(p.usbPort));
  if (!identities.empty()) line += "\n    " + identities;
  for (const auto& link : p.byId) line += "\n    " + Printable(link);
  return line;
}

}  // namespace

int ListPorts(bool json) {
  const auto ports = DescribeSerialPorts();
  if (json) {
    std::string all;
    // Every object after the first starts on a new line indented by one space. With no ports, the
    // output is just "[]".
    for (const auto& p : ports) all += (all.empty() ? "" : ",\n ") + JsonObject(p);
    std::printf("[%s]\n", all.c_str());
    return 0;
  }
  for (const auto& p : ports) std::printf("%s\n", TextLines(p).c_str());
  return 0;
}

}  // namespace velkano::cli
