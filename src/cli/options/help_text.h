#pragma once
// velkano-cli's help: the overview (--help) and each command's own (flash --help, ...).
namespace velkano::cli {

extern const char* const kUsage;
extern const char* const kFlashHelp;
extern const char* const kPortsHelp;
extern const char* const kPacksHelp;
extern const char* const kReportHelp;

}  // namespace velkano::cli
