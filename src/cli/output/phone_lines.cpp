/*
 * Builds the text mode's line for one phone's outcome and the run's summary line. PhoneLine
 * chooses its words by the result. A failure adds the stage, the last address reached, the failure
 * text and RegionNote, which tells what the failed stage left in the language region. SummaryLine
 * counts the tally and adds a rate from PhonesPerHour.
 */
#include "cli/output/phone_lines.h"

#include <cmath>
#include <cstdio>

#include "cli/output/console_output.h"
#include "shared/hex_text.h"

namespace velkano::cli {

namespace {

// What a failure at this stage left in the phone's language region, and that the phone
// is to be flashed again (a phone that never answered is no phone to flash again).
std::string RegionNote(const PhoneOutcome& o) {
  // Boot, Service and Info fail before any write; Closing adds its note only when an image hash
  // was recorded; any other stage adds nothing.
  switch (o.stage) {
    case PhoneStage::Boot:
    case PhoneStage::Service:
    case PhoneStage::Info: return "; nothing was written, flash it again";
    case PhoneStage::Erase: return "; its language region may be partly erased, flash it again";
    case PhoneStage::Upload: return "; its language region is partly written, flash it again";
    case PhoneStage::Closing:
      return o.imageSha256.empty() ? "" : "; its image was written but the phone was not closed, flash it again";
    default: return "";
  }
}

}  // namespace

std::string PhoneLine(const PhoneOutcome& o, const PackCatalog& catalog) {
  const std::string head = "phone " + std::to_string(o.phone) + ": ";
  // An unknown version prints as empty text, as does an unknown flash id below.
  const std::string version = o.version ? HexText(*o.version, 2) : "";
  switch (o.result) {
    case PhoneResult::Flashed: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", o.seconds);
      return head + "flashed pack " + std::to_string(o.pack) + " (" + o.model + ", software " + version +
             ", flash " + (o.flashId ? HexText(*o.flashId, 4) : "") + ") in " + seconds + " s";
    }
    case PhoneResult::NoPack:
      return head + "NOT flashed: no image of pack " + std::to_string(o.pack) + " for software version " + version +
             " (pack " + std::to_string(o.pack) + " has" + catalog.VersionsText(o.pack) + ")";
    case PhoneResult::Failed:
      // A failure leaves the switch and is described below.
      break;
  }
  std::string where = "FAILED during " + std::string(StageWord(o.stage));
  // The last address reached is printed as 6 hex digits and left out when unknown.
  if (o.lastAddress) where += " at " + HexText(*o.lastAddress, 6);
  return head + where + ": " + FailureText(o.code, o.detail) + RegionNote(o);
}

long PhonesPerHour(unsigned phones, double seconds) {
  // The check on seconds avoids dividing by zero; 3 phones in 31.2 s give 3 × 3600 / 31.2 =
  // 346.15, rounded to 346.
  return seconds > 0 ? std::lround(phones * 3600.0 / seconds) : 0;
}

std::string SummaryLine(const PhoneTally& t, double seconds) {
  char time[64];
  std::snprintf(time, sizeof time, " in %.1f s", seconds);
  // Exactly one phone takes the singular.
  std::string line = std::to_string(t.Total()) + (t.Total() == 1 ? " phone" : " phones") + time;
  // The rate is left out when it rounds to 0, as with no phones or no elapsed time.
  if (const long rate = PhonesPerHour(t.Total(), seconds); rate > 0) line += " (" + std::to_string(rate) + " phones/h)";
  line += ": " + std::to_string(t.flashed) + " flashed";
  // Counts of zero for no-image and failed phones are left out; the flashed count always shows.
  if (t.noPack > 0) line += ", " + std::to_string(t.noPack) + " without an image";
  if (t.failed > 0) line += ", " + std::to_string(t.failed) + " failed";
  return line;
}

}  // namespace velkano::cli
