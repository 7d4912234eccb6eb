#include "run/flash_run.h"

#include <algorithm>
#include <string>

#include "boot/boot_phone.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "shared/failure.h"
#include "shared/hex_text.h"

namespace velkano {

namespace {

// The phone's model, version and flash id, shown as they are read and kept for its record.
std::uint8_t ReadPhoneData(const PhoneJob& run, PhoneOutcome& record) {
  SerialLink& link = run.link;
  run.display.SetText(Field::Status, "Reading info ...");
  Exchange(link, kInfoRequestFrame, kInfoReplyCode, "the information reply");
  link.SendAck();
  const std::uint8_t version = ReplyData(link, kVersionOffset);
  std::string model;
  for (std::size_t i = 0; i < kModelLength; ++i) {
    const char c = static_cast<char>(ReplyData(link, kModelOffset + i));
    if (c == '\0') break;
    model += c;
  }
  run.display.SetText(Field::Model, model);
  run.display.SetText(Field::Version, HexText(version, 2));
  record.model = model;
  record.version = version;

  Exchange(link, kFlashQueryFrame, kFlashReplyCode, "the flash id reply");
  link.SendAck();
  const auto flashId = static_cast<std::uint16_t>(ReplyData(link, kFlashIdHighOffset) * 256u +
                                                    ReplyData(link, kFlashIdLowOffset));
  run.display.SetText(Field::Flash, HexText(flashId, 4));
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

  run.display.SetText(Field::Status, "Erasing flash ...");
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
  run.display.SetText(Field::Status, "Uploading language pack ...");
  run.display.SetProgressRange(0, static_cast<int>(kLanguageRegion.Frames()));
  run.display.SetProgressPos(0);
  std::array<std::uint8_t, kMaxBuiltFrame> frame{};
  const std::size_t frameSize = kLanguageRegion.frameSize;
  static_assert(kLanguageRegion.frameSize <= kMaxWriteData, "a pack frame must fit the frame buffer");
  for (std::uint32_t address = kRegionStart; address < kRegionEnd; address += kLanguageRegion.frameSize) {
    const std::size_t offset = address - kRegionStart;
    if (offset >= image.size()) break;
    const auto piece = image.subspan(offset, std::min(frameSize, image.size() - offset));
    const std::size_t length = BuildFrame(piece, address, frame);
    link.WriteBytes(std::span(frame).first(length));
    ExpectAck(link, "the frame at " + HexText(address, 6));
    record.lastAddress = address;
    run.display.SetText(Field::Address, HexText(address, 6));
    run.display.SetProgressPos(static_cast<int>(offset / frameSize));
  }
  run.display.SetText(Field::Address, HexText(kRegionEnd, 6));
  run.display.SetProgressPos(0);
}

void SendClosingCommand(const PhoneJob& run) {
  run.display.SetText(Field::Status, "Exiting ...");
  ExchangeAnyCode(run.link, kCommand04Frame, "the reply to the closing command");
  run.link.SendAck();
}

}  // namespace

void FlashOnePhone(const PhoneJob& run, PhoneRecorder& phone) {
  SerialLink& link = run.link;
  PhoneOutcome& record = phone.Outcome();
  record.catalogSha256 = run.catalog.Sha256();
  record.catalogKey = run.catalog.SigningKeyId();
  ResetDisplay(run.display);
  link.ReadTotalMs = kBootReadTotalMs;
  link.AttemptBudget = kAttemptBudget;
  run.display.SetText(Field::Status, "Initializing connection ...");
  link.OpenPort(run.inputs.PortName(), kBootBaud);

  BootPhone(link, run.display, run.payloads, [&phone](PhoneStage stage) { phone.Enter(stage); });
  Exchange(link, kCommand04Frame, kStartReplyCode, "the reply to the start command");
  link.SendAck();

  phone.Enter(PhoneStage::Info);
  const std::uint8_t version = ReadPhoneData(run, record);
  record.pack = run.inputs.PackNumber();
  const auto entry = run.catalog.FindPackEntry(version, static_cast<std::uint8_t>(record.pack));
  if (entry) {
    const auto image = run.catalog.Image(*entry);
    record.imageSha256 = run.catalog.ImageSha256(*entry);
    if (run.catalog.IsDemo(*entry))
      run.display.Warn("the image of pack " + std::to_string(record.pack) + " for software " + HexText(version, 2) +
                       " is a demonstration image, not a real language pack");
    phone.Enter(PhoneStage::Erase);
    EraseRegion(run);
    phone.Enter(PhoneStage::Upload);
    WriteImage(run, image, record);
    phone.Enter(PhoneStage::Closing);
    SendClosingCommand(run);
    run.display.Beep();
  } else {
    phone.Enter(PhoneStage::Closing);
    SendClosingCommand(run);
    run.display.ShowMessage("No language pack for detected software version", "Error", BoxKind::Plain);
  }

  link.ClosePort();
  run.display.SetText(Field::Status, "Ready");
  run.state.RunPhones.fetch_add(1);
  const std::uint32_t total = run.state.TotalPhones.fetch_add(1) + 1;
  run.display.SetText(Field::Phones, std::to_string(total));
  if (phone.Finish(entry ? PhoneResult::Flashed : PhoneResult::NoPack)) run.display.PhoneFinished(record);
}

}  // namespace velkano
