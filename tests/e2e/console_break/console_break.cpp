// Stands in for the operator at velkano-cli.exe's console in the tests under Wine: runs a
// console program on a console it shares with it and sends the console a control event
// each time a line comes on this program's standard input ("break": CTRL_BREAK_EVENT,
// else CTRL_C_EVENT), saying on its standard error whether the event went out. It takes
// no event itself. The program gets this program's standard output and error; its exit
// status is this program's.
//   console_break.exe PROGRAM [ARGUMENT...]
#include <windows.h>

#include <string>

namespace {

// An argument as the program's C runtime reads it back: in quotes, a quote and the
// backslashes before it escaped.
std::string Quoted(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  return quoted.append(backslashes * 2, '\\').append(1, '"');
}

void Say(HANDLE err, const std::string& text) {
  DWORD written = 0;
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The handle as one a child inherits.
HANDLE Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
  const HANDLE err = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  if (argc < 2) {
    Say(err, "usage: console_break PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  std::string command;
  for (int i = 1; i < argc; ++i) command.append(i > 1 ? " " : "").append(Quoted(argv[i]));
  // A control event goes to the processes of a console: a new one of our own (Wine starts a
  // program from a pipe on a stand-in that takes none).
  FreeConsole();
  if (!AllocConsole()) Say(err, "console_break: no console: error " + std::to_string(GetLastError()) + "\n");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE none = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = none;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    Say(err, "console_break: cannot start " + command + ": error " + std::to_string(GetLastError()) + "\n");
    return 2;
  }
  // The events are the program's: this one takes none of them.
  SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
  // Each line in: its event to every process of the console.
  static HANDLE lineIn = in, said = err;
  CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(lineIn, &c, 1, &got, nullptr) && got == 1) {
          if (c != '\n') {
            line += c;
            continue;
          }
          const bool ctrlBreak = line == "break";
          const char* name = ctrlBreak ? "CTRL_BREAK_EVENT" : "CTRL_C_EVENT";
          line.clear();
          if (GenerateConsoleCtrlEvent(ctrlBreak ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0))
            Say(said, std::string("console_break: ") + name + " sent\n");
          else
            Say(said, std::string("console_break: ") + name + " not sent: error " + std::to_string(GetLastError()) +
                          "\n");
        }
        return 0;
      },
      nullptr, 0, nullptr);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  return static_cast<int>(status);
}
