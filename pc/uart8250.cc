/*
 * Models the UART as register state plus two timed events: the end of the byte in the shift
 * register and the arrival of the next queued byte. In and Out change the registers, Receive only
 * queues, and RunEvents does the work once the machine's clock reaches the time NextEventNs gave.
 * Whatever can change an interrupt cause ends in UpdateIrq, which derives the output level afresh
 * from the registers.
 */
#include "pc/uart8250.h"

namespace pc {

namespace {
constexpr std::uint8_t kLsrErrors = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;
constexpr std::uint8_t kIdentNone = 0x01;
constexpr std::uint8_t kIdentLine = 0x06;
constexpr std::uint8_t kIdentData = 0x04;
constexpr std::uint8_t kIdentThre = 0x02;
constexpr std::uint8_t kIdentModem = 0x00;
}  // namespace

char LineSettings::Parity() const {
  if ((bLineCtrl & kLcrParity) == 0) return 'N';
  // Indexed by line control bits 4 and 5: 1Eh gives index 1, even, and 2Ah gives index 2, mark.
  static constexpr char kKinds[4] = {'O', 'E', 'M', 'S'};
  return kKinds[(bLineCtrl >> 4) & 3];
}

std::uint64_t LineSettings::ByteTimeNs() const {
  // Counted in half bits so that 1.5 stop bits stay whole. With 8 data bits, no parity and one
  // stop bit that is 18 + 2 = 20 half bits, and at divisor 12 the result is 1041666 ns, rounded
  // down.
  std::uint64_t liHalfBits = 2 * (1 + static_cast<std::uint64_t>(DataBits()));
  if (Parity() != 'N') liHalfBits += 2;
  if (!TwoStopBits()) {
    liHalfBits += 2;
  } else {
    liHalfBits += DataBits() == 5 ? 3 : 4;
  }
  return liHalfBits * Divisor() * kNsPerSecond / (2 * kUartClockRate);
}

Uart8250::Uart8250(Machine& m, std::uint16_t wBase, int iIrq) : m_(m), wBase_(wBase), iIrq_(iIrq) {
  m_.Attach(*this, wBase_, kUartPorts);
}

void Uart8250::SetLine(LineSide* pLine) {
  pLine_ = pLine;
  if (pLine_ != nullptr) {
    told_ = settings_;
    pLine_->Configure(settings_);
    pLine_->ModemControl(bMcr_);
  }
}

void Uart8250::Receive(std::uint8_t b, std::uint8_t bFlags, std::uint64_t liNotBeforeNs) {
  // A time in the past is raised to now, so a byte cannot land before it was handed over.
  aRx_.push_back({b, bFlags, liNotBeforeNs > m_.NowNs() ? liNotBeforeNs : m_.NowNs()});
}

void Uart8250::SetModemInputs(std::uint8_t bInputs) {
  bInputs &= 0xF0;
  const std::uint8_t bChanged = bInputs ^ bMsrInputs_;
  if (bChanged & kMsrCts) bMsrDelta_ |= 0x01;
  if (bChanged & kMsrDsr) bMsrDelta_ |= 0x02;
  if ((bMsrInputs_ & kMsrRing) && !(bInputs & kMsrRing)) bMsrDelta_ |= 0x04;  // trailing edge
  if (bChanged & kMsrDcd) bMsrDelta_ |= 0x08;
  bMsrInputs_ = bInputs;
  UpdateIrq();
}

// The order of the tests is the priority: a line error hides waiting data, and data hides an empty
// holding register.
std::uint8_t Uart8250::Ident() const {
  if ((bIer_ & kIerLine) && (bLsr_ & kLsrErrors)) return kIdentLine;
  if ((bIer_ & kIerData) && (bLsr_ & kLsrDataReady)) return kIdentData;
  if ((bIer_ & kIerThre) && lThriPending_) return kIdentThre;
  if ((bIer_ & kIerModem) && bMsrDelta_) return kIdentModem;
  return kIdentNone;
}

void Uart8250::UpdateIrq() {
  // The controller reacts to edges, and the level stays high while another enabled cause remains.
  // A handler therefore has to serve causes until the identification reads 01h, or no new edge
  // comes.
  m_.SetIrqLevel(iIrq_, Ident() != kIdentNone && (bMcr_ & kMcrOut2) != 0);
}

std::uint8_t Uart8250::In(std::uint16_t wPort) {
  const bool lDlab = (settings_.bLineCtrl & kLcrDlab) != 0;
  std::uint8_t b = 0xFF;
  switch (wPort - wBase_) {
    case kUartData:
      if (lDlab) return static_cast<std::uint8_t>(settings_.wDivisor);
      bLsr_ &= static_cast<std::uint8_t>(~kLsrDataReady);
      b = bRbr_;
      break;
    case kUartIntEnable:
      return lDlab ? static_cast<std::uint8_t>(settings_.wDivisor >> 8) : bIer_;
    case kUartIntIdent:
      b = Ident();
      // Cleared only when this cause is the one reported; behind a higher one it stays pending for
      // a later read.
      if (b == kIdentThre) lThriPending_ = false;
      break;
    case kUartLineCtrl:
      return settings_.bLineCtrl;
    case kUartModemCtrl:
      return bMcr_;
    case kUartLineStatus:
      b = bLsr_;
      bLsr_ &= static_cast<std::uint8_t>(~kLsrErrors);
      break;
    case kUartModemStatus:
      // In loop mode, modem control 0Bh reads back as B0h: CTS, DSR and DCD.
      if (bMcr_ & kMcrLoop) {
        // The outputs come back as inputs: RTS to CTS, DTR to DSR, OUT1 to RI, OUT2 to DCD.
        b = static_cast<std::uint8_t>(((bMcr_ & 0x02) << 3) | ((bMcr_ & 0x01) << 5) |
                                      ((bMcr_ & 0x04) << 4) | ((bMcr_ & 0x08) << 4));
      } else {
        b = bMsrInputs_ | bMsrDelta_;
      }
      bMsrDelta_ = 0;
      break;
    case kUartScratch:
      return bScratch_;
  }
  UpdateIrq();
  return b;
}

void Uart8250::Out(std::uint16_t wPort, std::uint8_t b) {
  const bool lDlab = (settings_.bLineCtrl & kLcrDlab) != 0;
  switch (wPort - wBase_) {
    case kUartData:
      if (lDlab) {
        settings_.wDivisor = (settings_.wDivisor & 0xFF00) | b;
        return;
      }
      bThr_ = b;
      bLsr_ &= static_cast<std::uint8_t>(~(kLsrThrEmpty | kLsrTxEmpty));
      lThriPending_ = false;
      // With the shifter idle the byte moves on at once, so the holding register is empty again
      // and its interrupt is pending before this write returns.
      if (!lTsrBusy_) LoadShifter();
      break;
    case kUartIntEnable:
      if (lDlab) {
        settings_.wDivisor = (settings_.wDivisor & 0x00FF) | static_cast<std::uint32_t>(b) << 8;
        return;
      }
      bIer_ = b & 0x0F;
      // Enabling the holding-register interrupt while it is empty raises it.
      if ((bIer_ & kIerThre) && (bLsr_ & kLsrThrEmpty)) lThriPending_ = true;
      break;
    case kUartLineCtrl:
      settings_.bLineCtrl = b;
      // Waiting for DLAB to clear spares the line side a half-written divisor, and comparing with
      // told_ skips a rewrite of the same values.
      if (!(b & kLcrDlab) && pLine_ != nullptr && !(settings_ == told_)) {
        told_ = settings_;
        pLine_->Configure(settings_);
      }
      return;
    case kUartModemCtrl:
      bMcr_ = b & 0x1F;
      if (pLine_ != nullptr) pLine_->ModemControl(bMcr_);
      break;
    case kUartScratch:
      bScratch_ = b;
      return;
    default:
      return;  // the status registers are read-only here
  }
  UpdateIrq();
}

void Uart8250::LoadShifter() {
  bTsr_ = bThr_;
  lTsrBusy_ = true;
  // The end is fixed here, so reprogramming the rate does not alter a byte already being sent.
  liTsrEndNs_ = m_.NowNs() + settings_.ByteTimeNs();
  bLsr_ |= kLsrThrEmpty;
  lThriPending_ = true;
}

void Uart8250::Deliver(std::uint8_t b, std::uint8_t bFlags) {
  if (bLsr_ & kLsrDataReady) bLsr_ |= kLsrOverrun;  // the unread byte is overwritten
  // Bits above the programmed length are cut: with 7 data bits C1h is stored as 41h.
  bRbr_ = static_cast<std::uint8_t>(b & ((1u << settings_.DataBits()) - 1));
  bLsr_ |= kLsrDataReady | (bFlags & kLsrErrors);
}

std::uint64_t Uart8250::RxDueNs() const {
  const Incoming& next = aRx_.front();
  const std::uint64_t liStart =
      lAnyRx_ && liLastRxNs_ > next.liNotBeforeNs ? liLastRxNs_ : next.liNotBeforeNs;
  // Needs a non-empty queue. Two bytes queued at time 0 at 9600 bit/s, 8N1, land at 1041666 and
  // 2083332 ns; a new rate moves the bytes still waiting.
  return liStart + settings_.ByteTimeNs();
}

std::uint64_t Uart8250::NextEventNs() const {
  std::uint64_t liNext = lTsrBusy_ ? liTsrEndNs_ : kNever;
  if (!aRx_.empty()) {
    const std::uint64_t liRx = RxDueNs();
    if (liRx < liNext) liNext = liRx;
  }
  return liNext;
}

void Uart8250::RunEvents() {
  const std::uint64_t liNow = m_.NowNs();
  if (lTsrBusy_ && liTsrEndNs_ <= liNow) {
    lTsrBusy_ = false;
    const std::uint8_t b = static_cast<std::uint8_t>(bTsr_ & ((1u << settings_.DataBits()) - 1));
    if (bMcr_ & kMcrLoop) {
      Deliver(b, 0);
    } else if (pLine_ != nullptr) {
      pLine_->Transmit(b, liTsrEndNs_);
    }
    // A byte waiting in the holding register follows directly; the transmitter counts as empty
    // only when both registers are.
    if (!(bLsr_ & kLsrThrEmpty)) {
      LoadShifter();
    } else {
      bLsr_ |= kLsrTxEmpty;
    }
  }
  while (!aRx_.empty() && RxDueNs() <= liNow) {
    // Taken before the pop, because RxDueNs looks at the front entry.
    liLastRxNs_ = RxDueNs();
    lAnyRx_ = true;
    const Incoming in = aRx_.front();
    aRx_.pop_front();
    if (!(bMcr_ & kMcrLoop)) Deliver(in.b, in.bFlags);  // the loop cuts the line off
  }
  UpdateIrq();
}

}  // namespace pc
