#pragma once
// Turns a phone being switched on at the end of the cable into one running the service
// application at 115200 bit/s. Expects the port open at 28800 bit/s.
#include "boot/payloads.h"
#include "link/serial_link.h"
#include "shared/display.h"

namespace velkano {

// Returns on success only; every failure raises its failure code.
void BootPhone(SerialLink& link, Display& display, const BootPayloads& payloads);

}  // namespace velkano
