#pragma once
// The text mode's line per phone and the run's summary.
#include <string>

#include "catalog/catalog.h"
#include "cli/output/phone_tally.h"
#include "shared/phone_outcome.h"

namespace velkano::cli {

// "phone 1: flashed pack 3 (VELKANO 6110, software 43, flash 00B5) in 9.3 s", or why not.
std::string PhoneLine(const PhoneOutcome& outcome, const PackCatalog& catalog);
// Phones an hour at this many phones in seconds, whole; 0 before any time has passed.
long PhonesPerHour(unsigned phones, double seconds);
// "3 phones in 31.2 s (346 phones/h): 1 flashed, 1 without an image, 1 failed"; a count
// of none is left out, except the flashed.
std::string SummaryLine(const PhoneTally& tally, double seconds);

}  // namespace velkano::cli
