/*
 * Turns what the serial link receives into the program's mirrored controller state, watch values
 * and row 1 mark, and sets that link up. A reception goes through ApplyReception first, and only
 * then is the mark compared and drawn, so the screen shows the updated mirror. Freshness rests on
 * request counts, not on time: the mirror notes the count belonging to its run state, and the
 * link's current counts are compared with it.
 */
#include "debugger/controller.h"

#include <algorithm>

#include "debugger/pelikan.h"
#include "debugger/trace.h"
#include "debugger/windows.h"
#include "dos/dos_screen.h"

namespace pelikan {

void ApplyReception(const Reception& r, ControllerMirror& m, WatchState& w) {
  if (r.outcome == Outcome::kSilent) return;  // the line brought nothing
  if (r.lFrame && r.bExpected == kWatchFrame) {
    for (int i = 0; i < r.wValues; ++i) {
      WatchSlot& slot = w.WatchList[static_cast<std::size_t>(i)];
      slot.bValue = r.abValue[static_cast<std::size_t>(i)];
      slot.lReceived = true;
      slot.lFailed = !r.lChecked;
    }
  }
  if (r.lFrame && r.bExpected == kStatusFrame) {
    m.StatusRecord = r.abStatus;
    m.ExecState = false;
    m.lStatusCame = true;
  }
  // A status frame that failed its check has already replaced StatusRecord and ExecState above,
  // but it doesn't renew the request count, so it can't make an old state count as fresh.
  if ((r.lFrame && r.lChecked && r.bExpected == kStatusFrame) ||
      r.outcome == Outcome::kOtherFrames) {
    m.lStateKnown = true;
    m.wStateRequests = r.wRequestsBefore;
  }
  if (r.lFrame && r.bExpected == kMechFrame) {
    for (int i = 0; i < r.wMechLines; ++i)
      m.awMechLine[static_cast<std::size_t>(i)] = r.awMechLine[static_cast<std::size_t>(i)];
    m.bMechLines = r.wMechLines;
  }
  if (r.outcome == Outcome::kOtherFrames) m.ExecState = true;
  m.lCommError = r.outcome == Outcome::kFailed;
}

bool StateFresh(const MonitorLink& link, const ControllerMirror& m) {
  // Equality means one further request makes the state stale: known at count 7, it is no longer
  // fresh once RequestsSent() is 8, yet it still passes StateAfterBreakRequest if the last break
  // request was 6.
  return m.lStateKnown && m.wStateRequests == link.RequestsSent();
}

bool StateAfterBreakRequest(const MonitorLink& link, const ControllerMirror& m) {
  return m.lStateKnown && m.wStateRequests >= link.LastBreakRequest();
}

LinkMark MarkOf(const MonitorLink& link, const ControllerMirror& m) {
  if (link.Silent()) return LinkMark::kSilent;
  return m.lCommError ? LinkMark::kCommError : LinkMark::kNone;
}

Outcome Controller::Receive(std::uint8_t bExpected, Await await) const {
  // Taken before the reception, because both the link's silence and lCommError may change below.
  const LinkMark before = Mark();
  const Reception r = link_->PrijemDatZPC(bExpected, await);
  if (bExpected == kStatusFrame) {
    for (int i = 0; i < r.wFailedPasses; ++i) {
      Beep();
      Beep();
    }
  }
  ApplyReception(r, *mirror_, *watch_);
  // The mark is drawn when it changes, in the place row 1 has for it: ten
  // failed passes after ten more are told once, and nothing scrolls.
  if (const LinkMark mark = Mark(); mark != before) {
    switch (g.topRow) {
      case TopRow::kTitle:
        ShowLinkIndicator(mark, before);
        break;
      case TopRow::kTraceStatus:
        ShowStatusLine(*mirror_, mark, Fresh());
        break;
      case TopRow::kSignalsMode:
        ShowSignalsMark(mark);
        break;
    }
  }
  return r.outcome;
}

void Controller::SendWatchList() const {
  std::uint16_t awAddress[MAX_WATCH];
  // The clamp keeps the loop within awAddress; a count of 0 still sends a request.
  const int wCount = std::clamp(watch_->WatchCount, 0, MAX_WATCH);
  for (int i = 0; i < wCount; ++i)
    awAddress[i] = watch_->WatchList[static_cast<std::size_t>(i)].wAddress;
  link_->SendWatchRequest(wCount, awAddress);
}

Controller TheController() {
  // The Controller holds only pointers into g, so each one returned here works on the same state.
  return Controller(g.link, g.controller, g.watch);
}

LinkStart InitLink(std::string_view sComPort, std::string_view sBaudRate,
                   std::string_view sParityKey, std::string_view sStopBitsKey) {
  const SerialSettings serial = fSerialSettings(sComPort, sBaudRate, sParityKey, sStopBitsKey);
  // What PELIKAN reads is never a trace.
  LinkEnvironment env = ReadLinkEnvironment(
      {std::string(kConfigFileName), ListingFileName(g.cfg[kProjectName]), g.cfg[kMapFileName],
       ReducedMapName(g.cfg[kMapFileName]), g.cfg[kExtraDeclFile]});
  LinkStart start;
  start.sTraceError = env.sTraceError;
  start.sSettingError = env.sSettingError;
  g.link = MonitorLink(SerialPort(serial.wPort), DosClock(),
                       LinkTrace(std::move(env.fTrace), env.sTraceName), env.wTimeoutMs);
  if (!g.link.InitPort(serial.bInitByte)) start.sPortError = g.link.PortError();
  start.sServiceNotice = g.link.TakeServiceNotice();
  return start;
}

}  // namespace pelikan
