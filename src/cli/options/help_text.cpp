#include "cli/options/help_text.h"

#include "cli/options/exit_status.h"

namespace velkano::cli {

namespace {

const char* const kUsageHead =
    "Usage: velkano-cli flash --port PORT[@PACK]... [--pack N] [OPTION]...\n"
    "  or:  velkano-cli packs [--catalog FILE]\n"
    "  or:  velkano-cli ports [--json]\n"
    "  or:  velkano-cli catalog build MANIFEST -o FILE\n"
    "  or:  velkano-cli catalog check FILE [--json]\n"
    "  or:  velkano-cli help [COMMAND] | COMMAND --help | --version\n"
    "\n"
    "  flash    writes language pack N into the phones on PORT, one after another, with one\n"
    "           line per phone and a summary (velkano-cli flash --help lists its options).\n"
    "  packs    lists the packs the program carries, with their languages and versions,\n"
    "           and which are demonstration images.\n"
    "  ports    lists the machine's serial ports, with what the system says they are.\n"
    "  catalog  builds a catalogue file from a manifest, or checks one ('catalog --help').\n"
    "\n"
    "Options:\n"
    "  --catalog FILE  flash from, or list, that catalogue file instead of the carried one.\n"
    "\n"
    "Exit status:\n";

const char* const kUsageTail =
    "A failure code (1, 5, 6, 7, 9, 3) wins over 4: the run stopped at the phone that failed.\n";

}  // namespace

std::string UsageText() { return std::string(kUsageHead) + ExitStatusList() + kUsageTail; }

const char* const kFlashHelp =
    "usage: velkano-cli flash --port PORT[@PACK]... [--pack N] [--count K | --loop] [--log FILE]\n"
    "                         [--json] [--catalog FILE] [--give-up-after SECONDS]\n"
    "\n"
    "Writes language pack N into the phones on PORT, one after another. Switch each phone\n"
    "on when \"Waiting for ignition ...\" shows. Ctrl-C aborts the run.\n"
    "\n"
    "Stopping: Ctrl-C, SIGTERM or SIGHUP (a dropped session) is an abort request: the\n"
    "phone being worked on fails as a user break (6), with its message and record. A second\n"
    "Ctrl-C ends the program at once, without either. With --loop or --count, Ctrl-C while\n"
    "the next phone is awaited (\"Waiting for ignition ...\", after one or more phones\n"
    "were done) ends the run normally: no record for the phone that never came, the\n"
    "summary, and the status of the phones done (0 or 4). A reader of the output that goes\n"
    "away (| head) does not stop the run; the --log records are still written.\n"
    "\n"
    "  -p, --port PORT   COM1 ... on Windows; a device such as /dev/ttyUSB0 (or COM1 to COM4\n"
    "                    for /dev/ttyS0 to /dev/ttyS3) elsewhere; velkano-cli ports lists them.\n"
    "                    PORT@PACK gives that port's phones pack PACK (1 to 32); the port is\n"
    "                    what comes before the last '@', when only digits follow it\n"
    "      --pack N      the pack (1 to 32) of every port given without one (velkano-cli\n"
    "                    packs lists them); a port with neither is bad usage (2)\n"
    "  -n, --count K     K phones (default 1)\n"
    "      --loop        phones until Ctrl-C\n"
    "      --log FILE    appends one JSON object per phone to FILE (JSON Lines), on the disk\n"
    "                    before the next phone starts; several flashers may share one FILE.\n"
    "                    A FILE that cannot be opened refuses the run before any phone.\n"
    "      --json        one JSON object per event on stdout instead of text\n"
    "      --catalog FILE  the catalogue file to take the images from instead of the\n"
    "                    carried one; read and checked before any port is opened\n"
    "      --give-up-after SECONDS  no single wait for the phone (its ignition, an\n"
    "                    acknowledgement, a reply, the erase, the boot ROM's answers) lasts\n"
    "                    longer: the run then ends with the code that wait gives (7 for a\n"
    "                    reply, else 9), its message naming the wait. Without it the waits\n"
    "                    keep their own budgets (a silent erase: about 28 hours). The wait\n"
    "                    for the next phone counts: make SECONDS longer than a change\n"
    "Options take their value as --option VALUE or --option=VALUE.\n"
    "\n"
    "Several stations: --port given more than once (each port once) runs one station per\n"
    "port at the same time, each with its own phones (--count is per station) and its own\n"
    "pack (-p /dev/ttyUSB0@3 -p /dev/ttyUSB1@8, or -p A@1 -p B --pack 3). Every text\n"
    "line starts with the station's port (\"/dev/ttyUSB1: phone 1: flashed ...\"), without a\n"
    "live progress line; --json events all carry \"port\"; --log records from all stations\n"
    "go into one FILE. Ctrl-C aborts every station; a station that fails stops, the others\n"
    "go on. The exit status is the worst: the first failing station's code in the order the\n"
    "ports were given, else 4 if any station had one, else 0.\n"
    "\n"
    "Text output: the stages as they go (a live progress line on a terminal), then one line\n"
    "per phone and a summary:\n"
    "  phone 1: flashed pack 3 (VELKANO 6110, software 43, flash 00B5) in 9.3 s\n"
    "  phone 2: NOT flashed: no image of pack 3 for software version 20 (pack 3 has 08 10 ...)\n"
    "  phone 3: FAILED during upload at 0C8440: Boot sequence failed; its language region is\n"
    "           partly written, flash it again\n"
    "  3 phones: 1 flashed, 1 without an image, 1 failed\n"
    "The address is the last pack frame the phone acknowledged. Stages: ignition (opening\n"
    "the port, waiting for the phone), boot, service (loading the service application),\n"
    "info (reading the phone's data), erase, upload, closing.\n"
    "\n"
    "A phone's record (--log line, --json \"phone\" event) has: time (UTC, ISO 8601, when the\n"
    "phone's boot ROM answered, or when its turn began if it never did), port, phone (its\n"
    "index in the run, from 1), result (flashed, no-pack, failed), code (0, or the exit\n"
    "status of its failure), stage, address (six hex digits or null), model, version (two\n"
    "hex digits), flash_id (four hex digits), pack, image_sha256 (of the image picked for\n"
    "it), seconds (from the time to its end), rtt_median_ms and rtt_p95_ms (the link's\n"
    "round trips from the end of a frame's write to its acknowledgement over the service\n"
    "application and pack uploads: median and 95th percentile), detail (the failure's\n"
    "detail, or null); what was not read is null. A median above 4 ms gets a warning: a USB\n"
    "serial adapter's latency timer holds the phone's bytes back; set it to 1 ms.\n"
    "\n"
    "--json events all carry event, t (seconds since the run started) and phone: field,\n"
    "range, progress (at most about 25 a second, the last position always sent), message,\n"
    "beep, phone (the record above), end (code, status, phones, flashed, no_pack, failed).\n"
    "\n"
    "exit status: 0 all flashed; 4 some without an image; 1, 5, 6, 7, 9 the failure's code;\n"
    "3 internal error or log not written; 2 bad usage (see velkano-cli --help).\n";

const char* const kPortsHelp =
    "usage: velkano-cli ports [--json]\n"
    "\n"
    "Lists the machine's serial ports. On Linux each with its driver, USB vendor:product,\n"
    "serial number and product string, and the /dev/serial/by-id names that point at it;\n"
    "on Windows each COM port with its device manager name. --json: one array of objects.\n";

const char* const kPacksHelp =
    "usage: velkano-cli packs [--catalog FILE]\n"
    "\n"
    "Lists the packs the program carries (or the catalogue FILE holds), with their languages,\n"
    "the software versions each has an image for, and which are demonstration images.\n";

}  // namespace velkano::cli
