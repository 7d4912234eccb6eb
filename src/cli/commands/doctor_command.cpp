#include "cli/commands/doctor_command.h"

#include <algorithm>
#include <cstdio>

#include "cli/terminal/printable.h"

namespace velkano::cli {

namespace {

using Weight = SetupFinding::Weight;

// "/dev/ttyUSB0: problem: WHAT. Fix: HOW" (a finding's words come partly from outside:
// program names, product strings).
std::string Line(const SetupFinding& finding) {
  const char* label = finding.weight == Weight::Ready ? "ready" : finding.weight == Weight::Advice ? "advice" : "problem";
  std::string line = Printable(finding.where) + ": " + label + ": " + Printable(finding.what);
  if (!finding.fix.empty()) line += ". Fix: " + Printable(finding.fix);
  return line + "\n";
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string DoctorText(const std::vector<SetupFinding>& findings) {
  std::string text;
  for (const SetupFinding& finding : findings) text += Line(finding);
  const auto count = [&findings](Weight weight) {
    return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                  [weight](const SetupFinding& f) { return f.weight == weight; }));
  };
  const std::size_t problems = count(Weight::Problem), advice = count(Weight::Advice);
  text += problems == 0 ? std::string("nothing stands in the way of flashing")
                        : Count(problems, "problem stands", "problems stand") + " in the way of flashing";
  if (advice > 0) text += " (" + Count(advice, "piece", "pieces") + " of advice)";
  return text + "\n";
}

int Doctor(const std::vector<std::string>& ports) {
  const auto findings = CheckSerialSetup(ports);
  std::printf("%s", DoctorText(findings).c_str());
  const bool problem = std::any_of(findings.begin(), findings.end(),
                                   [](const SetupFinding& f) { return f.weight == Weight::Problem; });
  return problem ? kDoctorProblem : kDoctorClear;
}

}  // namespace velkano::cli
