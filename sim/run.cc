/*
 * Ties a scenario's world to the controller's cycles and turns the result into a report and an
 * exit status. WorldLink hooks the start of a cycle; RunScenarioFast runs cycles without waiting
 * until the link says the scenario is over, then passes the outcomes to ReportOutcomes.
 */
#include "sim/run.h"

#include <chrono>

namespace sim {

// The installed callback refers to this link, the controller, io and the recorder, so all must
// stay in place for every cycle run with it.
WorldLink::WorldLink(Controller& c, const Scenario& sc, WorldIo& io, Recorder* recorder,
                     std::FILE* warn)
    : world_(sc, io), liEndMs_(ScenarioEndMs(sc)) {
  // Past the scenario's end the follows still answer (a session on the
  // line goes on); a fast run ends there.
  c.onCycleStart = [this, &c, &io, recorder, warn](std::int64_t liNowMs) {
    std::vector<TimedKind> aSection;
    world_.BeginCycle(liNowMs, aSection);
    for (TimedKind k : aSection)
      if (!c.RequestSection(k) && warn && !lWarned_) {
        // Silences only repeated warnings; later sections are still requested.
        lWarned_ = true;
        std::fprintf(warn,
                     "korvet-sim: warning: the scripted walk runs no sections: pis_clear "
                     "and pis_halt do nothing\n");
      }
    // Sampled after BeginCycle, so the record includes what the world did at this time.
    if (recorder) recorder->Sample(liNowMs, io);
    lOver_ = liNowMs >= liEndMs_;
  };
}

int ReportOutcomes(const Scenario& sc, const World& w, const std::string& sJUnit, double dSeconds,
                   std::FILE* out, std::FILE* info, std::string& sError) {
  for (const Outcome& o : w.Outcomes())
    if (o.lFailed) std::fprintf(out, "%s\n", FailureText(sc, o).c_str());
  // Flushed before the summary, so failures come first when both streams share a destination.
  std::fflush(out);
  if (!sJUnit.empty() && !WriteJUnit(sJUnit, sc, w.Outcomes(), dSeconds, sError)) return 1;
  if (info)
    std::fprintf(info, "korvet-sim: %s: %zu of %zu expectations held\n", sc.sName.c_str(),
                 w.Outcomes().size() - w.Failures(), w.Outcomes().size());
  return w.Failures() ? 1 : 0;
}

int RunScenarioFast(Controller& c, const Scenario& sc, WorldIo& io, const RecordOptions& record,
                    const std::string& sJUnit, std::FILE* out, std::FILE* info,
                    std::string& sError) {
  auto t0 = std::chrono::steady_clock::now();
  Recorder recorder;
  if (!record.sFile.empty() &&
      !recorder.Open(record.sFile, record.aOperand, record.lOnChange, sError))
    return 1;
  // Without an info stream, warnings still reach stderr.
  WorldLink link(c, sc, io, record.sFile.empty() ? nullptr : &recorder, info ? info : stderr);
  std::vector<std::string> asEvent;
  // Nobody sets a breakpoint here: every run ends a cycle.
  while (!link.Over()) {
    c.RunCycle({}, asEvent);
    asEvent.clear();
    // A fault ends the run with an error and no outcome report.
    if (!c.FaultText().empty()) {
      sError = c.FaultText();
      return 1;
    }
  }
  if (!recorder.Close(sError)) return 1;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return ReportOutcomes(sc, link.TheWorld(), sJUnit, seconds, out, info, sError);
}

}  // namespace sim
