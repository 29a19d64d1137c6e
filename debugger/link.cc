#include "debugger/link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "debugger/pelikan.h"
#include "debugger/windows.h"
#include "dos/dos_process.h"
#include "dos/dos_screen.h"
#include "dos/dos_serial.h"
#include "dos/dos_timer.h"

namespace pelikan {

namespace {

constexpr int kTraceBytesPerLine = 16;
constexpr char kCommError[] = "Chyba komunikace: PrijemDatZPC()";

// ---- trace ------------------------------------------------------------------

std::string TimeOfDay() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  return buf;
}

void TraceFlush() {
  LinkState& L = g.link;
  if (L.fTrace == nullptr || L.cTraceDir == 0) return;
  L.sTraceLine += '\n';
  std::fputs(L.sTraceLine.c_str(), L.fTrace.get());
  std::fflush(L.fTrace.get());
  L.sTraceLine.clear();
  L.cTraceDir = 0;
  L.wTraceBytes = 0;
}

void TraceByte(char cDir, std::uint8_t b) {
  LinkState& L = g.link;
  if (L.fTrace == nullptr) return;
  if (L.cTraceDir != cDir || L.wTraceBytes == kTraceBytesPerLine) TraceFlush();
  if (L.cTraceDir == 0) {
    L.cTraceDir = cDir;
    L.sTraceLine = TimeOfDay() + (cDir == 'T' ? " TX" : " RX");
  }
  char hex[4];
  std::snprintf(hex, sizeof hex, " %02X", b);
  L.sTraceLine += hex;
  ++L.wTraceBytes;
}

void TraceNote(const std::string& sNote) {
  LinkState& L = g.link;
  if (L.fTrace == nullptr) return;
  TraceFlush();
  std::fprintf(L.fTrace.get(), "%s -- %s\n", TimeOfDay().c_str(), sNote.c_str());
  std::fflush(L.fTrace.get());
}

std::string Hex2(std::uint8_t b) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", b);
  return buf;
}

// ---- byte level ---------------------------------------------------------------

// The next byte that really came, waiting until the deadline at most. A
// receive that answers "no byte" is asked again; one that answers at once is
// asked again after a millisecond, so an empty ring is not polled flat out.
std::optional<std::uint8_t> ReceiveByte(std::uint64_t liDeadline) {
  LinkState& L = g.link;
  for (;;) {
    const std::uint64_t liNow = dos::MonotonicMs();
    if (liNow >= liDeadline) return std::nullopt;
    dos::SetSerialTimeout(L.serial.wPort, static_cast<unsigned>(liDeadline - liNow));
    const std::uint16_t wAx = dos::Int14(dos::kSerialReceive, 0, L.serial.wPort);
    const std::uint8_t bAh = static_cast<std::uint8_t>(wAx >> 8);
    if (bAh != 0x01 && (bAh & dos::kLineTimeout) == 0) {
      const std::uint8_t b = static_cast<std::uint8_t>(wAx & 0xFF);
      TraceByte('R', b);
      return b;
    }
    if (dos::MonotonicMs() == liNow) dos::Delay(1);
  }
}

std::uint64_t Deadline() {
  return dos::MonotonicMs() + g.link.wTimeoutMs;
}

std::optional<std::uint8_t> NextByte() {
  return ReceiveByte(Deadline());
}

// What a reception may change, kept so that a silent line can leave it all
// as it was when the reception began (a failed pass before the silence too).
struct Mirror {
  std::array<std::uint8_t, MAX_WATCH> abValue;  // of the watch slots
  std::array<bool, MAX_WATCH> alReceived;
  std::array<std::uint8_t, LEN_STATUS_RECORD> StatusRecord;
  bool ExecState;
  std::array<std::uint16_t, MAX_MECH> awMechLine;
  int bMechLines;
};

Mirror Keep() {
  const LinkState& L = g.link;
  Mirror m{{}, {}, L.StatusRecord, L.ExecState, L.awMechLine, L.bMechLines};
  for (std::size_t i = 0; i < MAX_WATCH; ++i) {
    m.abValue[i] = g.watch.WatchList[i].bValue;
    m.alReceived[i] = g.watch.WatchList[i].lReceived;
  }
  return m;
}

// The indicator in the title row follows the flag, unless tracing's status
// line stands there.
void SetSilent(bool lSilent) {
  LinkState& L = g.link;
  if (L.lSilent == lSilent) return;
  L.lSilent = lSilent;
  if (!L.lStatusInTitleRow) ShowLinkIndicator();
}

Reception Silent(const Mirror& before) {
  LinkState& L = g.link;
  for (std::size_t i = 0; i < MAX_WATCH; ++i) {
    g.watch.WatchList[i].bValue = before.abValue[i];
    g.watch.WatchList[i].lReceived = before.alReceived[i];
  }
  L.StatusRecord = before.StatusRecord;
  L.ExecState = before.ExecState;
  L.awMechLine = before.awMechLine;
  L.bMechLines = before.bMechLines;
  if (!L.lSilent) TraceNote("linka mlci " + std::to_string(L.wTimeoutMs) + " ms");
  SetSilent(true);
  TraceFlush();
  return Reception::kSilent;
}

// ---- frames -------------------------------------------------------------------

}  // namespace

// ---- settings -------------------------------------------------------------------

SerialSettings fSerialSettings(std::string_view sComPort, std::string_view sBaudRate,
                               std::string_view sParityKey, std::string_view sStopBitsKey) {
  SerialSettings s;
  if (sComPort.size() >= 4 && sComPort[3] == '2') s.wPort = 1;
  if (!sBaudRate.empty()) {
    switch (sBaudRate[0]) {
      case '1':
        s.bSpeedCode = 4;
        break;
      case '4':
        s.bSpeedCode = 6;
        break;
      case '9':
        s.bSpeedCode = 7;
        break;
      default:
        s.bSpeedCode = 5;
        break;
    }
  }
  if (!sParityKey.empty() && sParityKey[0] == '1') s.bParityCode = 8;
  if (!sParityKey.empty() && sParityKey[0] == '2') s.bParityCode = 24;
  if (!sStopBitsKey.empty() && sStopBitsKey[0] == '2') s.bStopCode = 4;
  s.bInitByte = static_cast<std::uint8_t>(s.bSpeedCode * 32 + s.bParityCode + s.bStopCode + 3);
  return s;
}

// ---- frames -----------------------------------------------------------------------

Frame fWatchRequest(int wCount, const std::uint16_t* awAddress) {
  return protocol::EncodeWatchRequest(
      {awAddress, static_cast<std::size_t>(std::clamp(wCount, 0, MAX_WATCH))});
}

Frame fMechRequest(int wCount, const std::uint16_t* awAddress) {
  return protocol::EncodeMechRequest(
      {awAddress, static_cast<std::size_t>(std::clamp(wCount, 0, MAX_MECH))});
}

Frame fWriteRequest(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask) {
  return protocol::EncodeWriteRequest(wAddress, bValue, bMask);
}

Frame fBreakRequest(std::uint32_t liLine, std::uint8_t bCommand) {
  return protocol::EncodeBreakRequest(liLine, static_cast<protocol::BreakCommand>(bCommand));
}

Frame fRunRequest() {
  return protocol::EncodeRunRequest();
}

Frame fClearAllRequest() {
  return protocol::EncodeClearAllRequest();
}

// ---- state -------------------------------------------------------------------------

LinkState& Link() {
  return g.link;
}

void ResetLink() {
  TraceFlush();
  g.link = LinkState{};
}

bool InitLink(std::string_view sComPort, std::string_view sBaudRate, std::string_view sParityKey,
              std::string_view sStopBitsKey) {
  LinkState& L = g.link;
  L.serial = fSerialSettings(sComPort, sBaudRate, sParityKey, sStopBitsKey);
  L.wTimeoutMs = DIFOLT_LINK_TIMEOUT_MS;
  L.sSettingError.clear();
  L.sTraceError.clear();
  if (std::optional<std::string> sMs = dos::GetEnv("KORVET_LINK_TIMEOUT_MS")) {
    char* end = nullptr;
    const unsigned long ms = std::strtoul(sMs->c_str(), &end, 10);
    if (!sMs->empty() && *end == '\0' && ms > 0 && ms <= 3600000) {
      L.wTimeoutMs = static_cast<unsigned>(ms);
    } else {
      L.sSettingError = "KORVET_LINK_TIMEOUT_MS=" + *sMs +
                        ": neplatna hodnota (1 az 3600000), plati " +
                        std::to_string(DIFOLT_LINK_TIMEOUT_MS) + " ms";
    }
  }
  if (std::optional<std::string> sTrace = dos::GetEnv("KORVET_LINK_TRACE");
      sTrace && !sTrace->empty() && L.fTrace == nullptr) {
    if (std::FILE* f = std::fopen(sTrace->c_str(), "a")) {
      L.fTrace.reset(f, [](std::FILE* p) { std::fclose(p); });
    } else {
      L.sTraceError = *sTrace + ": " + std::strerror(errno);
    }
  }
  const std::uint16_t wAx = dos::Int14(dos::kSerialInit, L.serial.bInitByte, L.serial.wPort);
  TraceNote("COM" + std::to_string(L.serial.wPort + 1) + " inicializace " +
            Hex2(L.serial.bInitByte) + " -> AX " + Hex2(static_cast<std::uint8_t>(wAx >> 8)) +
            Hex2(static_cast<std::uint8_t>(wAx & 0xFF)));
  L.sPortError = dos::SerialError(L.serial.wPort);
  if (!L.sPortError.empty()) TraceNote(L.sPortError);
  return L.sPortError.empty();
}

// ---- byte level ------------------------------------------------------------------

namespace {

// One byte, waiting for room on the line until the deadline at most. The
// status is not acted on; a time-out is only noted in the trace.
bool SendUntil(std::uint8_t b, std::uint64_t liDeadline) {
  const std::uint64_t liNow = dos::MonotonicMs();
  dos::SetSerialTimeout(g.link.serial.wPort,
                        liNow >= liDeadline ? 0 : static_cast<unsigned>(liDeadline - liNow));
  TraceByte('T', b);
  const std::uint16_t wAx = dos::Int14(dos::kSerialSend, b, g.link.serial.wPort);
  return (wAx >> 8 & dos::kLineTimeout) == 0;
}

}  // namespace

void SendByte(std::uint8_t b) {
  if (!SendUntil(b, Deadline())) TraceNote("vysilani: cas vyprsel");
}

// A line that takes nothing holds the whole frame no longer than the time
// limit, not the limit once per byte.
void SendFrame(const Frame& frame) {
  const std::uint64_t liDeadline = Deadline();
  bool lSent = true;
  for (int i = 0; i < frame.wLength; ++i)
    lSent = SendUntil(frame.abByte[static_cast<std::size_t>(i)], liDeadline) && lSent;
  if (!lSent) TraceNote("vysilani: cas vyprsel");
  TraceFlush();
}

bool WaitFrameHeader() {
  const std::uint64_t liDeadline = Deadline();
  int matched = 0;
  while (matched < LEN_FRAME_HEADER) {
    std::optional<std::uint8_t> b = ReceiveByte(liDeadline);
    if (!b) return false;
    // A mismatch starts again with the next byte; it is not itself tried as FF.
    matched = *b == kFrameHeader[matched] ? matched + 1 : 0;
  }
  SetSilent(false);
  return true;
}

// ---- requests ----------------------------------------------------------------------

void SendWatchRequest() {
  std::uint16_t awAddress[MAX_WATCH];
  const int wCount = std::clamp(g.watch.WatchCount, 0, MAX_WATCH);
  for (int i = 0; i < wCount; ++i)
    awAddress[i] = g.watch.WatchList[static_cast<std::size_t>(i)].wAddress;
  const Frame f = fWatchRequest(wCount, awAddress);
  g.link.LastWatchChecksum = f.abByte[static_cast<std::size_t>(f.wLength - 1)];
  SendFrame(f);
}

void SetBreak(std::uint16_t wLine) {
  SendFrame(fBreakRequest(wLine, kBreakSet));
  g.CurrentBreak = wLine;
}

void ClearBreak(std::uint16_t wLine) {
  SendFrame(fBreakRequest(wLine, kBreakClear));
}

void RunProgram() {
  SendFrame(fRunRequest());
}

void ClearAllBreaks() {
  SendFrame(fClearAllRequest());
}

void WriteSignalBit(std::uint16_t wAddress, int bBitNumber, bool lState) {
  const std::uint8_t bMask = static_cast<std::uint8_t>(1u << ((bBitNumber - 1) & 7));
  SendFrame(fWriteRequest(wAddress, lState ? 0xFF : 0x00, bMask));
}

void WriteMemoryByte(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask) {
  SendFrame(fWriteRequest(wAddress, bValue, bMask));
}

void SendMechRequest(int wCount, const std::uint16_t* awAddress) {
  const Frame f = fMechRequest(wCount, awAddress);
  g.link.LastMechCount = f.abByte[LEN_FRAME_HEADER + 1];
  SendFrame(f);
}

// ---- reception ---------------------------------------------------------------------

Reception PrijemDatZPC(std::uint8_t bExpected) {
  LinkState& L = g.link;
  const Mirror before = Keep();
  for (int wPass = 1; wPass <= MAX_PASSES; ++wPass) {
    bool lFound = false;
    for (int wFrame = 0; wFrame < MAX_FRAMES_PER_PASS && !lFound; ++wFrame) {
      if (!WaitFrameHeader()) return Silent(before);
      std::optional<std::uint8_t> bType = NextByte();
      if (!bType) return Silent(before);
      lFound = *bType == bExpected;
    }
    if (!lFound) {
      L.ExecState = true;
      TraceFlush();
      return Reception::kOtherFrames;
    }

    bool lGood = true;
    if (bExpected == kWatchFrame) {
      const int wCount = std::clamp(g.watch.WatchCount, 0, MAX_WATCH);
      for (int i = 0; i < wCount; ++i) {
        std::optional<std::uint8_t> b = NextByte();
        if (!b) return Silent(before);
        WatchSlot& slot = g.watch.WatchList[static_cast<std::size_t>(i)];
        slot.bValue = *b;
        slot.lReceived = true;
      }
      std::optional<std::uint8_t> bFinal = NextByte();
      if (!bFinal) return Silent(before);
      lGood = *bFinal == L.LastWatchChecksum;
      if (!lGood)
        TraceNote("hodnoty: koncovy bajt " + Hex2(*bFinal) + ", ocekavan " +
                  Hex2(L.LastWatchChecksum));
    } else if (bExpected == kStatusFrame) {
      for (std::uint8_t& b : L.StatusRecord) {
        std::optional<std::uint8_t> got = NextByte();
        if (!got) return Silent(before);
        b = *got;
      }
      std::optional<std::uint8_t> bSum = NextByte();
      if (!bSum) return Silent(before);
      const std::uint8_t bWant = protocol::StatusRecord{L.StatusRecord}.Checksum();
      lGood = *bSum == bWant;
      if (!lGood) {
        TraceNote("stav: kontrolni soucet " + Hex2(*bSum) + ", ocekavan " + Hex2(bWant));
        Beep();
        Beep();
      }
      L.ExecState = false;
    } else if (bExpected == kMechFrame) {
      std::optional<std::uint8_t> bCount = NextByte();
      if (!bCount) return Silent(before);
      // LastMechCount never exceeds the table: requests are cut to it.
      const int c = *bCount == L.LastMechCount ? std::min<int>(*bCount, MAX_MECH) : 0;
      for (int i = 0; i < c; ++i) {
        std::optional<std::uint8_t> lo = NextByte();
        if (!lo) return Silent(before);
        std::optional<std::uint8_t> hi = NextByte();
        if (!hi) return Silent(before);
        L.awMechLine[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(*hi << 8 | *lo);
      }
      if (!NextByte()) return Silent(before);  // the final byte, not looked at
      L.bMechLines = c;
    }
    if (lGood) {
      TraceFlush();
      return Reception::kDone;
    }
  }
  TraceNote(kCommError);
  dos::ScreenWriteLine(kCommError);
  return Reception::kFailed;
}

// ---- the status record ---------------------------------------------------------------

std::uint16_t fStopLineBcd() {
  return protocol::StatusRecord{g.link.StatusRecord}.StopLineBcd();
}

bool fStatusRlo() {
  return protocol::StatusRecord{g.link.StatusRecord}.Rlo();
}

std::uint16_t fStatusDr() {
  return protocol::StatusRecord{g.link.StatusRecord}.Dr();
}

}  // namespace pelikan
