#include "shared/phone_outcome.h"

namespace velkano {

const char* ResultWord(PhoneResult result) {
  switch (result) {
    case PhoneResult::Flashed: return "flashed";
    case PhoneResult::NoPack: return "no-pack";
    case PhoneResult::Failed: return "failed";
  }
  return "";
}

const char* StageWord(PhoneStage stage) {
  switch (stage) {
    case PhoneStage::Ignition: return "ignition";
    case PhoneStage::Boot: return "boot";
    case PhoneStage::Service: return "service";
    case PhoneStage::Info: return "info";
    case PhoneStage::Erase: return "erase";
    case PhoneStage::Upload: return "upload";
    case PhoneStage::Closing: return "closing";
  }
  return "";
}

}  // namespace velkano
