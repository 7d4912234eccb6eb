#include "run/flash_run.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "boot/boot_phone.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "shared/failure.h"
#include "shared/hex_text.h"
#include "shared/sha256.h"

namespace velkano {

namespace {

// The phone's model, version and flash id, shown as they are read and kept for its record.
std::uint8_t ReadPhoneData(RunContext& run, PhoneOutcome& record) {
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
  const auto flashId = static_cast<std::uint16_t>(ReplyData(link, 3) * 256u + ReplyData(link, 2));
  run.display.SetText(Field::Flash, HexText(flashId, 4));
  record.flashId = flashId;

  Exchange(link, kCommand21Frame, kCommand21ReplyCode, "the reply to command 21");
  link.SendAck();
  return version;
}

void EraseRegion(RunContext& run) {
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

void WriteImage(RunContext& run, std::span<const std::uint8_t> image, PhoneOutcome& record) {
  SerialLink& link = run.link;
  SendAcked(link, kStartWriteFrame);
  run.display.SetText(Field::Status, "Uploading language pack ...");
  run.display.SetProgressRange(0, 1024);
  run.display.SetProgressPos(0);
  std::array<std::uint8_t, kMaxBuiltFrame> frame{};
  for (std::uint32_t address = kRegionStart; address < kRegionEnd; address += kMaxWriteData) {
    const std::size_t offset = address - kRegionStart;
    if (offset >= image.size()) break;
    const auto piece = image.subspan(offset, std::min(kMaxWriteData, image.size() - offset));
    const std::size_t length = BuildFrame(piece, address, frame);
    link.WriteBytes(std::span(frame).first(length));
    ExpectAck(link, "the frame at " + HexText(address, 6));
    record.lastAddress = address;
    run.display.SetText(Field::Address, HexText(address, 6));
    run.display.SetProgressPos(static_cast<int>(offset / kMaxWriteData));
  }
  run.display.SetText(Field::Address, HexText(kRegionEnd, 6));
  run.display.SetProgressPos(0);
}

void SendClosingCommand(RunContext& run) {
  run.display.SetText(Field::Status, "Exiting ...");
  ExchangeAnyCode(run.link, kCommand04Frame, "the reply to the closing command");
  run.link.SendAck();
}

void FlashOnePhone(RunContext& run, PhoneRecorder& phone) {
  SerialLink& link = run.link;
  PhoneOutcome& record = phone.Outcome();
  ResetDisplay(run.display);
  link.ReadTotalMs = kBootReadTotalMs;
  link.AttemptBudget = kAttemptBudget;
  run.display.SetText(Field::Status, "Initializing connection ...");
  const std::string portName = run.inputs.PortName();
  if (!link.OpenPort(portName, kBootBaud)) Fail(FailureCode::PortBusy, link.OpenFailure(portName));

  BootPhone(link, run.display, run.payloads, [&phone](PhoneStage stage) { phone.Enter(stage); });
  Exchange(link, kCommand04Frame, kStartReplyCode, "the reply to the start command");
  link.SendAck();

  phone.Enter(PhoneStage::Info);
  const std::uint8_t version = ReadPhoneData(run, record);
  record.pack = run.catalog.SelectedPack.load();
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

// The flags are cleared only after the last display update, so that a run started right
// after this one ends never has its fields written over by the old worker.
void EndRun(RunState& state) {
  state.AbortRequested.store(false);
  state.RunActive.store(false);
}

}  // namespace

int FlashRun(RunContext& run) {
  run.state.ClockRunning.store(true);
  PhoneRecorder phone(run.link);
  try {
    std::uint32_t number = 0;
    do {
      run.state.CurrentPhone.store(++number);
      phone.Begin(static_cast<int>(number));
      FlashOnePhone(run, phone);
    } while (run.inputs.AutoLoop());
  } catch (const RunFailure& failure) {
    return FailRun(run, failure, phone);
  } catch (const std::exception& unexpected) {
    return EndOnInternalError(run, unexpected.what(), phone);
  } catch (...) {
    return EndOnInternalError(run, "unknown exception", phone);
  }

  run.state.ClockRunning.store(false);
  // The run ends well when the selected pack is one the catalogue has.
  if (run.catalog.PackAvailable(run.catalog.SelectedPack.load()))
    run.display.ShowMessage("Execution completed", "Success", BoxKind::Plain);
  run.display.SetProgressPos(0);
  run.display.SetText(Field::PortState, "CLOSED");
  run.display.SetText(Field::Button, "Flash Language");
  run.display.RedrawButton();
  EndRun(run.state);
  return 0;
}

namespace {

// The failure routine's steps around the message, whatever ended the run.
int EndFailedRun(RunContext& run, PhoneRecorder& phone, int exitCode, std::string detail,
                 const std::function<void()>& tellOperator) {
  run.link.ClosePort();
  run.state.ClockRunning.store(false);
  if (phone.Finish(PhoneResult::Failed, exitCode, std::move(detail))) run.display.PhoneFinished(phone.Outcome());
  tellOperator();
  run.display.SetText(Field::Button, "Flash Language");
  run.display.RedrawButton();
  ResetDisplay(run.display);
  EndRun(run.state);
  return exitCode;
}

}  // namespace

int FailRun(RunContext& run, const RunFailure& failure, PhoneRecorder& phone) {
  return EndFailedRun(run, phone, ExitCode(failure.code()), failure.detail(),
                      [&] { run.display.ShowFailure(failure); });
}

int EndOnInternalError(RunContext& run, std::string_view what, PhoneRecorder& phone) {
  return EndFailedRun(run, phone, kInternalErrorExitCode, std::string(what), [&] {
    run.display.ShowMessage(std::string(kInternalErrorMessage) + ": " + std::string(what), "Error",
                            BoxKind::Error);
  });
}

}  // namespace velkano
