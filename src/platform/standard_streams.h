#pragma once
// The standard streams of a program started with one of them closed.

namespace velkano {

// Opens the null device on any of the standard descriptors 0 to 2 that is closed, so that
// no file the program opens later (the serial port above all) gets one of them and
// receives text meant for the console. First thing in main.
void ProtectStandardStreams();

}  // namespace velkano
