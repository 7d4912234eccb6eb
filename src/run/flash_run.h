#pragma once
// One phone's turn on a station: open the port, boot the phone, read its data, find the
// pack image for its software version, erase the language region, write the image,
// close. The station (run/station.h) runs it once per phone.
#include "boot/payloads.h"
#include "catalog/catalog.h"
#include "link/serial_link.h"
#include "run/operator_inputs.h"
#include "run/phone_recorder.h"
#include "shared/language_region.h"
#include "shared/run_state.h"
#include "shared/station_observer.h"

namespace velkano {

inline constexpr std::uint32_t kRegionStart = kLanguageRegion.start;
inline constexpr std::uint32_t kRegionEnd = kLanguageRegion.End();

// The parts a phone's turn works with, all the station's.
struct PhoneJob {
  SerialLink& link;
  StationObserver& observer;
  OperatorInputs& inputs;
  const PackCatalog& catalog;
  RunState& state;
  const BootPayloads& payloads;
};

// Flashes the phone on the line (or finds it has no image of the operator's pack); a
// failure is raised as RunFailure, with the port left as it was.
void FlashOnePhone(const PhoneJob& run, PhoneRecorder& phone);

}  // namespace velkano
