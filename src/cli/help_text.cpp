/*
 * Holds the fixed help texts: the general usage with its exit-status table, and one page each for
 * flash, ports and packs. Each constant is one literal built from adjacent pieces joined at
 * compile time, so a piece that lacks its closing "\n" runs into the next line. The texts describe
 * behaviour implemented elsewhere: the options, the record fields, the JSON events and the exit
 * codes. A change to any of these needs the matching change here.
 */
#include "cli/help_text.h"

namespace velkano::cli {

// The rule that a failure code wins over 4 is stated separately. The log lines match Flash, which
// returns kUsageError before any phone when the log will not open, and turns a 0 into
// kInternalError when a record was not written.
const char* const kUsage =
    "usage: velkano-cli flash --port PORT --pack N [--count K | --loop] [--log FILE] [--json]\n"
    "       velkano-cli packs\n"
    "       velkano-cli ports [--json]\n"
    "       velkano-cli help [COMMAND] | COMMAND --help | --version\n"
    "\n"
    "flash   writes language pack N into the phones on PORT, one after another, with one\n"
    "        line per phone and a summary (velkano-cli flash --help tells more).\n"
    "packs   lists the packs the program carries, with their languages and versions.\n"
    "ports   lists the machine's serial ports, with what the system says they are.\n"
    "\n"
    "exit status:\n"
    "  0  every phone handled was flashed\n"
    "  4  the run ended normally, but at least one phone got no image (no image of the pack\n"
    "     for its software version)\n"
    "  1  port is busy (cannot be opened)    5  data transmit error\n"
    "  6  user break (Ctrl-C)                7  phone not connected\n"
    "  9  boot sequence failed (no acknowledgement or bad reply at any stage)\n"
    "  3  internal error, a damaged pack catalogue, or a log that could not be written\n"
    "  2  bad usage (the log cannot be opened, too)\n"
    "A failure code (1, 5, 6, 7, 9, 3) wins over 4: the run stopped at the phone that failed.\n";

// The field list is the contract for both the --log lines and the --json "phone" events, so it
// must change together with whatever writes them. The progress rate given here is the limit the
// JSON display's throttle keeps, with the last position always sent.
const char* const kFlashHelp =
    "usage: velkano-cli flash --port PORT --pack N [--count K | --loop] [--log FILE] [--json]\n"
    "\n"
    "Writes language pack N into the phones on PORT, one after another. Switch each phone\n"
    "on when \"Waiting for ignition ...\" shows. Ctrl-C aborts the run.\n"
    "\n"
    "  -p, --port PORT   COM1 ... on Windows; a device such as /dev/ttyUSB0 (or COM1 to COM4\n"
    "                    for /dev/ttyS0 to /dev/ttyS3) elsewhere; velkano-cli ports lists them\n"
    "      --pack N      the pack (velkano-cli packs lists them)\n"
    "  -n, --count K     K phones (default 1)\n"
    "      --loop        phones until Ctrl-C\n"
    "      --log FILE    appends one JSON object per phone to FILE (JSON Lines), on the disk\n"
    "                    before the next phone starts; several flashers may share one FILE.\n"
    "                    A FILE that cannot be opened refuses the run before any phone.\n"
    "      --json        one JSON object per event on stdout instead of text\n"
    "Options take their value as --option VALUE or --option=VALUE.\n"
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
    "it), seconds (from the time to its end), detail (the failure's detail, or null);\n"
    "what was not read is null.\n"
    "\n"
    "--json events all carry event, t (seconds since the run started) and phone: field,\n"
    "range, progress (at most about 25 a second, the last position always sent), message,\n"
    "beep, phone (the record above), end (code, status, phones, flashed, no_pack, failed).\n"
    "\n"
    "exit status: 0 all flashed; 4 some without an image; 1, 5, 6, 7, 9 the failure's code;\n"
    "3 internal error or log not written; 2 bad usage (see velkano-cli --help).\n";

// The output differs by platform: Linux entries carry driver, USB identity and by-id names, while
// Windows entries carry only the device manager name.
const char* const kPortsHelp =
    "usage: velkano-cli ports [--json]\n"
    "\n"
    "Lists the machine's serial ports. On Linux each with its driver, USB vendor:product,\n"
    "serial number and product string, and the /dev/serial/by-id names that point at it;\n"
    "on Windows each COM port with its device manager name. --json: one array of objects.\n";

// Unlike ports, this command takes no options, so its usage line offers no --json.
const char* const kPacksHelp =
    "usage: velkano-cli packs\n"
    "\n"
    "Lists the packs the program carries, with their languages and the software versions\n"
    "each has an image for.\n";

}  // namespace velkano::cli
