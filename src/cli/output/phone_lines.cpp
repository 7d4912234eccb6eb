#include "cli/output/phone_lines.h"

#include <cstdio>

#include "cli/output/console_output.h"
#include "shared/hex_text.h"

namespace velkano::cli {

namespace {

// What a failure at this stage left in the phone's language region.
std::string RegionNote(const PhoneOutcome& o) {
  switch (o.stage) {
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
      break;
  }
  std::string where = "FAILED during " + std::string(StageWord(o.stage));
  if (o.lastAddress) where += " at " + HexText(*o.lastAddress, 6);
  return head + where + ": " + FailureText(o.code, o.detail) + RegionNote(o);
}

std::string SummaryLine(const PhoneTally& t) {
  return std::to_string(t.Total()) + (t.Total() == 1 ? " phone: " : " phones: ") + std::to_string(t.flashed) +
         " flashed, " + std::to_string(t.noPack) + " without an image, " + std::to_string(t.failed) + " failed";
}

}  // namespace velkano::cli
