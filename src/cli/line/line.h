#pragma once
// One run of velkano-cli flash: a line of stations, one a port, with the console writer
// they all write through, the log, the metrics file and (--every-adapter) the watch for
// adapters plugged in later. The line owns them all and ends them in the right order by
// construction: every station is stopped and joined before anything it writes to goes,
// whatever ends the run (a thread that would not start, an exception).
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boot/payloads.h"
#include "catalog/catalog.h"
#include "cli/options/cli_options.h"
#include "cli/output/console_writer.h"
#include "link/port.h"
#include "metrics/line_metrics.h"
#include "metrics/metrics_file.h"
#include "platform/wakeup.h"
#include "run/port_return.h"
#include "run/station.h"

namespace velkano::cli {

struct PortStation;

// What a line takes from the machine: the system's, or a test's doubles.
struct LineParts {
  std::function<std::unique_ptr<Port>()> makePort = MakeSystemPort;
  // Starts a station's run on a worker; none: a thread of the line's own (false when the
  // system will not start one).
  WorkerStarter startWorker;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

class Line {
 public:
  // options are read (checked already); the catalogue is only read. Both must outlive
  // the line.
  Line(const Options& options, const PackCatalog& catalog, const BootPayloads& payloads, LineParts parts = {});
  ~Line();  // every station stopped and joined first
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Runs every station to its end (with --every-adapter: until interrupted), the total
  // and the hints said; the program's exit status. A log that will not open for a port
  // given is a usage error before any station starts.
  int Run();

 private:
  // A station for port, its log opened; false (said on stderr) when the log would not open.
  bool Add(const PortGiven& port);
  // The station's faces and parts made, its run started.
  void Start(std::size_t index);
  // --every-adapter: a station for each adapter plugged in since the last look.
  void LookForAdapters();
  bool Waits() const;
  bool Stopping() const;
  void PassStopsOn();
  void Summarize();
  void StopStations();

  const Options& options_;
  const PackCatalog& catalog_;
  const BootPayloads& payloads_;
  const LineParts parts_;
  const bool several_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  // Declared in the order they are needed: what a station writes to lives longer than it.
  std::unique_ptr<LineMetrics> metrics_;
  std::unique_ptr<ConsoleWriter> console_;
  std::unique_ptr<MetricsFile> metricsFile_;
  Wakeup wake_;  // a station ended, or the operator's signal came
  PortLooks portLooks_{std::chrono::milliseconds(kPortLookIntervalMs)};  // for every station waiting for its port
  std::atomic<bool> finishAsked_{false};  // the operator's first stop
  std::atomic<bool> abortAsked_{false};   // the second
  bool finishing_ = false, aborting_ = false;  // passed on to the stations
  std::atomic<int> running_{0};
  std::vector<std::unique_ptr<PortStation>> stations_;
  std::mutex threadsMutex_;
  std::vector<std::thread> threads_;  // the line's own workers
};

}  // namespace velkano::cli
