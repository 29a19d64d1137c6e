// PELIKAN's serial link to the controller's monitor.
//
// Principles of operation. Every exchange is a frame that starts with
// FF F9 00 A5 and a type byte, in both directions; each byte is one call of
// the serial service (dos::Int14), so the link works the same whether the
// host tty or a resident driver answers. The link is an object that holds
// the port, the clock and the trace file and nothing of the screens: it
// sends requests, built whole and sent byte by byte, and PrijemDatZPC
// returns a Reception, the reply it received (or the last frame of that
// type that failed its check, other frames, or a silent line). What a
// reception means for the screen (the mirrored data, two beeps for a status
// reply that failed, the silent mark, the message after ten failed passes)
// is the screens' to apply (debugger/controller.h).
//
// No wait is without end. A line that stays silent ends the wait after a
// time limit (KORVET_LINK_TIMEOUT_MS, 1000 ms unless set): the reception is
// then kSilent and brings nothing, however much of a frame had come; a frame
// sent on a line that takes nothing is given up after the same limit. A
// receive that reports no byte (AH 01h from an empty ring, or AH bit 7 after
// a time-out) is no byte: it is asked again within the limit, not taken as
// 00h, which with an empty ring answering at once would complete false
// headers and stand in for data still on its way.
//
// Every request goes through SendFrame and every byte received through
// ReceiveByte, so the rule about what the line held before a request has one
// place; each reception says how many requests had been sent when its frame
// came, and when.
//
// What is shown is what the controller says now. Its monitor has no flow
// control: it repeats status replies while the program stands and watch
// replies without being asked, and the host tty or SERLINK's ring keeps
// what came while nobody read (the BIOS's port, holding one byte, lost it).
// So the bytes queued for the port are dropped through the serial service
// (function 0Ah) before every request, and when a wait for a repeated reply
// begins (Await::kRepeated): a reply then is never older than the request
// that asked for it, nor a repeated one older than the wait and a frame.
//
// KORVET_LINK_TRACE names a file that gets every byte sent and received, in
// hexadecimal with the time of day, and the link's notes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// What the screen shows after ten failed passes (the trace notes it too).
inline constexpr std::string_view kCommError = "Chyba komunikace: PrijemDatZPC()";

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

// What a reception waits for: the reply to the request sent last (the bytes
// queued before it were dropped as it went), or a reply the controller
// repeats unasked (the queued bytes are dropped as the wait begins).
enum class Await { kReply, kRepeated };

// What one PrijemDatZPC came to.
enum class Outcome {
  kReply,        // the expected frame came and checked
  kOtherFrames,  // ten frames of other types: the program is taken to run
  kFailed,       // ten passes without a good frame
  kSilent,       // the line stayed silent past the time limit: nothing was received
};

// One reception of the reply of one type.
struct Reception {
  std::uint8_t bExpected = 0;
  Outcome outcome = Outcome::kSilent;
  int wPasses = 0;        // passes begun
  int wFailedPasses = 0;  // frames of the type read whole that failed their check

  // The frame of the expected type read last, the reply itself or the last
  // that failed its check; none after ten other frames at once, nor on a
  // silent line (a frame cut off by the silence, or failed passes before
  // it, bring nothing).
  bool lFrame = false;
  bool lChecked = false;                                   // it passed its check (outcome kReply)
  std::array<std::uint8_t, MAX_WATCH> abValue{};           // WatchReply: the values
  int wValues = 0;                                         //   as many as the request asked
  std::array<std::uint8_t, LEN_STATUS_RECORD> abStatus{};  // StatusReply: the record
  std::array<std::uint16_t, MAX_MECH> awMechLine{};        // MechReply: the line words (BCD)
  int wMechLines = 0;                                      //   of them, 0 for another count
  std::uint64_t liFrameMs = 0;                             // when its last byte came
  std::uint32_t wRequestsBefore = 0;                       // requests sent by then (every outcome)
};

// The serial service for one port: each call one Int14 with DX = the port.
class SerialPort {
 public:
  explicit SerialPort(std::uint16_t wPort = 0) : wPort_(wPort) {}
  std::uint16_t Port() const { return wPort_; }
  // AX of the initialisation; Error() then says whether the port works.
  std::uint16_t Init(std::uint8_t bInitByte);
  // AX of a send or a receive that waits at most ms.
  std::uint16_t Send(std::uint8_t b, unsigned ms);
  std::uint16_t Receive(unsigned ms);
  // AX of the line and modem status.
  std::uint16_t Status();
  // AX of dropping the bytes received and not read yet.
  std::uint16_t Purge();
  // Why the port does not work; empty while it does.
  std::string Error() const;
  // What the service found wrong with a resident handler's registration.
  std::string TakeNotice();

 private:
  std::uint16_t wPort_;
};

// Time as the link needs it: a clock that only runs forward, and a wait.
class LinkClock {
 public:
  virtual ~LinkClock() = default;
  virtual std::uint64_t NowMs() = 0;
  virtual void Delay(unsigned ms) = 0;
};
// The DOS layer's clock (virtual under tests).
LinkClock& DosClock();

// The trace file of the line: bytes gathered into lines of 16 by direction,
// each line with the time of day, and notes. Without a file it does nothing.
class LinkTrace {
 public:
  LinkTrace() = default;
  explicit LinkTrace(std::shared_ptr<std::FILE> file, std::string sName = {})
      : file_(std::move(file)), sName_(std::move(sName)) {}
  ~LinkTrace() { Flush(); }
  LinkTrace(LinkTrace&& other) noexcept { *this = std::move(other); }
  LinkTrace& operator=(LinkTrace&& other) noexcept;
  LinkTrace(const LinkTrace&) = delete;
  LinkTrace& operator=(const LinkTrace&) = delete;

  void Byte(char cDir, std::uint8_t b);  // 'T' sent, 'R' received
  void Note(const std::string& sNote);
  void Flush();  // ends the line being gathered
  // The first write that failed ("FILE: why"), once; empty when none did.
  std::string TakeError() { return std::exchange(sError_, {}); }

 private:
  void Check();  // notes a write that failed, the first time

  std::shared_ptr<std::FILE> file_;
  std::string sName_;   // for the error
  std::string sError_;  // not taken yet
  bool lFailed_ = false;
  char cDir_ = 0;      // 'T' sent, 'R' received, 0 none pending
  std::string sLine_;  // time stamp and bytes so far
  int wBytes_ = 0;     // bytes on it
};

// What the environment sets for the link: the time limit and the trace file.
struct LinkEnvironment {
  unsigned wTimeoutMs = DIFOLT_LINK_TIMEOUT_MS;
  std::shared_ptr<std::FILE> fTrace;  // KORVET_LINK_TRACE, open for the run
  std::string sTraceName;             // its name
  std::string sTraceError;            // why the trace file could not be opened
  std::string sSettingError;          // a setting that was not taken
};
// Reads KORVET_LINK_TIMEOUT_MS and opens KORVET_LINK_TRACE (appending). A
// trace that is one of asInput (the listing, the map) is refused.
LinkEnvironment ReadLinkEnvironment(const std::vector<std::string>& asInput = {});

class MonitorLink {
 public:
  // A link on COM1 without a trace, as before the port is initialised.
  MonitorLink() = default;
  MonitorLink(SerialPort port, LinkClock& clock, LinkTrace trace,
              unsigned wTimeoutMs = DIFOLT_LINK_TIMEOUT_MS);

  // Initialises the port; false when it does not work, PortError() then
  // says why.
  bool InitPort(std::uint8_t bInitByte);
  const std::string& PortError() const { return sPortError_; }
  const SerialPort& Port() const { return port_; }
  unsigned TimeoutMs() const { return wTimeoutMs_; }

  // The byte level: one call of the serial service each.
  void SendByte(std::uint8_t b);
  // Every request goes through here: what the port queued before it is
  // dropped first.
  void SendFrame(const Frame& frame);
  // Drops the bytes queued for the port (the serial service's function 0Ah).
  void DropQueued();
  // Waits for FF F9 00 A5; false when the time limit passed first.
  bool WaitFrameHeader();

  // The requests. A WatchRequest's count and checksum, and a MechRequest's
  // count, are kept for the replies that answer them.
  void SendWatchRequest(int wCount, const std::uint16_t* awAddress);
  void SetBreak(std::uint16_t wLine);
  void ClearBreak(std::uint16_t wLine);
  void RunProgram();
  void ClearAllBreaks();
  void WriteSignalBit(std::uint16_t wAddress, int bBitNumber, bool lState);  // bit number 1..8
  void WriteMemoryByte(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask);
  void SendMechRequest(int wCount, const std::uint16_t* awAddress);

  // Reception of the reply of the given type (1 values, 3 status, 4
  // mechanisms): ten frames for the type, ten passes until one checks.
  // kRepeated drops what the port queued first.
  Reception PrijemDatZPC(std::uint8_t bExpected, Await await = Await::kReply);

  // A byte is waiting to be received (the line status's data-ready bit).
  bool DataReady();
  // What the serial service found wrong with a resident handler's
  // registration, once; empty when nothing.
  std::string TakeServiceNotice() { return port_.TakeNotice(); }
  // The trace's first write error, once; empty when none.
  std::string TakeTraceError() { return trace_.TakeError(); }
  // The last wait ran out; a header that comes clears it.
  bool Silent() const { return lSilent_; }

  std::uint8_t LastWatchChecksum() const { return bLastWatchChecksum_; }
  int LastWatchCount() const { return wLastWatchCount_; }
  std::uint8_t LastMechCount() const { return bLastMechCount_; }
  std::uint32_t RequestsSent() const { return wRequests_; }
  std::uint64_t LastRequestMs() const { return liLastRequestMs_; }
  // RequestsSent() just after the last break, clear or run request (0: none).
  std::uint32_t LastBreakRequest() const { return wLastBreakRequest_; }

 private:
  std::uint64_t Deadline() const;
  std::optional<std::uint8_t> ReceiveByte(std::uint64_t liDeadline);
  std::optional<std::uint8_t> NextByte() { return ReceiveByte(Deadline()); }
  bool SendUntil(std::uint8_t b, std::uint64_t liDeadline);
  // Up to ten frames, for one of the expected type: its type byte read.
  enum class Search { kFound, kOther, kSilent };
  Search FindFrame(std::uint8_t bExpected);
  // Reads the rest of a frame of the expected type into r and checks it;
  // false when the line went silent first.
  bool ReadReply(Reception& r);
  Frame MatchedFrame() const;
  bool ReadBody(Frame& f, std::size_t n);
  bool ReadWatchReply(Reception& r);
  bool ReadStatusReply(Reception& r);
  bool ReadMechReply(Reception& r);
  Reception Silence(Reception r);
  Reception Done(Reception r, Outcome outcome);

  SerialPort port_;
  LinkClock* clock_ = &DosClock();
  LinkTrace trace_;
  unsigned wTimeoutMs_ = DIFOLT_LINK_TIMEOUT_MS;
  std::string sPortError_;
  bool lSilent_ = false;
  std::uint8_t bType_ = 0;  // the type byte of the frame being read
  std::uint8_t bLastWatchChecksum_ = 0;
  int wLastWatchCount_ = 0;
  std::uint8_t bLastMechCount_ = 0;
  std::uint32_t wRequests_ = 0;
  std::uint64_t liLastRequestMs_ = 0;
  std::uint32_t wLastBreakRequest_ = 0;
};

// The packed BCD stop line of a status record (bytes 1-2), its RLO (bit 6
// of byte 4) and DR (bytes 5-6).
std::uint16_t fStopLineBcd(const std::array<std::uint8_t, LEN_STATUS_RECORD>& ab);
bool fStatusRlo(const std::array<std::uint8_t, LEN_STATUS_RECORD>& ab);
std::uint16_t fStatusDr(const std::array<std::uint8_t, LEN_STATUS_RECORD>& ab);

}  // namespace pelikan
