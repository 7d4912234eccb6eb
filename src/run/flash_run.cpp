#include "run/flash_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "boot/boot_phone.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/port_identity.h"
#include "shared/failure.h"
#include "shared/hex_text.h"

namespace velkano {

namespace {

// The phone's model, version and flash id, shown as they are read and kept for its record.
std::uint8_t ReadPhoneData(const PhoneJob& run, PhoneOutcome& record) {
  SerialLink& link = run.link;
  run.observer.StepBegins(PhoneStep::ReadingInfo);
  Exchange(link, kInfoRequestFrame, kInfoReplyCode, "the information reply");
  link.SendAck();
  const std::uint8_t version = ReplyData(link, kVersionOffset);
  std::string model;
  for (std::size_t i = 0; i < kModelLength; ++i) {
    const char c = static_cast<char>(ReplyData(link, kModelOffset + i));
    if (c == '\0') break;
    model += c;
  }
  run.observer.PhoneIdentified({model, version});
  record.model = model;
  record.version = version;

  Exchange(link, kFlashQueryFrame, kFlashReplyCode, "the flash id reply");
  link.SendAck();
  const auto flashId = static_cast<std::uint16_t>(ReplyData(link, kFlashIdHighOffset) * 256u +
                                                    ReplyData(link, kFlashIdLowOffset));
  run.observer.FlashIdRead(flashId);
  record.flashId = flashId;

  Exchange(link, kCommand21Frame, kCommand21ReplyCode, "the reply to command 21");
  link.SendAck();
  return version;
}

void EraseRegion(const PhoneJob& run) {
  SerialLink& link = run.link;
  SendAcked(link, kPrepareD0Frame);
  SendAcked(link, kPrepareD2Frame);
  Exchange(link, kRegionFrame, kRegionReplyCode, "the region reply");
  link.SendAck();

  run.observer.StepBegins(PhoneStep::Erasing);
  SendAcked(link, BuildEraseFrame(link));
  {
    const AttemptBudgetScope eraseWait(link, kEraseAttemptBudget);
    ExpectReply(link, "the erase reply", kEraseReplyCode);
  }
  link.SendAck();
}

void WriteImage(const PhoneJob& run, std::span<const std::uint8_t> image, PhoneOutcome& record) {
  SerialLink& link = run.link;
  SendAcked(link, kStartWriteFrame);
  run.observer.StepBegins(PhoneStep::Uploading);
  UploadProgress progress{PhoneStage::Upload, 0, static_cast<int>(kLanguageRegion.Frames()), kLanguageRegion.size, {},
                          false};
  run.observer.Progress(progress);
  const std::size_t frameSize = kLanguageRegion.frameSize;
  static_assert(kLanguageRegion.frameSize <= kMaxWriteData, "a pack frame must fit the frame buffer");
  // Between an acknowledgement and the next frame the station only writes: the frame after
  // is built while this one is on the wire, and a frame's progress is told once the next
  // one is on its way (or its write has failed, before the failure is).
  std::array<std::array<std::uint8_t, kMaxBuiltFrame>, 2> frames{};
  std::array<std::size_t, 2> lengths{};
  const auto build = [&](std::uint32_t address, std::size_t slot) {
    const std::size_t offset = address - kRegionStart;
    if (address >= kRegionEnd || offset >= image.size()) return false;
    lengths[slot] = BuildFrame(image.subspan(offset, std::min(frameSize, image.size() - offset)), address, frames[slot]);
    return true;
  };
  std::optional<UploadProgress> untold;
  const auto tell = [&] {
    if (untold) run.observer.Progress(*std::exchange(untold, std::nullopt));
  };
  std::size_t slot = 0;
  bool built = build(kRegionStart, slot);
  for (std::uint32_t address = kRegionStart; built; address += kLanguageRegion.frameSize) {
    try {
      link.WriteBytes(std::span(frames[slot]).first(lengths[slot]));
    } catch (...) {
      tell();
      throw;
    }
    tell();
    slot ^= 1;
    built = build(address + kLanguageRegion.frameSize, slot);
    ExpectAck(link, "the frame at " + HexText(address, 6));
    link.WatchStage(PhoneStage::Upload);  // each frame watched on its own
    record.lastAddress = address;
    progress.done = static_cast<int>((address - kRegionStart) / frameSize) + 1;
    progress.address = address;
    untold = progress;
  }
  tell();
  progress.address = kRegionEnd;
  progress.ended = true;
  run.observer.Progress(progress);
}

void SendClosingCommand(const PhoneJob& run) {
  run.observer.StepBegins(PhoneStep::Closing);
  ExchangeAnyCode(run.link, kCommand04Frame, "the reply to the closing command");
  run.link.SendAck();
}

}  // namespace

void FlashOnePhone(const PhoneJob& run, PhoneRecorder& phone) {
  SerialLink& link = run.link;
  PhoneOutcome& record = phone.Outcome();
  record.catalogSha256 = run.catalog.Sha256();
  record.catalogKey = run.catalog.SigningKeyId();
  link.ReadTotalMs = kBootReadTotalMs;
  link.AttemptBudget = kAttemptBudget;
  run.observer.StepBegins(PhoneStep::OpeningPort);
  link.OpenPort(record.port, kBootBaud);
  // A station keyed by an identity: the phone's port is the device it led to this time.
  if (IsPortIdentity(record.port)) {
    record.portId = record.port;
    record.port = link.Device();
  }

  BootPhone(link, run.observer, run.payloads, [&phone, &run](PhoneStage stage) {
    if (stage == PhoneStage::Boot) run.state.PhoneUnderWay.store(true);  // a finish request lets it end
    phone.Enter(stage);
  });
  Exchange(link, kCommand04Frame, kStartReplyCode, "the reply to the start command");
  link.SendAck();

  phone.Enter(PhoneStage::Info);
  const std::uint8_t version = ReadPhoneData(run, record);
  record.pack = run.inputs.PackNumber();
  const auto entry = run.catalog.FindPackEntry(version, static_cast<std::uint8_t>(record.pack));
  if (entry) {
    const auto image = run.catalog.Image(*entry);
    record.imageSha256 = run.catalog.ImageSha256(*entry);
    if (run.catalog.IsDemo(*entry)) {
      StationWarning demo{StationWarning::Kind::DemoImage};
      demo.pack = record.pack;
      demo.version = version;
      run.observer.Warning(demo);
    }
    phone.Enter(PhoneStage::Erase);
    EraseRegion(run);
    phone.Enter(PhoneStage::Upload);
    WriteImage(run, image, record);
    phone.Enter(PhoneStage::Closing);
    SendClosingCommand(run);
  } else {
    phone.Enter(PhoneStage::Closing);
    SendClosingCommand(run);
  }
  const PhoneResult result = entry ? PhoneResult::Flashed : PhoneResult::NoPack;
  run.observer.PhoneDone(result);

  link.ClosePort();
  run.state.RunPhones.fetch_add(1);
  run.state.TotalPhones.fetch_add(1);
  phone.Finish(result);  // the station reports it
}

}  // namespace velkano
