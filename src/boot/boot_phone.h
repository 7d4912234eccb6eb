#pragma once
// Turns a phone being switched on at the end of the cable into one running the service
// application at 115200 bit/s. Expects the port open at 28800 bit/s.
#include <functional>

#include "boot/payloads.h"
#include "link/serial_link.h"
#include "shared/phone_outcome.h"
#include "shared/station_observer.h"

namespace velkano {

// Returns on success only; every failure raises its failure code. enter, when given, hears
// of the boot stage (the boot ROM has answered) and of the service stage.
void BootPhone(SerialLink& link, StationObserver& observer, const BootPayloads& payloads,
               const std::function<void(PhoneStage)>& enter = {});

}  // namespace velkano
