#pragma once
// velkano-cli's help: the overview (--help) and the flash command's own (flash --help).
namespace velkano::cli {

extern const char* const kUsage;
extern const char* const kFlashHelp;
extern const char* const kPortsHelp;
extern const char* const kPacksHelp;

}  // namespace velkano::cli
