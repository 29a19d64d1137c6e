// The 8250 UART (as its successor the 16450, without a FIFO).
//
// Eight registers from the base address: receive buffer / transmit holding
// register (divisor low byte while DLAB is set), interrupt enable (divisor
// high byte), interrupt identification, line control, modem control, line
// status, modem status, scratch. The clock is 1.8432 MHz, so the bit rate is
// 115200 / divisor. A byte written to the holding register moves to the
// shift register when that is idle and leaves it one byte time (start bit,
// data bits, parity, stop bits at the programmed rate) later. A received
// byte lands in the receive buffer one byte time after the one before it;
// when the buffer was not read by then, the overrun bit is set and the older
// byte is gone.
//
// The interrupt output (received data, holding register empty, line status,
// modem status, as enabled) reaches the interrupt controller only while OUT2
// of the modem control register is set, as on the PC's serial card.
//
// The line side is pluggable (LineSide): it is told each byte sent and each
// change of the line settings, and it feeds received bytes with Receive.
#pragma once

#include <cstdint>
#include <deque>

#include "pc/pc.h"

namespace pc {

// Register offsets from the base.
inline constexpr std::uint16_t kUartData = 0;         // RBR / THR, DLL
inline constexpr std::uint16_t kUartIntEnable = 1;    // IER, DLM
inline constexpr std::uint16_t kUartIntIdent = 2;     // IIR
inline constexpr std::uint16_t kUartLineCtrl = 3;     // LCR
inline constexpr std::uint16_t kUartModemCtrl = 4;    // MCR
inline constexpr std::uint16_t kUartLineStatus = 5;   // LSR
inline constexpr std::uint16_t kUartModemStatus = 6;  // MSR
inline constexpr std::uint16_t kUartScratch = 7;
inline constexpr std::uint16_t kUartPorts = 8;

// Line status bits.
inline constexpr std::uint8_t kLsrDataReady = 0x01;
inline constexpr std::uint8_t kLsrOverrun = 0x02;
inline constexpr std::uint8_t kLsrParity = 0x04;
inline constexpr std::uint8_t kLsrFraming = 0x08;
inline constexpr std::uint8_t kLsrBreak = 0x10;
inline constexpr std::uint8_t kLsrThrEmpty = 0x20;
inline constexpr std::uint8_t kLsrTxEmpty = 0x40;

// Line control, modem control and interrupt enable bits.
inline constexpr std::uint8_t kLcrTwoStopBits = 0x04;
inline constexpr std::uint8_t kLcrParity = 0x08;      // parity enable
inline constexpr std::uint8_t kLcrEvenParity = 0x10;  // with kLcrParity
inline constexpr std::uint8_t kLcrDlab = 0x80;
inline constexpr std::uint8_t kMcrDtr = 0x01;
inline constexpr std::uint8_t kMcrRts = 0x02;
inline constexpr std::uint8_t kMcrOut1 = 0x04;
inline constexpr std::uint8_t kMcrOut2 = 0x08;
inline constexpr std::uint8_t kMcrLoop = 0x10;
inline constexpr std::uint8_t kIerData = 0x01;
inline constexpr std::uint8_t kIerThre = 0x02;
inline constexpr std::uint8_t kIerLine = 0x04;
inline constexpr std::uint8_t kIerModem = 0x08;

// Modem status inputs (upper half of the modem status register).
inline constexpr std::uint8_t kMsrCts = 0x10;
inline constexpr std::uint8_t kMsrDsr = 0x20;
inline constexpr std::uint8_t kMsrRing = 0x40;
inline constexpr std::uint8_t kMsrDcd = 0x80;

inline constexpr std::uint32_t kUartClockRate = 115200;  // bit/s at divisor 1

// What the line carries, from the divisor latch and the line control register.
struct LineSettings {
  std::uint32_t wDivisor = 12;  // 0 counts as 65536
  std::uint8_t bLineCtrl = 0x03;

  int DataBits() const { return 5 + (bLineCtrl & 3); }
  bool TwoStopBits() const { return (bLineCtrl & kLcrTwoStopBits) != 0; }
  // 'N' none, 'O' odd, 'E' even, 'M' mark, 'S' space.
  char Parity() const;
  std::uint32_t BitRate() const { return kUartClockRate / Divisor(); }  // whole bit/s
  std::uint32_t Divisor() const { return wDivisor == 0 ? 65536 : wDivisor; }
  // Start bit, data, parity and stop bits (1.5 stop bits with 5 data bits).
  std::uint64_t ByteTimeNs() const;
  bool operator==(const LineSettings&) const = default;
};

// Receive conditions a line can inject with a byte.
inline constexpr std::uint8_t kRxFraming = kLsrFraming;
inline constexpr std::uint8_t kRxParity = kLsrParity;
inline constexpr std::uint8_t kRxBreak = kLsrBreak;
inline constexpr std::uint8_t kRxOverrun = kLsrOverrun;  // a byte lost on the line side

class Uart8250;

class LineSide {
 public:
  virtual ~LineSide() = default;
  // The programmed settings changed (told only while DLAB is clear).
  virtual void Configure(const LineSettings& /*s*/) {}
  // The modem control outputs changed (DTR, RTS, OUT1, OUT2, loop).
  virtual void ModemControl(std::uint8_t /*bMcr*/) {}
  // A byte's stop bit ended on the transmit line at liNs.
  virtual void Transmit(std::uint8_t b, std::uint64_t liNs) = 0;
};

class Uart8250 final : public Device {
 public:
  // Attaches itself to the machine at wBase, its output on iIrq.
  Uart8250(Machine& m, std::uint16_t wBase, int iIrq);

  void SetLine(LineSide* pLine);  // not owned; null: nothing connected
  // A byte arrives from the line, no earlier than liNotBeforeNs and one byte
  // time after the one before; bFlags holds kRx* conditions.
  void Receive(std::uint8_t b, std::uint8_t bFlags = 0, std::uint64_t liNotBeforeNs = 0);
  // Bytes received from the line that have not reached the receive buffer.
  std::size_t ReceiveBacklog() const { return aRx_.size(); }
  // Forgets them: a line side that reads ahead of the line's rate drops what
  // it read when its own input queue is dropped.
  void DropBacklog() { aRx_.clear(); }
  // The modem status inputs (kMsr*), changes set the delta bits.
  void SetModemInputs(std::uint8_t bInputs);

  const LineSettings& Settings() const { return settings_; }
  std::uint16_t Base() const { return wBase_; }
  int Irq() const { return iIrq_; }
  std::uint8_t InterruptEnable() const { return bIer_; }
  std::uint8_t ModemCtrl() const { return bMcr_; }
  bool Transmitting() const { return lTsrBusy_; }

  std::uint8_t In(std::uint16_t wPort) override;
  void Out(std::uint16_t wPort, std::uint8_t b) override;
  std::uint64_t NextEventNs() const override;
  void RunEvents() override;

 private:
  struct Incoming {
    std::uint8_t b;
    std::uint8_t bFlags;
    std::uint64_t liNotBeforeNs;
  };

  std::uint8_t Ident() const;
  void UpdateIrq();
  void LoadShifter();
  void Deliver(std::uint8_t b, std::uint8_t bFlags);
  void SettingsChanged();
  std::uint64_t RxDueNs() const;

  Machine& m_;
  std::uint16_t wBase_;
  int iIrq_;
  LineSide* pLine_ = nullptr;
  LineSettings settings_;
  LineSettings told_;  // what the line side was last told
  std::uint8_t bRbr_ = 0;
  std::uint8_t bThr_ = 0;
  std::uint8_t bTsr_ = 0;
  std::uint8_t bIer_ = 0;
  std::uint8_t bMcr_ = 0;
  std::uint8_t bLsr_ = kLsrThrEmpty | kLsrTxEmpty;
  std::uint8_t bMsrInputs_ = kMsrCts | kMsrDsr | kMsrDcd;
  std::uint8_t bMsrDelta_ = 0;
  std::uint8_t bScratch_ = 0;
  bool lThriPending_ = false;  // holding-register-empty interrupt not yet taken
  bool lTsrBusy_ = false;
  std::uint64_t liTsrEndNs_ = 0;
  std::deque<Incoming> aRx_;
  std::uint64_t liLastRxNs_ = 0;  // when the last received byte landed
  bool lAnyRx_ = false;
};

}  // namespace pc
