#include "cli/line/line.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "cli/commands/every_adapter.h"
#include "cli/commands/keep_going_rule.h"
#include "cli/options/exit_status.h"
#include "cli/output/console_look.h"
#include "cli/output/json_output.h"
#include "cli/output/phone_lines.h"
#include "cli/output/text_output.h"
#include "cli/terminal/printable.h"
#include "cli/terminal/terminal.h"
#include "metrics/metrics_observer.h"
#include "platform/host_name.h"
#include "platform/serial_setup_check.h"
#include "platform/standard_streams.h"
#include "record/phone_log.h"
#include "record/record_observer.h"
#include "shared/version.h"

namespace velkano::cli {

namespace {

class CommandLineInputs : public OperatorInputs {
 public:
  CommandLineInputs(const Options& options, std::string port, int pack, const PhoneLog* log)
      : options_(options), port_(std::move(port)), pack_(pack), log_(log) {}
  std::string PortName() override { return port_; }
  int PackNumber() override { return pack_; }
  // Read after each phone: go on until the count is reached (or forever with --loop), and
  // never to a phone whose record could not be written.
  bool AutoLoop() override {
    if (log_ != nullptr && log_->Failed()) return false;
    return options_.loop || ++phonesDone_ < options_.count;
  }

 private:
  const Options& options_;
  const std::string port_;
  const int pack_;
  const PhoneLog* log_;
  int phonesDone_ = 0;
};

// What to try when a port will not open ("" for nothing to add): for a port this user may
// not open, the fix doctor gives (joining dialout, logging in again, a udev rule).
std::string OpenHint(PortFault fault, const std::string& device) {
  switch (fault) {
    case PortFault::AccessDenied: {
      const std::string fix = AccessFix(device);
      return fix.empty() ? std::string() : "hint: " + fix;
    }
    case PortFault::NoSuchDevice:
    case PortFault::NotSerial: return "hint: `velkano-cli ports` lists the serial ports";
    case PortFault::Gone:
    case PortFault::InUse:
    case PortFault::Other: return {};
  }
  return {};
}

// Whether the station ever had its port, and why it waits for it now: a station that
// ended waiting for a port it never opened has flashed nothing there (told on its worker).
class PortWatch final : public StationObserver {
 public:
  void PortOpened(std::uint32_t) override { opened_ = true; }
  void WaitingForPort(const PortWait& wait) override { fault_ = wait.fault; }
  void PortBack(const std::string&) override { fault_.reset(); }
  std::optional<PortFault> NeverOpened() const { return opened_ ? std::nullopt : fault_; }

 private:
  bool opened_ = false;
  std::optional<PortFault> fault_;
};

}  // namespace

// One port's station and the parts velkano-cli makes for it: its faces (the record, text
// or JSON) and log handle. The catalogue is only read; the log file is shared, each record
// one appending write. Members in the order they are needed: the station goes first.
struct PortStation {
  std::string port;
  int pack = 0;
  std::string prefix;  // of its lines: "" for a single station, else "<port>: "
  std::unique_ptr<PhoneLog> log;
  std::unique_ptr<RecordObserver> record;
  std::unique_ptr<MetricsObserver> metrics;
  std::unique_ptr<ConsoleOutput> display;
  PortWatch portWatch;
  std::unique_ptr<Port> systemPort;
  std::unique_ptr<CommandLineInputs> inputs;
  std::unique_ptr<Station> station;
  std::atomic<bool> ended{false};  // its run is over
  // --every-adapter: a station the watch made for a socket; once it has ended and its
  // adapter has been seen gone, the next adapter in the socket gets a station of its own.
  bool forSocket = false;
  bool socketFreed = false;
  int status = kAllFlashed;
  std::string hint;  // for a port that would not open, shown once every station is done
};

namespace {

// The station's run is over: its exit status, its last line and its hint.
void Conclude(PortStation& s, int code) {
  if (s.display->StoppedBetweenPhones()) code = 0;  // the phones done decide
  // Stopped while waiting for a port it never had (--keep-going): the port did not open.
  const std::optional<PortFault> neverOpened = s.portWatch.NeverOpened();
  if (code == 0 && neverOpened) code = ExitCode(FailureCode::PortBusy);
  int status = FlashExitStatus(code, s.display->Tally());
  // A record not written outranks what the phones did, unless the station failed worse.
  if (s.log && s.log->Failed() && (status == kAllFlashed || status == kSomeWithoutImage)) status = kInternalErrorExitCode;
  s.display->Finished(code, status);
  if (code == ExitCode(FailureCode::PortBusy))
    s.hint = OpenHint(neverOpened.value_or(s.systemPort->LastFault()), s.systemPort->DeviceName(s.port));
  s.status = status;
}

// The worst over the stations: the first failure in port order, else 4 if any station had
// phones without an image, else 0.
int WorstStatus(const std::vector<std::unique_ptr<PortStation>>& stations) {
  int worst = kAllFlashed;
  for (const auto& station : stations) {
    if (station->status != kAllFlashed && station->status != kSomeWithoutImage) return station->status;
    if (station->status == kSomeWithoutImage) worst = kSomeWithoutImage;
  }
  return worst;
}

// What the operator's first stop lets go on: "finishing 2 phones; Ctrl-C again to abort".
std::string FinishingText(int phones) {
  return "finishing " + std::to_string(phones) + (phones == 1 ? " phone" : " phones") + "; Ctrl-C again to abort\n";
}

}  // namespace

Line::Line(const Options& options, const PackCatalog& catalog, const BootPayloads& payloads, LineParts parts)
    : options_(options),
      catalog_(catalog),
      payloads_(payloads),
      parts_(std::move(parts)),
      several_(options.ports.size() > 1 || options.everyAdapter) {}

Line::~Line() {
  StopStations();
  if (metricsFile_) metricsFile_->Finish();
  if (console_) console_->Finish();
}

// Asks every station to stop and waits for each: nothing a station writes to may go
// before it has ended.
void Line::StopStations() {
  for (auto& s : stations_)
    if (s->station) s->station->RequestAbort();
  for (auto& s : stations_)
    if (s->station) s->station->Join();
  const std::lock_guard lock(threadsMutex_);
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

bool Line::Add(const PortGiven& port) {
  auto station = std::make_unique<PortStation>();
  station->port = port.name;
  station->pack = PackOf(port, options_);
  station->prefix = several_ ? port.name + ": " : "";
  if (!options_.logPath.empty()) {
    std::string error;
    station->log = PhoneLog::Open(options_.logPath, port.name, error);
    if (!station->log) {
      const std::string message = "velkano-cli: " + Printable(error) + "\n";
      if (console_) {
        console_->Write(ConsoleWriter::Stream::Err, message);
      } else {
        std::fputs(message.c_str(), parts_.err);
      }
      return false;
    }
  }
  stations_.push_back(std::move(station));
  return true;
}

void Line::Start(std::size_t index) {
  PortStation& s = *stations_[index];
  ConsoleWriter& console = *console_;
  const ConsoleLook look = LookOfConsole(options_.color, options_.json, options_.quiet, options_.verbose);
  s.systemPort = parts_.makePort();
  s.inputs = std::make_unique<CommandLineInputs>(options_, s.port, s.pack, s.log.get());
  TextOutput* text = nullptr;
  if (options_.json) {
    s.display = std::make_unique<JsonOutput>(console, s.port, several_);
  } else {
    auto textOutput = std::make_unique<TextOutput>(console, catalog_, s.port, look);
    if (several_) textOutput->AsStation(index);
    text = textOutput.get();
    s.display = std::move(textOutput);
  }
  s.station = std::make_unique<Station>(*s.systemPort, *s.inputs, catalog_, payloads_,
                                        options_.keepGoing ? std::make_shared<const KeepGoingRule>() : nullptr);
  // The record first: a phone is on the disk before it is shown.
  if (s.log) {
    // Said on stderr, naming the station: "velkano-cli: /dev/ttyUSB1: cannot write the log ...".
    s.record = std::make_unique<RecordObserver>(*s.log, [text, &console, prefix = s.prefix](const std::string& reason) {
      const std::string message = "velkano-cli: " + Printable(prefix + reason);
      if (text != nullptr) return text->Error(message);
      console.Write(ConsoleWriter::Stream::Err, message + "\n");
    });
    s.station->Observe(*s.record);
  }
  s.station->Observe(*s.display);
  s.station->Observe(s.portWatch);
  if (metrics_) {
    s.metrics = std::make_unique<MetricsObserver>(*metrics_, [&s] { return s.port; }, [&s] { return s.pack; });
    s.station->Observe(*s.metrics);
  }
  s.station->LookForPortWith(portLooks_);
  s.station->Link().GiveUpAfterMs = static_cast<std::uint32_t>(options_.giveUpAfterS) * 1000u;
  s.station->Link().ReplyAbortCode = FailureCode::UserBreak;  // an abort is the operator's, wherever seen
  // One phone after another: the wait for the next phone is the station's idle time.
  // With --every-adapter a station may end on Ctrl-C before its first phone: normally.
  const bool looped = options_.loop || options_.count > 1 || options_.everyAdapter;
  s.station->Link().WaitForPhoneUncapped = looped;
  if (looped) s.display->EndLoopOnStopBetweenPhones(options_.everyAdapter);

  // Each station's last line as soon as it ends, while the others may go on.
  ++running_;
  const WorkerStarter ownThread = [this](std::function<int()> body) {
    try {
      const std::lock_guard lock(threadsMutex_);
      threads_.emplace_back([body = std::move(body)] { body(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
  s.station->Start(parts_.startWorker ? parts_.startWorker : ownThread, [this, &s](int code) {
    Conclude(s, code);
    s.ended.store(true);
    --running_;
    wake_.Post();
  });
}

void Line::LookForAdapters() {
  const std::vector<PluggedAdapter> plugged = PluggedAdapters();
  std::set<std::string> present;
  for (const PluggedAdapter& adapter : plugged) present.insert(adapter.name);
  // A socket's adapter is served once: a station that ended (its count done, or it could
  // not start) keeps its socket until the adapter is pulled. A port given by name stays
  // its station's for the whole run.
  std::vector<PortGiven> known;
  for (auto& s : stations_) {
    if (s->forSocket && s->ended.load() && !present.contains(s->port)) s->socketFreed = true;
    if (!s->socketFreed) known.push_back(PortGiven{s->port, 0});
  }
  for (const std::string& socket : NewAdapterSockets(known, plugged)) {
    if (!Add(PortGiven{socket, 0})) {  // its log would not open: said once
      auto refused = std::make_unique<PortStation>();
      refused->port = socket;
      refused->status = kUsageError;
      refused->ended.store(true);
      stations_.push_back(std::move(refused));
    } else {
      Start(stations_.size() - 1);
    }
    stations_.back()->forSocket = true;
  }
}

// With --every-adapter the line goes on until stopped: an adapter may come at any time.
bool Line::Waits() const { return running_.load() > 0 || (options_.everyAdapter && !Stopping()); }

bool Line::Stopping() const { return finishAsked_.load() || abortAsked_.load(); }

// The operator's first stop finishes the phones under way; the second aborts them.
void Line::PassStopsOn() {
  if (finishAsked_.load() && !finishing_) {
    finishing_ = true;
    int phones = 0;
    for (auto& s : stations_) {
      if (!s->station) continue;
      s->station->RequestFinish();
      phones += s->station->State().PhoneUnderWay.load() ? 1 : 0;
    }
    if (phones > 0) console_->Write(ConsoleWriter::Stream::Err, FinishingText(phones));
  }
  if (abortAsked_.load() && !aborting_) {
    aborting_ = true;
    for (auto& s : stations_)
      if (s->station) s->station->RequestAbort();
  }
}

int Line::Run() {
  std::vector<PortGiven> ports = options_.ports;
  // --every-adapter: a station on every USB serial adapter's socket, more as they come.
  if (options_.everyAdapter)
    for (const std::string& socket : NewAdapterSockets(ports, PluggedAdapters())) ports.push_back(PortGiven{socket, 0});
  // The log first: no phone is touched unless its record can be kept.
  for (const PortGiven& port : ports)
    if (!Add(port)) return kUsageError;
  for (std::size_t i = options_.ports.size(); i < stations_.size(); ++i) stations_[i]->forSocket = true;

  // --metrics: one file for the stations, its warnings said on stderr.
  if (!options_.metricsPath.empty()) {
    const std::string flasher =
        options_.metricsName.empty() ? MetricsFile::FlasherNameOf(options_.metricsPath) : options_.metricsName;
    metrics_ = std::make_unique<LineMetrics>(HostName(), kVersion, flasher);
  }
  // Every line of the run goes through one writer: no station waits on the console.
  // A station started later (--every-adapter) gets the next row of the board.
  const ConsoleLook look = LookOfConsole(options_.color, options_.json, options_.quiet, options_.verbose);
  console_ = std::make_unique<ConsoleWriter>(parts_.out, parts_.err, look.board, stations_.size(), look.colourOut);
  if (metrics_) {
    metricsFile_ = std::make_unique<MetricsFile>(options_.metricsPath, *metrics_, [this](const std::string& reason) {
      const std::string message = "velkano-cli: warning: " + Printable(reason) + " (the metrics file; the run goes on)";
      console_->Write(ConsoleWriter::Stream::Err, message + "\n");
    });
    metricsFile_->Start();
  }

  // The operator's stops reach every station: the handler sets a flag and wakes this
  // thread, which passes it on to each. Between wakes this thread sleeps (an idle line
  // costs nothing here).
  const StopOnSignals stopOnSignals(finishAsked_, abortAsked_, &wake_);
  for (std::size_t index = 0; index < stations_.size(); ++index) Start(index);
  AdapterWatch watch;
  while (Waits()) {
    PassStopsOn();
    if (options_.everyAdapter && !Stopping()) {
      if (watch.Due()) LookForAdapters();
      wake_.WaitFor(watch.Left());
    } else if (running_.load() > 0) {
      wake_.Wait();
    }
  }
  StopStations();
  if (metricsFile_) metricsFile_->Finish();  // every station ended
  Summarize();
  const int status = WorstStatus(stations_);
  // The lines written, waiting for the reader if it lags; the board gone. A reader that
  // stopped for good holds neither the records (on the disk already) nor the end.
  const bool written = console_->Finish();
  if (const std::uint64_t lost = console_->LinesNotWritten(); lost > 0) {
    const std::string note = "velkano-cli: " + std::to_string(lost) + (lost == 1 ? " line" : " lines") +
                             " of output not written: its reader took nothing\n";
    WriteErrorWithoutWaiting(note);
  }
  if (!written) std::_Exit(status);  // no flush of a stream whose reader stopped
  return status;
}

// Several stations: the total over them follows their own summaries; then each port's hint.
void Line::Summarize() {
  if (several_ && !options_.json && !stations_.empty()) {
    PhoneTally total;
    for (const auto& s : stations_)
      if (s->display) total += s->display->Tally();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    console_->Write(ConsoleWriter::Stream::Out, "total: " + SummaryLine(total, seconds) + "\n");
  }
  for (const auto& s : stations_)
    if (!s->hint.empty()) console_->Write(ConsoleWriter::Stream::Err, s->prefix + s->hint + "\n");
}

}  // namespace velkano::cli
