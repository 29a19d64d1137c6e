/*
 * Builds request frames, sends them byte by byte through the serial service, and turns what comes
 * back into a Reception. A request method passes its frame to SendFrame, which empties the input
 * queue, sends, and counts the request; PrijemDatZPC then searches for a header and type byte,
 * reads the body and checks it. The two halves meet in the counts and the watch checksum kept from
 * the last requests, so a watch or mechanism request has to go out before its reply can be read.
 * Every wait is measured against a deadline from the link's clock, and the trace records bytes and
 * notes along the way.
 */
#include "debugger/link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/dos_file.h"
#include "dos/dos_output.h"
#include "dos/dos_process.h"
#include "dos/dos_serial.h"
#include "dos/dos_timer.h"

namespace pelikan {

namespace {

constexpr int kTraceBytesPerLine = 16;

std::string TimeOfDay() {
  using namespace std::chrono;
  // One reading of the clock supplies both the seconds and the milliseconds; two readings could
  // straddle a second and give a stamp that jumps.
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

std::string Hex2(std::uint8_t b) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", b);
  return buf;
}

// ---- frames -------------------------------------------------------------------

}  // namespace

// ---- settings -------------------------------------------------------------------

SerialSettings fSerialSettings(std::string_view sComPort, std::string_view sBaudRate,
                               std::string_view sParityKey, std::string_view sStopBitsKey) {
  SerialSettings s;
  // The digit is the fourth character, so "COM2" gives port 1; any other character there, or a
  // shorter key, leaves port 0.
  if (sComPort.size() >= 4 && sComPort[3] == '2') s.wPort = 1;
  if (!sBaudRate.empty()) {
    // Only the first digit is looked at: "1200" gives 4, "4800" gives 6, "9600" gives 7, and
    // "2400" takes the default branch along with everything unknown.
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
  // The codes occupy separate bits, so the sum works like an OR. For 4800 bit/s, odd parity and
  // one stop bit it is 6 * 32 + 8 + 0 + 3 = 203, or CBh.
  s.bInitByte = static_cast<std::uint8_t>(s.bSpeedCode * 32 + s.bParityCode + s.bStopCode + 3);
  return s;
}

// ---- frames -----------------------------------------------------------------------

Frame fWatchRequest(int wCount, const std::uint16_t* awAddress) {
  // The clamp comes before the cast because a negative count would turn into a huge size. A count
  // of -1 gives an empty list; awAddress must hold at least as many words as the clamped count.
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

// ---- the serial port, the clock, the trace -----------------------------------------

std::uint16_t SerialPort::Init(std::uint8_t bInitByte) {
  return dos::Int14(dos::kSerialInit, bInitByte, wPort_);
}

std::uint16_t SerialPort::Send(std::uint8_t b, unsigned ms) {
  // The time-out belongs to the port and is not an argument of Int14, so it has to be set before
  // each call that may wait.
  dos::SetSerialTimeout(wPort_, ms);
  return dos::Int14(dos::kSerialSend, b, wPort_);
}

std::uint16_t SerialPort::Receive(unsigned ms) {
  dos::SetSerialTimeout(wPort_, ms);
  return dos::Int14(dos::kSerialReceive, 0, wPort_);
}

std::uint16_t SerialPort::Status() {
  return dos::Int14(dos::kSerialStatus, 0, wPort_);
}

std::uint16_t SerialPort::Purge() {
  return dos::Int14(dos::kSerialPurgeInput, 0, wPort_);
}

std::string SerialPort::Error() const {
  return dos::SerialError(wPort_);
}

std::string SerialPort::TakeNotice() {
  return dos::TakeSerialNotice();
}

namespace {

// Holds no state of its own; it lets MonitorLink reach the DOS layer's time through the same
// interface as any other clock.
class DosLinkClock : public LinkClock {
 public:
  std::uint64_t NowMs() override { return dos::MonotonicMs(); }
  void Delay(unsigned ms) override { dos::Delay(ms); }
};

}  // namespace

LinkClock& DosClock() {
  // Built on first use, so a MonitorLink constructed during static initialisation already gets a
  // valid clock, and the pointer it keeps stays good until the program's statics are destroyed.
  static DosLinkClock clock;
  return clock;
}

LinkTrace& LinkTrace::operator=(LinkTrace&& other) noexcept {
  if (this != &other) {
    // The line being gathered belongs to the old file, so it is written before file_ is replaced.
    // The move constructor also comes through here with an empty object, for which this does
    // nothing.
    Flush();
    file_ = std::move(other.file_);
    sName_ = std::move(other.sName_);
    sError_ = std::move(other.sError_);
    lFailed_ = std::exchange(other.lFailed_, false);
    cDir_ = std::exchange(other.cDir_, 0);
    sLine_ = std::move(other.sLine_);
    wBytes_ = std::exchange(other.wBytes_, 0);
    // A moved-from string has an unspecified value, hence the explicit clear. With its file gone
    // and no direction pending, the other object's destructor writes nothing.
    other.sLine_.clear();
  }
  return *this;
}

void LinkTrace::Flush() {
  // cDir_ is 0 when no line is being gathered, so repeated calls add no blank lines.
  if (file_ == nullptr || cDir_ == 0) return;
  sLine_ += '\n';
  std::fputs(sLine_.c_str(), file_.get());
  // Pushing the line out at once makes a write error show in the Check that follows instead of at
  // some later write or at closing.
  std::fflush(file_.get());
  Check();
  sLine_.clear();
  cDir_ = 0;
  wBytes_ = 0;
}

void LinkTrace::Byte(char cDir, std::uint8_t b) {
  if (file_ == nullptr) return;
  // A full line is ended by the byte after it: the seventeenth byte in one direction starts the
  // second line. For the very first byte the directions differ too, but Flush then finds nothing
  // pending.
  if (cDir_ != cDir || wBytes_ == kTraceBytesPerLine) Flush();
  if (cDir_ == 0) {
    cDir_ = cDir;
    // The stamp is the time of the line's first byte, not of the moment the line is written.
    sLine_ = TimeOfDay() + (cDir == 'T' ? " TX" : " RX");
  }
  sLine_ += ' ' + Hex2(b);
  ++wBytes_;
}

void LinkTrace::Note(const std::string& sNote) {
  if (file_ == nullptr) return;
  // Ends the pending bytes first, so the note stands after the traffic that led to it.
  Flush();
  std::fprintf(file_.get(), "%s -- %s\n", TimeOfDay().c_str(), sNote.c_str());
  std::fflush(file_.get());
  Check();
}

void LinkTrace::Check() {
  // The stream's error flag stays set after a failure, so lFailed_ keeps the message from being
  // made again once TakeError has handed it out. An errno of 0 is reported as a general I/O error.
  if (lFailed_ || !std::ferror(file_.get())) return;
  lFailed_ = true;
  sError_ = sName_ + ": " + std::strerror(errno ? errno : EIO) + "; the trace stops here";
}

LinkEnvironment ReadLinkEnvironment(const std::vector<std::string>& asInput) {
  LinkEnvironment env;
  if (std::optional<std::string> sMs = dos::GetEnv("KORVET_LINK_TIMEOUT_MS")) {
    char* end = nullptr;
    const unsigned long ms = std::strtoul(sMs->c_str(), &end, 10);
    // The whole text must be a number: "250" is taken, while "250ms" stops at the m and is
    // refused. A value too big for the type comes back from strtoul as its maximum, which the
    // upper limit turns away.
    if (!sMs->empty() && *end == '\0' && ms > 0 && ms <= 3600000) {
      env.wTimeoutMs = static_cast<unsigned>(ms);
    } else {
      env.sSettingError = "pelikan: KORVET_LINK_TIMEOUT_MS: '" + *sMs +
                          "' is not 1 to 3600000 milliseconds; the default " +
                          std::to_string(DIFOLT_LINK_TIMEOUT_MS) + " is used";
    }
  }
  if (std::optional<std::string> sTrace = dos::GetEnv("KORVET_LINK_TRACE");
      sTrace && !sTrace->empty()) {
    std::string sWhy;
    // Compared before the file is opened, because an input file opened as the trace would have
    // trace lines appended to it.
    const std::string sInput = dos::SameFileIn(*sTrace, asInput);
    if (!sInput.empty()) {
      env.sTraceError = *sTrace + ": is " + sInput + ", not a trace; nothing is traced";
    } else if (std::FILE* f = dos::OpenLogStream(*sTrace, true, &sWhy)) {
      // The stream is shared, and the deleter closes it when the last owner lets go, so it can
      // outlive this environment record inside a LinkTrace.
      env.fTrace.reset(f, [](std::FILE* p) { std::fclose(p); });
      env.sTraceName = *sTrace;
    } else {
      env.sTraceError = *sTrace + ": " + sWhy;
    }
  }
  return env;
}

// ---- the link ---------------------------------------------------------------------------

MonitorLink::MonitorLink(SerialPort port, LinkClock& clock, LinkTrace trace, unsigned wTimeoutMs)
    : port_(port), clock_(&clock), trace_(std::move(trace)), wTimeoutMs_(wTimeoutMs) {}

bool MonitorLink::InitPort(std::uint8_t bInitByte) {
  const std::uint16_t wAx = port_.Init(bInitByte);
  trace_.Note("COM" + std::to_string(port_.Port() + 1) + " inicializace " + Hex2(bInitByte) +
              " -> AX " + Hex2(static_cast<std::uint8_t>(wAx >> 8)) +
              Hex2(static_cast<std::uint8_t>(wAx & 0xFF)));
  // Whether the port works is decided by the service's error text; the AX value is only written to
  // the trace.
  sPortError_ = port_.Error();
  if (!sPortError_.empty()) trace_.Note(sPortError_);
  return sPortError_.empty();
}

std::uint64_t MonitorLink::Deadline() const {
  // An absolute time, so several receives or sends can share one limit instead of each starting it
  // afresh.
  return clock_->NowMs() + wTimeoutMs_;
}

// The next byte that really came, waiting until the deadline at most. A
// receive that answers "no byte" is asked again; one that answers at once is
// asked again after a millisecond, so an empty ring is not polled flat out.
std::optional<std::uint8_t> MonitorLink::ReceiveByte(std::uint64_t liDeadline) {
  for (;;) {
    const std::uint64_t liNow = clock_->NowMs();
    // Checking this first also keeps the subtraction below from wrapping round, since both times
    // are unsigned.
    if (liNow >= liDeadline) return std::nullopt;
    const std::uint16_t wAx = port_.Receive(static_cast<unsigned>(liDeadline - liNow));
    const std::uint8_t bAh = static_cast<std::uint8_t>(wAx >> 8);
    // AH 01h means no byte and the time-out bit means the wait ran out; other status bits do not
    // hold the byte back. AX 0041h yields 41h, while 0100h and 8000h yield nothing.
    if (bAh != 0x01 && (bAh & dos::kLineTimeout) == 0) {
      const std::uint8_t b = static_cast<std::uint8_t>(wAx & 0xFF);
      trace_.Byte('R', b);
      return b;
    }
    if (clock_->NowMs() == liNow) clock_->Delay(1);
  }
}

// One byte, waiting for room on the line until the deadline at most. The
// status is not acted on; a time-out is only noted in the trace.
bool MonitorLink::SendUntil(std::uint8_t b, std::uint64_t liDeadline) {
  const std::uint64_t liNow = clock_->NowMs();
  // Traced before the attempt, so a byte the line did not take still appears in the trace.
  trace_.Byte('T', b);
  const std::uint16_t wAx =
      port_.Send(b, liNow >= liDeadline ? 0 : static_cast<unsigned>(liDeadline - liNow));
  return (wAx >> 8 & dos::kLineTimeout) == 0;
}

void MonitorLink::SendByte(std::uint8_t b) {
  // Has a limit of its own and, unlike SendFrame, neither drops queued input nor counts as a
  // request.
  if (!SendUntil(b, Deadline())) trace_.Note("vysilani: cas vyprsel");
}

// A line that takes nothing holds the whole frame no longer than the time
// limit, not the limit once per byte.
void MonitorLink::SendFrame(const Frame& frame) {
  // Has to come before the first byte goes out; dropping later could discard the start of the
  // reply.
  DropQueued();
  const std::uint64_t liDeadline = Deadline();
  // Stays false once any byte timed out. SendUntil stands first in the && below, so the remaining
  // bytes are still offered after a failure.
  bool lSent = true;
  for (int i = 0; i < frame.wLength; ++i)
    lSent = SendUntil(frame.abByte[static_cast<std::size_t>(i)], liDeadline) && lSent;
  if (!lSent) trace_.Note("vysilani: cas vyprsel");
  trace_.Flush();
  // Counted even when sending timed out. The break and run requests copy this number right after
  // SendFrame returns.
  ++wRequests_;
  liLastRequestMs_ = clock_->NowMs();
}

void MonitorLink::DropQueued() {
  port_.Purge();
}

bool MonitorLink::WaitFrameHeader() {
  // One deadline covers the whole search, so a line full of bytes without a header also ends the
  // wait.
  const std::uint64_t liDeadline = Deadline();
  int matched = 0;
  while (matched < LEN_FRAME_HEADER) {
    std::optional<std::uint8_t> b = ReceiveByte(liDeadline);
    if (!b) return false;
    // A mismatch starts again with the next byte; it is not itself tried as FF.
    matched = *b == kFrameHeader[matched] ? matched + 1 : 0;
  }
  // A header proves the line alive, so the next silence is noted in the trace again.
  lSilent_ = false;
  return true;
}

bool MonitorLink::DataReady() {
  return (port_.Status() >> 8 & dos::kLineDataReady) != 0;
}

// ---- requests ----------------------------------------------------------------------------

void MonitorLink::SendWatchRequest(int wCount, const std::uint16_t* awAddress) {
  const Frame f = fWatchRequest(wCount, awAddress);
  // Taken from the built frame, not from wCount, because the list may have been cut. The count
  // follows the four header bytes and the type, at index 5. The reply carries no count, so
  // ReadWatchReply relies on this one.
  wLastWatchCount_ = f.abByte[LEN_FRAME_HEADER + 1];
  bLastWatchChecksum_ = f.abByte[static_cast<std::size_t>(f.wLength - 1)];
  SendFrame(f);
}

void MonitorLink::SetBreak(std::uint16_t wLine) {
  SendFrame(fBreakRequest(wLine, kBreakSet));
  // Read after SendFrame, which has just raised the counter. A reception whose wRequestsBefore is
  // at least this number therefore began after the request was sent.
  wLastBreakRequest_ = wRequests_;
}

void MonitorLink::ClearBreak(std::uint16_t wLine) {
  SendFrame(fBreakRequest(wLine, kBreakClear));
  wLastBreakRequest_ = wRequests_;
}

void MonitorLink::RunProgram() {
  SendFrame(fRunRequest());
  wLastBreakRequest_ = wRequests_;
}

void MonitorLink::ClearAllBreaks() {
  SendFrame(fClearAllRequest());
  wLastBreakRequest_ = wRequests_;
}

void MonitorLink::WriteSignalBit(std::uint16_t wAddress, int bBitNumber, bool lState) {
  // Bit 1 gives 01h and bit 8 gives 80h; the & 7 keeps the shift within the byte for any other
  // number.
  const std::uint8_t bMask = static_cast<std::uint8_t>(1u << ((bBitNumber - 1) & 7));
  SendFrame(fWriteRequest(wAddress, lState ? 0xFF : 0x00, bMask));
}

void MonitorLink::WriteMemoryByte(std::uint16_t wAddress, std::uint8_t bValue, std::uint8_t bMask) {
  SendFrame(fWriteRequest(wAddress, bValue, bMask));
}

void MonitorLink::SendMechRequest(int wCount, const std::uint16_t* awAddress) {
  const Frame f = fMechRequest(wCount, awAddress);
  // The count as sent, after any cut; ReadMechReply accepts only a reply that repeats it.
  bLastMechCount_ = f.abByte[LEN_FRAME_HEADER + 1];
  SendFrame(f);
}

// ---- reception ----------------------------------------------------------------------------

Reception MonitorLink::Silence(Reception r) {
  // Noted once per stretch of silence, not for each reception that runs out.
  if (!lSilent_) trace_.Note("linka mlci " + std::to_string(wTimeoutMs_) + " ms");
  lSilent_ = true;
  trace_.Flush();
  r.outcome = Outcome::kSilent;
  // An earlier pass may have set this for a frame that failed its check; silence withdraws it. The
  // pass counters stay as they were.
  r.lFrame = false;
  r.lChecked = false;
  return r;
}

// The frame being read: the header and the type byte FindFrame matched.
Frame MonitorLink::MatchedFrame() const {
  // WaitFrameHeader keeps no bytes, so the start is put together again from the constants. The
  // decoders get a frame laid out from its header, with the body appended from index 5.
  Frame f;
  for (std::uint8_t b : kFrameHeader) f.abByte[static_cast<std::size_t>(f.wLength++)] = b;
  f.abByte[static_cast<std::size_t>(f.wLength++)] = bType_;
  return f;
}

// n more bytes of the frame; false when the line went silent first.
bool MonitorLink::ReadBody(Frame& f, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // Each byte gets a fresh time limit, so a long body may take longer than one limit in all,
    // provided no single gap exceeds it.
    std::optional<std::uint8_t> b = NextByte();
    if (!b) return false;
    f.abByte[static_cast<std::size_t>(f.wLength++)] = *b;
  }
  return true;
}

// The values the last request asked for, and the final byte, which must be
// that request's checksum.
bool MonitorLink::ReadWatchReply(Reception& r) {
  const std::size_t n = static_cast<std::size_t>(std::clamp(wLastWatchCount_, 0, MAX_WATCH));
  Frame f = MatchedFrame();
  // A request for three addresses is answered by three values and the final byte, so four bytes
  // are read here.
  if (!ReadBody(f, n + 1)) return false;
  protocol::WatchReply reply;
  protocol::DecodeWatchReply(f.bytes(), n, reply);
  std::copy(reply.abValue.begin(), reply.abValue.end(), r.abValue.begin());
  r.wValues = static_cast<int>(n);
  // The controller returns the request's checksum, which ties the values to the list asked for; a
  // reply to a list with a different checksum fails here.
  r.lChecked = reply.bRequestChecksum == bLastWatchChecksum_;
  if (!r.lChecked)
    trace_.Note("hodnoty: koncovy bajt " + Hex2(reply.bRequestChecksum) + ", ocekavan " +
                Hex2(bLastWatchChecksum_));
  return true;
}

// Six bytes and the low byte of their sum. A frame that fails the check is
// kept as it came.
bool MonitorLink::ReadStatusReply(Reception& r) {
  Frame f = MatchedFrame();
  if (!ReadBody(f, protocol::kStatusRecordSize + 1)) return false;
  protocol::StatusRecord came;
  // Copied straight from the frame, past header and type, so abStatus is filled even when the
  // decoder rejects the record.
  std::copy_n(f.data() + protocol::kHeaderSize + 1, protocol::kStatusRecordSize, came.ab.begin());
  protocol::StatusRecord checked;
  r.lChecked = protocol::DecodeStatusReply(f.bytes(), checked);
  r.abStatus = came.ab;
  if (!r.lChecked)
    trace_.Note("stav: kontrolni soucet " + Hex2(f.Last()) + ", ocekavan " + Hex2(came.Checksum()));
  return true;
}

// A count other than the request's is taken as 0: its words are not read,
// the byte after the count is taken as the final byte, which is not looked
// at. The reply always checks.
bool MonitorLink::ReadMechReply(Reception& r) {
  Frame f = MatchedFrame();
  // The count is read by itself because it decides how many bytes follow.
  if (!ReadBody(f, 1)) return false;
  const std::uint8_t bCount = f.Last();
  // The request's count never exceeds the table: requests are cut to it.
  const std::size_t c = bCount == bLastMechCount_ ? std::min<std::size_t>(bCount, MAX_MECH) : 0;
  // Two bytes for each word and one final byte: a matching count of 3 reads 7 bytes, a count that
  // does not match reads 1. Whatever remains of such a frame is passed over by the next header
  // search.
  if (!ReadBody(f, 2 * c + 1)) return false;
  std::size_t count = 0;
  r.wMechLines =
      protocol::DecodeMechReply(f.bytes(), r.awMechLine, count) ? static_cast<int>(count) : 0;
  r.lChecked = true;
  return true;
}

MonitorLink::Search MonitorLink::FindFrame(std::uint8_t bExpected) {
  // The body of a frame of another type is not read; its bytes are skipped while looking for the
  // next header. The limit stops the search when other frames keep coming.
  for (int wFrame = 0; wFrame < MAX_FRAMES_PER_PASS; ++wFrame) {
    if (!WaitFrameHeader()) return Search::kSilent;
    std::optional<std::uint8_t> bType = NextByte();
    if (!bType) return Search::kSilent;
    bType_ = *bType;
    if (*bType == bExpected) return Search::kFound;
  }
  return Search::kOther;
}

bool MonitorLink::ReadReply(Reception& r) {
  r.lChecked = false;
  switch (r.bExpected) {
    case kWatchFrame:
      return ReadWatchReply(r);
    case kStatusFrame:
      return ReadStatusReply(r);
    case kMechFrame:
      return ReadMechReply(r);
    default:
      r.lChecked = true;  // a type without a body of its own
      return true;
  }
}

Reception MonitorLink::Done(Reception r, Outcome outcome) {
  // Writes out the received bytes now; otherwise the last line would wait for the next change of
  // direction or note.
  trace_.Flush();
  r.outcome = outcome;
  return r;
}

Reception MonitorLink::PrijemDatZPC(std::uint8_t bExpected, Await await) {
  // Not done for kReply, since the answer to the request just sent may already be queued.
  if (await == Await::kRepeated) DropQueued();
  Reception r;
  r.bExpected = bExpected;
  r.wRequestsBefore = wRequests_;
  // Only a frame that fails its check leads to another pass; silence and a run of other frames
  // return at once. Nothing is sent again, so a further pass depends on the controller sending
  // another frame.
  while (r.wPasses < MAX_PASSES) {
    ++r.wPasses;
    const Search search = FindFrame(bExpected);
    if (search == Search::kSilent) return Silence(r);
    if (search == Search::kOther) return Done(r, Outcome::kOtherFrames);
    if (!ReadReply(r)) return Silence(r);
    r.lFrame = true;
    r.liFrameMs = clock_->NowMs();
    if (r.lChecked) return Done(r, Outcome::kReply);
    ++r.wFailedPasses;
  }
  // Note also flushes the gathered bytes, so this path does not need Done. r keeps the last failed
  // frame, with lFrame set and lChecked clear.
  trace_.Note(std::string(kCommError));
  r.outcome = Outcome::kFailed;
  return r;
}

// ---- the status record -------------------------------------------------------------------

std::uint16_t fStopLineBcd(const std::array<std::uint8_t, LEN_STATUS_RECORD>& ab) {
  // Works on the bytes as given, without testing the checksum, so it can also be applied to a
  // record that failed its check.
  return protocol::StatusRecord{ab}.StopLineBcd();
}

bool fStatusRlo(const std::array<std::uint8_t, LEN_STATUS_RECORD>& ab) {
  return protocol::StatusRecord{ab}.Rlo();
}

std::uint16_t fStatusDr(const std::array<std::uint8_t, LEN_STATUS_RECORD>& ab) {
  return protocol::StatusRecord{ab}.Dr();
}

}  // namespace pelikan
