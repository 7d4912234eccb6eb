// velkano-cli's console faces of a station, fed event sequences as the core tells them: what
// the text and the JSON output print for each, on which stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "carried/carried_data.h"
#include "catalog/catalog.h"
#include "cli/output/json_output.h"
#include "cli/output/text_output.h"
#include "shared/failure.h"

namespace velkano::cli {
namespace {

// A stream whose text can be read back.
class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* get() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

PhoneOutcome Flashed() {
  PhoneOutcome o;
  o.phone = 1;
  o.port = "/dev/ttyUSB0";
  o.result = PhoneResult::Flashed;
  o.stage = PhoneStage::Closing;
  o.lastAddress = 0x0CFFC0;
  o.model = "VELKANO 6110";
  o.version = 0x43;
  o.flashId = 0x00B5;
  o.pack = 3;
  o.seconds = 9.34;
  return o;
}

PhoneOutcome FailedInUpload() {
  PhoneOutcome o = Flashed();
  o.result = PhoneResult::Failed;
  o.code = ExitCode(FailureCode::BootFailed);
  o.stage = PhoneStage::Upload;
  o.lastAddress = 0x0C1880;
  o.detail = "no acknowledgement of the frame at 0C18C0";
  return o;
}

StationEnd EndWithoutPhone(FailureCode code, std::string detail, PortFault portFault = PortFault::Other) {
  StationEnd end;
  end.code = ExitCode(code);
  end.detail = std::move(detail);
  end.withoutPhone = true;
  end.portFault = portFault;
  return end;
}

void OnePhone(StationObserver& o, const PhoneOutcome& outcome) {
  o.PhoneBegins(1);
  o.StageBegins(PhoneStage::Ignition);
  o.StepBegins(PhoneStep::OpeningPort);
  o.PortOpened(28800);
  o.StepBegins(PhoneStep::WaitingForPhone);
  o.StepBegins(PhoneStep::ServiceLoaded);
  o.PhoneIdentified({"VELKANO 6110", 0x43});
  o.FlashIdRead(0x00B5);
  o.Progress({PhoneStage::Upload, 0, 1024, 65536, {}, false});
  o.Progress({PhoneStage::Upload, 1, 1024, 65536, 0x0C0000, false});
  o.Progress({PhoneStage::Upload, 1024, 1024, 65536, 0x0D0000, true});
  o.PortClosed();
  o.PhoneFinished(outcome);
}

struct Case {
  const char* what;
  std::function<void(ConsoleOutput&)> events;
  bool loop;        // --loop or --count
  const char* out;  // the text output's stdout, and its stderr
  const char* err;
  std::vector<const char*> json;  // the JSON lines' events and keys in order, "t" left out
  const char* jsonErr;
};

const Case kCases[] = {
    {"a flashed phone",
     [](ConsoleOutput& o) {
       OnePhone(o, Flashed());
       o.StationEnds({});
     },
     false,
     "Initializing connection ...\nWaiting for ignition ...\n  Model: VELKANO 6110\n  Software version: 43\n"
     "  Flash id: 00B5\nphone 1: flashed pack 3 (VELKANO 6110, software 43, flash 00B5) in 9.3 s\n",
     "",
     {R"("event":"phone_begins","schema":2,"phone":1)", R"("event":"stage","schema":2,"phone":1,"stage":"ignition")",
      R"("event":"step","schema":2,"phone":1,"stage":"ignition","step":"opening_port")",
      R"("event":"line","schema":2,"phone":1,"state":"open","baud":28800)",
      R"("event":"step","schema":2,"phone":1,"stage":"ignition","step":"waiting_for_phone")",
      R"("event":"step","schema":2,"phone":1,"stage":"service","step":"service_loaded")",
      R"("event":"phone_identified","schema":2,"phone":1,"model":"VELKANO 6110","version":"43")",
      R"("event":"flash_id","schema":2,"phone":1,"flash_id":"00B5")",
      R"("event":"progress","schema":2,"phone":1,"stage":"upload","done":0,"total":1024,"address":null,"ended":false)",
      R"("event":"progress","schema":2,"phone":1,"stage":"upload","done":1,"total":1024,"address":"0C0000","ended":false)",
      R"("event":"progress","schema":2,"phone":1,"stage":"upload","done":1024,"total":1024,"address":"0D0000","ended":true)",
      R"("event":"line","schema":2,"phone":1,"state":"closed","baud":null)", R"("event":"phone","schema":2,)"},
     ""},
    {"a phone failed in its upload: its line says what and where, no error after it",
     [](ConsoleOutput& o) {
       o.PhoneFinished(FailedInUpload());
       o.StationEnds({9, false, "no acknowledgement of the frame at 0C18C0", false});
     },
     false,
     "phone 1: FAILED during upload at 0C1880: Boot sequence failed: no acknowledgement of the frame at 0C18C0; "
     "its language region is partly written, flash it again\n",
     "", {R"("event":"phone","schema":2,)"}, ""},
    {"a port that never opened is no phone: the station's error, on stderr",
     [](ConsoleOutput& o) {
       o.PhoneBegins(1);
       o.StationEnds(EndWithoutPhone(FailureCode::PortBusy, "/dev/ttyUSB9 not found", PortFault::NoSuchDevice));
     },
     false, "", "Error: /dev/ttyUSB9 not found\n",
     {R"("event":"phone_begins","schema":2,"phone":1)",
      R"("event":"error","schema":2,"phone":1,"code":1,"text":"/dev/ttyUSB9 not found")"},
     "/dev/ttyUSB9 not found\n"},
    {"a held port names its holder",
     [](ConsoleOutput& o) {
       o.StationEnds(EndWithoutPhone(FailureCode::PortBusy, "/dev/ttyUSB0 is in use by another program"));
     },
     false, "", "Error: Port is busy: /dev/ttyUSB0 is in use by another program\n",
     {R"("event":"error","schema":2,"phone":0,"code":1,"text":"Port is busy: /dev/ttyUSB0 is in use by another program")"},
     "Port is busy: /dev/ttyUSB0 is in use by another program\n"},
    {"Ctrl-C while the next phone is awaited in a loop is the normal end",
     [](ConsoleOutput& o) {
       o.PhoneFinished(Flashed());
       o.PhoneBegins(2);
       o.StationEnds(EndWithoutPhone(FailureCode::UserBreak, ""));
     },
     true, "phone 1: flashed pack 3 (VELKANO 6110, software 43, flash 00B5) in 9.3 s\n", "",
     {R"("event":"phone","schema":2,)", R"("event":"phone_begins","schema":2,"phone":2)"}, ""},
    {"Ctrl-C before any phone, in a loop, is a user break",
     [](ConsoleOutput& o) { o.StationEnds(EndWithoutPhone(FailureCode::UserBreak, "")); }, true, "",
     "Error: User break\n", {R"("event":"error","schema":2,"phone":0,"code":6,"text":"User break")"}, "User break\n"},
    {"a demonstration image is a warning on stderr (an event in JSON)",
     [](ConsoleOutput& o) {
       StationWarning demo{StationWarning::Kind::DemoImage};
       demo.pack = 3;
       demo.version = 0x43;
       o.Warning(demo);
     },
     false, "",
     "warning: the image of pack 3 for software 43 is a demonstration image, not a real language pack\n",
     {R"("event":"warning","schema":2,"phone":0,"kind":"demo_image","text":"the image of pack 3 for software 43 is a demonstration image, not a real language pack")"},
     ""},
};

// The JSON line without its times (the run's and the stage's), and a phone event without
// its record's fields.
std::string WithoutTime(const std::string& line) {
  std::string kept = std::regex_replace(line, std::regex(R"re(,"(t|stage_seconds)":[0-9.]+)re"), "");
  if (kept.starts_with(R"({"event":"phone","schema":2,)")) return R"("event":"phone","schema":2,)";
  return kept.substr(1, kept.size() - 2);
}

TEST(ConsoleOutputs, EachEventSequenceAsTextAndAsJson) {
  PackCatalog catalog;
  ASSERT_TRUE(LoadCatalog(catalog));
  for (const Case& c : kCases) {
    Captured out, err;
    ConsoleWriter console(out.get(), err.get(), false, 1);
    TextOutput text(console, catalog, "/dev/ttyUSB0");
    if (c.loop) text.EndLoopOnStopBetweenPhones();
    c.events(text);
    console.Flush();
    EXPECT_EQ(out.Text(), c.out) << c.what;
    EXPECT_EQ(err.Text(), c.err) << c.what;
    EXPECT_EQ(text.StoppedBetweenPhones(), c.loop && std::string(c.err).empty() && c.out[0] != '\0') << c.what;

    Captured jsonOut, jsonErr;
    ConsoleWriter jsonConsole(jsonOut.get(), jsonErr.get(), false, 1);
    JsonOutput json(jsonConsole, "/dev/ttyUSB0");
    if (c.loop) json.EndLoopOnStopBetweenPhones();
    c.events(json);
    jsonConsole.Flush();
    std::vector<std::string> lines;
    const std::string all = jsonOut.Text();
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(WithoutTime(all.substr(at, end - at)));
    EXPECT_EQ(lines, std::vector<std::string>(c.json.begin(), c.json.end())) << c.what;
    EXPECT_EQ(jsonErr.Text(), c.jsonErr) << c.what;
  }
}

// The summary counts the phones shown; a station that handled none has no summary. With
// several stations each line starts with the port.
TEST(ConsoleOutputs, SummaryAndStationPrefix) {
  PackCatalog catalog;
  ASSERT_TRUE(LoadCatalog(catalog));
  Captured out, err;
  ConsoleWriter console(out.get(), err.get(), false, 2);
  TextOutput text(console, catalog, "/dev/ttyUSB1");
  text.AsStation(0);
  text.PhoneFinished(Flashed());
  text.PhoneFinished(FailedInUpload());
  text.Finished(0, 9);
  console.Flush();
  EXPECT_TRUE(std::regex_match(out.Text(), std::regex("/dev/ttyUSB1: phone 1: flashed [^\n]*\n/dev/ttyUSB1: phone 1: "
                                                      "FAILED [^\n]*\n/dev/ttyUSB1: 2 phones in [0-9.]+ s[^\n]*: 1 "
                                                      "flashed, 1 failed\n")))
      << out.Text();

  Captured none, noneErr;
  ConsoleWriter idleConsole(none.get(), noneErr.get(), false, 1);
  TextOutput idle(idleConsole, catalog, "/dev/ttyUSB2");
  idle.StationEnds(EndWithoutPhone(FailureCode::PortBusy, "/dev/ttyUSB2 not found", PortFault::NoSuchDevice));
  idle.Finished(1, 1);
  idleConsole.Flush();
  EXPECT_EQ(none.Text(), "");
}

// A board begun with no station (--every-adapter before any adapter is found) gives each
// station started later a row of its own.
TEST(ConsoleOutputs, StationsStartedLaterJoinTheBoard) {
  PackCatalog catalog;
  ASSERT_TRUE(LoadCatalog(catalog));
  Captured out, err;
  ConsoleWriter console(out.get(), err.get(), true, 0);
  TextOutput first(console, catalog, "usb-port:1-3");
  first.AsStation(0);
  first.RunStarts();
  TextOutput second(console, catalog, "usb-port:1-4");
  second.AsStation(1);
  second.RunStarts();
  console.Write(ConsoleWriter::Stream::Out, "a line above the board\n");
  console.Flush();
  const std::string screen = out.Text();
  const auto line = screen.rfind("a line above the board\n");
  ASSERT_NE(line, std::string::npos) << screen;
  const std::string board = screen.substr(line);
  EXPECT_NE(board.find("usb-port:1-3  starting"), std::string::npos) << screen;
  EXPECT_NE(board.find("usb-port:1-4  starting"), std::string::npos) << screen;
  console.Finish();
}

// -q: the phone's line, warnings, errors and the summary only; -v: also the port's
// settings as opened and the phone's round trips. Colour marks the lines that matter.
TEST(ConsoleOutputs, QuietVerboseAndColour) {
  PackCatalog catalog;
  ASSERT_TRUE(LoadCatalog(catalog));
  PhoneOutcome timed = Flashed();
  timed.roundTrips = PhoneOutcome::RoundTrips{1.25, 3.5};
  const std::string phoneLine = "phone 1: flashed pack 3 (VELKANO 6110, software 43, flash 00B5) in 9.3 s\n";
  const std::string warning =
      "warning: the image of pack 3 for software 43 is a demonstration image, not a real language pack\n";
  struct Row {
    const char* what;
    ConsoleLook look;
    std::string out, err;
  };
  ConsoleLook quiet, verbose, colour;
  quiet.quiet = true;
  verbose.verbose = true;
  colour.colourOut = colour.colourErr = true;
  const Row rows[] = {
      {"quiet", quiet, phoneLine, warning},
      {"verbose", verbose,
       "Initializing connection ...\n  Port: /dev/ttyUSB0 at 28800 bit/s, 8 data bits, even parity, 1 stop bit, no "
       "flow control\nWaiting for ignition ...\n  Model: VELKANO 6110\n  Software version: 43\n  Flash id: 00B5\n" +
           phoneLine + "  Round trips: median 1.25 ms, 95th percentile 3.50 ms\n",
       warning},
      {"colour", colour,
       "Initializing connection ...\nWaiting for ignition ...\n  Model: VELKANO 6110\n  Software version: 43\n"
       "  Flash id: 00B5\n\033[32m" + phoneLine.substr(0, phoneLine.size() - 1) + "\033[0m\n",
       "\033[33m" + warning.substr(0, warning.size() - 1) + "\033[0m\n"},
  };
  for (const Row& row : rows) {
    Captured out, err;
    ConsoleWriter console(out.get(), err.get(), false, 1);
    TextOutput text(console, catalog, "/dev/ttyUSB0", row.look);
    StationWarning demo{StationWarning::Kind::DemoImage};
    demo.pack = 3;
    demo.version = 0x43;
    text.Warning(demo);
    OnePhone(text, timed);
    console.Flush();
    EXPECT_EQ(out.Text(), row.out) << row.what;
    EXPECT_EQ(err.Text(), row.err) << row.what;
  }
}

}  // namespace
}  // namespace velkano::cli
