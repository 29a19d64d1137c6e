// A scenario run to its end without a serial line (--fast): the world acts
// on the controller before every cycle, the chosen variables are recorded,
// and the expectations that failed are reported.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/scenario.h"
#include "sim/world.h"

namespace sim {

struct RecordOptions {
  std::string sFile;  // empty: no record
  std::vector<Operand> aOperand;
  bool lOnChange = false;  // a row only when a value changed
};

// Connects the world (and the recorder) to the controller's cycle starts:
// the settings, follows and expectations due, the sections asked for, a
// row of the record. A section the controller cannot run is reported once
// to warn (when not null).
class WorldLink {
 public:
  WorldLink(Controller& c, const Scenario& sc, WorldIo& io, Recorder* recorder, std::FILE* warn);
  bool Over() const { return lOver_; }  // the scenario's end has come (its expectations checked)
  const World& TheWorld() const { return world_; }

 private:
  World world_;
  std::int64_t liEndMs_;
  bool lOver_ = false;
  bool lWarned_ = false;
};

// Runs the scenario to its end as fast as the machine can. Prints a line
// for each failed expectation to out and a summary to info (when not null),
// writes the JUnit file when sJUnit is not empty. Returns the exit code: 0
// when every expectation held, 1 otherwise or on an error (in sError).
int RunScenarioFast(Controller& c, const Scenario& sc, WorldIo& io, const RecordOptions& record,
                    const std::string& sJUnit, std::FILE* out, std::FILE* info,
                    std::string& sError);

// The failure lines, the JUnit file and the exit code of a finished run.
int ReportOutcomes(const Scenario& sc, const World& w, const std::string& sJUnit, double dSeconds,
                   std::FILE* out, std::FILE* info, std::string& sError);

}  // namespace sim
