// PELIKAN's serial link to the controller's monitor.
//
// Principles of operation. Every exchange is a frame that starts with
// FF F9 00 A5 and a type byte, in both directions; each byte is one call of
// the serial service (dos::Int14), so the link works the same whether the
// host tty or a resident driver answers. Requests are built whole, then sent
// byte by byte. Reception is polled: WaitFrameHeader looks for the header,
// PrijemDatZPC reads up to ten frames for the one it expects and up to ten
// passes until one checks, and fills the mirrored controller data.
//
// No wait is without end. A line that stays silent ends the wait after a
// time limit (KORVET_LINK_TIMEOUT_MS, 1000 ms unless set): PrijemDatZPC then
// returns at once, leaves all it fills as it was when it began, and raises
// `lSilent`, which the title row shows until a header comes again; a frame
// sent on a line that takes nothing is given up after the same limit. A
// receive that reports no byte (AH 01h from an empty ring, or AH bit 7 after
// a time-out) is no byte: it is asked again within the limit, not taken as
// 00h, which with an empty ring answering at once would complete false
// headers and stand in for data still on its way.
//
// KORVET_LINK_TRACE names a file that gets every byte sent and received, in
// hexadecimal with the time of day, and the link's notes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "debugger/mechanisms.h"
#include "debugger/watch.h"
#include "protocol/frames.h"

namespace pelikan {

// The frames' bytes are protocol/'s.
using protocol::kBreakClear;
using protocol::kBreakClearAll;
using protocol::kBreakRun;
using protocol::kBreakSet;
using protocol::kFrameHeader;
using protocol::kMechFrame;
using protocol::kStatusFrame;
using protocol::kWatchFrame;
using protocol::kWriteFrame;
inline constexpr int LEN_FRAME_HEADER = static_cast<int>(protocol::kHeaderSize);
inline constexpr int LEN_STATUS_RECORD = static_cast<int>(protocol::kStatusRecordSize);
inline constexpr int MAX_FRAMES_PER_PASS = 10;  // frames looked at for the expected one
inline constexpr int MAX_PASSES = 10;           // passes before the error message
inline constexpr unsigned DIFOLT_LINK_TIMEOUT_MS = 1000;

// What the title row shows while the line is silent.
inline constexpr std::string_view kLinkSilentText = " LINKA MLCI ";

// The serial settings from keys 10..13 of PELIKAN.KNF.
struct SerialSettings {
  std::uint16_t wPort = 0;        // DX of the serial service: COM1 = 0
  std::uint8_t bSpeedCode = 5;    // 4 1200, 5 2400, 6 4800, 7 9600 bit/s
  std::uint8_t bParityCode = 0;   // 0 none, 8 odd, 24 even
  std::uint8_t bStopCode = 0;     // 0 one stop bit, 4 two
  std::uint8_t bInitByte = 0xA3;  // speed × 32 + parity + stop + 3
};

// Characters outside the table, and empty or short keys, give port 0, 2400
// bit/s, no parity and one stop bit.
SerialSettings fSerialSettings(std::string_view sComPort, std::string_view sBaudRate,
                               std::string_view sParityKey, std::string_view sStopBitsKey);

// A request as it goes on the line.
using Frame = protocol::Frame;

// The frames, checksums included. Lists longer than their limit are cut.
Frame fWatchRequest(int wCount, const std::uint16_t* awAddress);
Frame fWriteRequest(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask);
Frame fBreakRequest(std::uint32_t liLine, std::uint8_t bCommand);  // set or clear
Frame fRunRequest();
Frame fClearAllRequest();
Frame fMechRequest(int wCount, const std::uint16_t* awAddress);

// What one PrijemDatZPC came to.
enum class Reception {
  kDone,         // the expected frame came and checked
  kOtherFrames,  // ten frames of other types: ExecState is true
  kFailed,       // ten passes without a good frame: the message is on screen
  kSilent,       // the line stayed silent past the time limit: nothing changed
};

struct LinkState {
  SerialSettings serial;  // derived once at start

  // ---- the mirrored controller data (the watch values go to g.watch) ----
  std::array<std::uint8_t, LEN_STATUS_RECORD> StatusRecord{};  // the last StatusReply
  bool ExecState = false;                                      // true EXEC (running), false STOP
  std::array<std::uint16_t, MAX_MECH> awMechLine{};            // MechReply line words (BCD)
  int bMechLines = 0;                                          // of them, filled by the last reply
  std::uint8_t LastWatchChecksum = 0;  // checksum byte of the last WatchRequest
  std::uint8_t LastMechCount = 0;      // count byte of the last MechRequest

  // ---- the line ----
  unsigned wTimeoutMs = DIFOLT_LINK_TIMEOUT_MS;  // time limit of a silent line
  bool lSilent = false;               // the last wait ran out; cleared by the next header
  bool lStatusInTitleRow = false;     // tracing's status line holds row 1 and shows lSilent itself
  std::string sPortError;             // why the port could not be initialised
  std::shared_ptr<std::FILE> fTrace;  // KORVET_LINK_TRACE, open for the run
  std::string sTraceError;            // why the trace file could not be opened
  std::string sSettingError;          // a setting of the environment that was not taken

  // ---- the trace line being gathered ----
  char cTraceDir = 0;      // 'T' sent, 'R' received, 0 none pending
  std::string sTraceLine;  // time stamp and bytes so far
  int wTraceBytes = 0;     // bytes on it
};

// The run's link state (g.link).
LinkState& Link();
// A fresh link state, as at the start of a run (the trace file closed).
void ResetLink();

// Derives the settings from the four key texts, reads the settings of the
// environment, opens the trace and initialises the port. False when the port
// could not be initialised; sPortError then says why.
bool InitLink(std::string_view sComPort, std::string_view sBaudRate, std::string_view sParityKey,
              std::string_view sStopBitsKey);

// The byte level: one call of the serial service each.
void SendByte(std::uint8_t b);
void SendFrame(const Frame& frame);

// Waits for FF F9 00 A5; false when the time limit passed first.
bool WaitFrameHeader();

// The requests. SendWatchRequest asks for the addresses of g.watch's list;
// SetBreak makes the line g.CurrentBreak.
void SendWatchRequest();
void SetBreak(std::uint16_t wLine);
void ClearBreak(std::uint16_t wLine);
void RunProgram();
void ClearAllBreaks();
void WriteSignalBit(std::uint16_t wAddress, int bBitNumber, bool lState);  // bit number 1..8
void WriteMemoryByte(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask);
void SendMechRequest(int wCount, const std::uint16_t* awAddress);

// Reception of the reply of the given type (1 values, 3 status, 4 mechanisms).
// The values go to the first WatchCount slots of g.watch's list.
Reception PrijemDatZPC(std::uint8_t bExpected);

// The status record, read.
std::uint16_t fStopLineBcd();  // bytes 1-2
bool fStatusRlo();             // bit 6 of byte 4
std::uint16_t fStatusDr();     // bytes 5-6

}  // namespace pelikan
