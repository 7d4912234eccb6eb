#pragma once
// The operator's inputs of a run under test: the port box on COM1, the pack chosen (1
// unless the test says), and the auto-loop box answered from a script, one answer after
// each phone (none left: the run ends).
#include <deque>
#include <string>

#include "run/operator_inputs.h"

namespace velkano::test {

class ScriptedInputs : public OperatorInputs {
 public:
  std::string PortName() override { return "COM1"; }
  int PackNumber() override { return pack; }
  bool AutoLoop() override {
    if (autoLoop.empty()) return false;
    const bool next = autoLoop.front();
    autoLoop.pop_front();
    return next;
  }
  int pack = 1;
  std::deque<bool> autoLoop;
};

}  // namespace velkano::test
