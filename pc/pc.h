// The emulated PC that SERLINK drives.
//
// Principles of operation. Linux gives a program no I/O ports, interrupt
// controller or interrupt vectors, so this library models the few pieces of
// a PC that a serial driver touches: the I/O port bus, the 8259A interrupt
// controller (mask register at 21h, end-of-interrupt at 20h), the interrupt
// vector table, the processor's interrupt flag, low memory with the BIOS data
// area, and emulated time. Devices (the 8250 UART of pc/uart8250.h) sit on
// the bus and raise interrupt lines; the machine hands an unmasked request to
// its vector as the processor would, with the interrupt flag cleared while
// the handler runs, whenever the flag is set: after STI, after the return
// from a software interrupt, and when a line rises while it is set.
//
// Time stands still while code runs and moves only through AdvanceTo (the
// caller's clock: a test's, or the host's in the resident driver) and Pause
// (one pass of a busy-wait loop). Device events fall due in order as time
// moves, so a byte takes exactly its byte time on the line.
//
// A driver is written against the free functions below (In, Out, Cli, ...)
// exactly as against the hardware; they act on the current machine, the one
// constructed last and still alive.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

inline constexpr std::uint64_t kNever = UINT64_MAX;
inline constexpr std::uint64_t kNsPerSecond = 1000000000;

// The registers a software interrupt takes and gives back.
struct Regs {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;

  std::uint8_t Ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t Al() const { return static_cast<std::uint8_t>(ax); }
};

// An interrupt vector: the routine an interrupt enters. Hardware interrupts
// get registers they must not look at.
using Vector = void (*)(Regs& r);

// Something on the I/O bus.
class Device {
 public:
  virtual ~Device() = default;
  virtual std::uint8_t In(std::uint16_t wPort) = 0;
  virtual void Out(std::uint16_t wPort, std::uint8_t b) = 0;
  // The emulated time of the device's next own event, kNever when none.
  virtual std::uint64_t NextEventNs() const { return kNever; }
  // Runs the events due at the machine's current time.
  virtual void RunEvents() {}
};

// The PC's standard serial ports: I/O base and interrupt line of COM1..COM4.
inline constexpr std::array<std::uint16_t, 4> kComBase = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr std::array<int, 4> kComIrq = {4, 3, 4, 3};

// BIOS data area (segment 0040h).
inline constexpr std::uint16_t kBdaSegment = 0x0040;
inline constexpr std::uint16_t kBdaComBase = 0x0000;     // 4 words, COM1..COM4
inline constexpr std::uint16_t kBdaTickCount = 0x006C;   // double word
inline constexpr std::uint16_t kBdaComTimeOut = 0x007C;  // 4 bytes, COM1..COM4
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// The 8259A.
inline constexpr std::uint16_t kPicCommand = 0x20;
inline constexpr std::uint16_t kPicMask = 0x21;
inline constexpr std::uint8_t kPicEoi = 0x20;      // non-specific end of interrupt
inline constexpr std::uint8_t kPicReadIrr = 0x0A;  // OCW3: port 20h reads the request register
inline constexpr std::uint8_t kPicReadIsr = 0x0B;  // OCW3: port 20h reads the in-service register
inline constexpr std::uint8_t kPicVectorBase = 8;  // vector of line 0
inline constexpr std::uint8_t kBiosPicMask =
    0xB8;  // as the BIOS leaves it: lines 3, 4, 5, 7 masked

class Machine {
 public:
  // The new machine becomes the current one until it is destroyed.
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the free functions act on.
  static Machine& Current();

  // ---- bus ----
  // Maps wCount ports from wFirst to the device (not owned).
  void Attach(Device& device, std::uint16_t wFirst, std::uint16_t wCount);
  std::uint8_t In(std::uint16_t wPort);  // FFh where nothing answers
  void Out(std::uint16_t wPort, std::uint8_t b);
  // Sees every access ('I' or 'O', port, value), for tests of a driver's order.
  using BusTrace = std::function<void(char cDir, std::uint16_t wPort, std::uint8_t b)>;
  void SetBusTrace(BusTrace trace) { trace_ = std::move(trace); }

  // ---- interrupt controller ----
  // A device's interrupt output on line 0..7 (edge-triggered, as the PC's).
  void SetIrqLevel(int iLine, bool lHigh);
  std::uint8_t PicMask() const { return bImr_; }
  std::uint8_t PicInService() const { return bIsr_; }
  std::uint8_t PicRequests() const { return bIrr_; }

  // ---- processor ----
  void Cli() { lIf_ = false; }
  void Sti();
  bool InterruptFlag() const { return lIf_; }
  Vector GetIntVec(std::uint8_t n) const { return aVector_[n]; }
  void SetIntVec(std::uint8_t n, Vector v) { aVector_[n] = v; }
  // INT n: the flag is cleared on entry and restored on return, as IRET does.
  void Intr(std::uint8_t n, Regs& r);
  // Hardware interrupts handed to their vectors so far.
  std::uint64_t InterruptsTaken() const { return liTaken_; }

  // ---- memory (the first 1280 bytes: vector table area and BIOS data area) ----
  std::uint8_t PeekB(std::uint16_t wSeg, std::uint16_t wOfs) const;
  std::uint16_t PeekW(std::uint16_t wSeg, std::uint16_t wOfs) const;
  void PokeB(std::uint16_t wSeg, std::uint16_t wOfs, std::uint8_t b);
  void PokeW(std::uint16_t wSeg, std::uint16_t wOfs, std::uint16_t w);

  // ---- time ----
  std::uint64_t NowNs() const { return liNowNs_; }
  // Runs every device event up to liNs in order, then stands at liNs (time
  // never runs backwards: an earlier liNs only runs what is due now).
  void AdvanceTo(std::uint64_t liNs);
  void Advance(std::uint64_t liNs) { AdvanceTo(liNowNs_ + liNs); }
  // When the next device event falls due (kNever: none waits).
  std::uint64_t NextEventNs() const;
  // The tick count at time 0 (the BIOS counts from midnight).
  void SetTickBase(std::uint32_t liTicks);
  // One pass of a busy-wait loop. By default it takes kPauseNs of emulated
  // time; the resident driver lets the host's time and I/O run instead.
  static constexpr std::uint64_t kPauseNs = 1000;
  void Pause();
  void SetPause(std::function<void()> fn) { pause_ = std::move(fn); }

 private:
  struct Mapping {
    std::uint16_t wFirst;
    std::uint16_t wCount;
    Device* pDevice;
  };

  void DeliverPending();
  void UpdateTicks();
  std::uint8_t BusIn(std::uint16_t wPort);
  void BusOut(std::uint16_t wPort, std::uint8_t b);

  std::vector<Mapping> aMap_;  // a few entries: searched in order
  std::vector<Device*> aDevices_;
  std::array<Vector, 256> aVector_{};
  std::array<std::uint8_t, 0x500> abLow_{};  // linear 0..4FFh
  bool lIf_ = true;
  std::uint8_t bImr_ = kBiosPicMask;
  std::uint8_t bIrr_ = 0;
  std::uint8_t bIsr_ = 0;
  std::uint8_t bLevels_ = 0;  // interrupt lines as the devices drive them
  bool lReadIsr_ = false;     // what port 20h reads (OCW3)
  std::uint64_t liNowNs_ = 0;
  std::uint32_t liTickBase_ = 0;
  std::uint64_t liTaken_ = 0;
  std::function<void()> pause_;
  BusTrace trace_;
  Machine* pPrevious_ = nullptr;
};

// ---- The driver's view of the current machine ------------------------------
inline std::uint8_t In(std::uint16_t wPort) {
  return Machine::Current().In(wPort);
}
inline void Out(std::uint16_t wPort, std::uint8_t b) {
  Machine::Current().Out(wPort, b);
}
inline void Cli() {
  Machine::Current().Cli();
}
inline void Sti() {
  Machine::Current().Sti();
}
inline Vector GetIntVec(std::uint8_t n) {
  return Machine::Current().GetIntVec(n);
}
inline void SetIntVec(std::uint8_t n, Vector v) {
  Machine::Current().SetIntVec(n, v);
}
inline void Intr(std::uint8_t n, Regs& r) {
  Machine::Current().Intr(n, r);
}
inline std::uint8_t MemB(std::uint16_t wSeg, std::uint16_t wOfs) {
  return Machine::Current().PeekB(wSeg, wOfs);
}
inline std::uint16_t MemW(std::uint16_t wSeg, std::uint16_t wOfs) {
  return Machine::Current().PeekW(wSeg, wOfs);
}
inline void Pause() {
  Machine::Current().Pause();
}

}  // namespace pc
