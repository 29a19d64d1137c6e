// What PELIKAN holds of the controller, and the one place where a reception
// of the link reaches the program and the screen.
//
// Principles of operation. The link (debugger/link.h) only sends and
// receives; a Reception says what came. ApplyReception puts it into the
// mirrored data: the frame of the expected type read last, even one that
// failed its check (it is overwritten by the next), and the run state, STOP
// after a status frame, EXEC after ten frames of other types; a silent line
// changes nothing. Controller::Receive does that for the link and the state
// a screen was given, and shows what the engineer is to notice: two beeps
// for each status frame that failed its check, and the link's mark (the
// silent line, or the message after ten failed passes) where row 1 has its
// place for it, once when it changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "debugger/link.h"
#include "debugger/mechanisms.h"
#include "debugger/watch.h"

namespace pelikan {

// The mirrored controller data (the watch values live in the watch list).
struct ControllerMirror {
  std::array<std::uint8_t, LEN_STATUS_RECORD> StatusRecord{};  // the last StatusReply
  bool ExecState = false;                                      // true EXEC (running), false STOP
  std::array<std::uint16_t, MAX_MECH> awMechLine{};            // MechReply line words (BCD)
  int bMechLines = 0;                                          // of them, filled by the last reply
  bool lCommError = false;  // the last reception ended after ten failed passes
  // The run state is known from a status reply that checked, or ten other
  // frames; wStateRequests is how many requests had been sent when it came.
  bool lStateKnown = false;
  bool lStatusCame = false;  // StatusRecord holds a reply (else RLO and DR are not shown)
  std::uint32_t wStateRequests = 0;
};

// The run state (stop line, RLO, DR, EXEC) came after the last request.
bool StateFresh(const MonitorLink& link, const ControllerMirror& m);
// It came after the last break, clear or run request: a step may follow it.
bool StateAfterBreakRequest(const MonitorLink& link, const ControllerMirror& m);

// What row 1 shows: the title line, tracing's status line, or the mode of
// Signals. Each shows the link's mark in a place of its own.
enum class TopRow { kTitle, kTraceStatus, kSignalsMode };

// What the engineer is to see of the line: nothing, a silent line, or ten
// failed passes ("Chyba komunikace: PrijemDatZPC()"). A silent line counts
// first.
enum class LinkMark { kNone, kSilent, kCommError };
LinkMark MarkOf(const MonitorLink& link, const ControllerMirror& m);

// What a reception changes of the mirrored data and the watch values.
void ApplyReception(const Reception& r, ControllerMirror& m, WatchState& w);

// The controller as a screen reaches it: the link, and what PELIKAN holds of
// it, passed in; a screen is given one (the run's is TheController()).
class Controller {
 public:
  Controller(MonitorLink& link, ControllerMirror& mirror, WatchState& watch)
      : link_(&link), mirror_(&mirror), watch_(&watch) {}

  MonitorLink& link() const { return *link_; }
  ControllerMirror& mirror() const { return *mirror_; }
  WatchState& watch() const { return *watch_; }
  LinkMark Mark() const { return MarkOf(*link_, *mirror_); }
  bool Fresh() const { return StateFresh(*link_, *mirror_); }

  // PrijemDatZPC, applied to the mirrored data and shown.
  Outcome Receive(std::uint8_t bExpected, Await await = Await::kReply) const;
  // A WatchRequest for the addresses of the watch list's used slots.
  void SendWatchList() const;

 private:
  MonitorLink* link_;
  ControllerMirror* mirror_;
  WatchState* watch_;
};

// The run's controller (g's link, mirror and watch list).
Controller TheController();

// The run's link from the four key texts and the environment, its port
// initialised. What went wrong, each a message for the engineer (the run
// goes on without the controller).
struct LinkStart {
  std::string sPortError;      // the port could not be initialised
  std::string sTraceError;     // KORVET_LINK_TRACE could not be opened
  std::string sSettingError;   // KORVET_LINK_TIMEOUT_MS was not taken
  std::string sServiceNotice;  // a SERLINK registration passed over (not the user's own, gone)
};
LinkStart InitLink(std::string_view sComPort, std::string_view sBaudRate,
                   std::string_view sParityKey, std::string_view sStopBitsKey);

}  // namespace pelikan
