/*
 * Keeps the emulated bus, interrupt controller, low memory and clock. A rising line, a write to
 * the controller, STI and the return from a software interrupt all end in one delivery routine,
 * which calls the handler directly on the caller's stack. A handler can therefore run in the
 * middle of a port write or a time step and use the bus itself, so callers must expect changed
 * state when such a call returns.
 */
#include "pc/pc.h"

#include <algorithm>
#include <cassert>

namespace pc {

namespace {
Machine* gCurrent = nullptr;

// Real-mode address: 0040h:006Ch becomes 400h + 6Ch = 46Ch.
std::uint32_t Linear(std::uint16_t wSeg, std::uint16_t wOfs) {
  return (static_cast<std::uint32_t>(wSeg) << 4) + wOfs;
}

// The PIT's 1193180 Hz divided by 65536, in whole ticks.
std::uint64_t TicksAt(std::uint64_t liNs) {
  // Seconds and remainder are scaled apart because liNs * 1193180 would overflow 64 bits after
  // about 4.3 hours. One second gives 1193180 / 65536, cut to 18 ticks.
  const std::uint64_t liSec = liNs / kNsPerSecond;
  const std::uint64_t liRest = liNs % kNsPerSecond;
  return (liSec * 1193180 + liRest * 1193180 / kNsPerSecond) / 65536;
}
}  // namespace

Machine::Machine() : pPrevious_(gCurrent) {
  gCurrent = this;
  for (std::size_t i = 0; i < kComBase.size(); ++i) {
    PokeW(kBdaSegment, static_cast<std::uint16_t>(kBdaComBase + 2 * i), kComBase[i]);
    PokeB(kBdaSegment, static_cast<std::uint16_t>(kBdaComTimeOut + i), 1);
  }
  UpdateTicks();
}

Machine::~Machine() {
  // Machines nest like a stack: destroyed in reverse order, each brings back the one before it.
  if (gCurrent == this) gCurrent = pPrevious_;
}

Machine& Machine::Current() {
  assert(gCurrent != nullptr);
  return *gCurrent;
}

void Machine::Attach(Device& device, std::uint16_t wFirst, std::uint16_t wCount) {
  aMap_.push_back({wFirst, wCount, &device});
  // A device may map several port ranges but is listed once for its events.
  for (Device* d : aDevices_) {
    if (d == &device) return;
  }
  aDevices_.push_back(&device);
}

std::uint8_t Machine::In(std::uint16_t wPort) {
  const std::uint8_t b = BusIn(wPort);
  if (trace_) trace_('I', wPort, b);
  return b;
}

void Machine::Out(std::uint16_t wPort, std::uint8_t b) {
  // Traced before the write, because the write may run an interrupt handler whose own accesses
  // would otherwise appear first.
  if (trace_) trace_('O', wPort, b);
  BusOut(wPort, b);
}

std::uint8_t Machine::BusIn(std::uint16_t wPort) {
  if (wPort == kPicCommand) return lReadIsr_ ? bIsr_ : bIrr_;
  if (wPort == kPicMask) return bImr_;
  for (const Mapping& m : aMap_) {
    if (wPort >= m.wFirst && wPort - m.wFirst < m.wCount) return m.pDevice->In(wPort);
  }
  return 0xFF;
}

void Machine::BusOut(std::uint16_t wPort, std::uint8_t b) {
  if (wPort == kPicCommand) {
    if (b == kPicEoi) {
      bIsr_ &= static_cast<std::uint8_t>(bIsr_ - 1);  // the highest priority in service
    } else if ((b & 0xF8) == 0x60) {
      bIsr_ &= static_cast<std::uint8_t>(~(1u << (b & 7)));  // specific EOI
    } else if (b == kPicReadIrr || b == kPicReadIsr) {
      lReadIsr_ = b == kPicReadIsr;
    }
    DeliverPending();
    return;
  }
  if (wPort == kPicMask) {
    bImr_ = b;
    DeliverPending();
    return;
  }
  for (const Mapping& m : aMap_) {
    if (wPort >= m.wFirst && wPort - m.wFirst < m.wCount) {
      m.pDevice->Out(wPort, b);
      return;
    }
  }
}

void Machine::SetIrqLevel(int iLine, bool lHigh) {
  const std::uint8_t bBit = static_cast<std::uint8_t>(1u << (iLine & 7));
  const bool lWasHigh = (bLevels_ & bBit) != 0;
  // Only a change of level counts. Once a request is taken, a line that stays high asks no more
  // until it has fallen and risen again.
  if (lHigh == lWasHigh) return;
  if (lHigh) {
    bLevels_ |= bBit;
    bIrr_ |= bBit;  // the rising edge is latched, masked or not
  } else {
    bLevels_ &= static_cast<std::uint8_t>(~bBit);
    bIrr_ &= static_cast<std::uint8_t>(~bBit);  // withdrawn before it was taken
  }
  DeliverPending();
}

void Machine::Sti() {
  lIf_ = true;
  DeliverPending();
}

void Machine::Intr(std::uint8_t n, Regs& r) {
  const bool lSaved = lIf_;
  lIf_ = false;
  if (Vector v = aVector_[n]) v(r);
  lIf_ = lSaved;
  DeliverPending();
}

void Machine::DeliverPending() {
  // A handler that enables interrupts may take the next one inside it, as on
  // the processor; the in-service register keeps a line from nesting itself.
  while (lIf_) {
    const std::uint8_t bReq = bIrr_ & static_cast<std::uint8_t>(~bImr_);
    if (bReq == 0) return;
    const std::uint8_t bBit = bReq & static_cast<std::uint8_t>(-bReq);
    if ((bIsr_ & static_cast<std::uint8_t>((bBit << 1) - 1)) != 0) return;
    int iLine = 0;
    while ((bBit >> iLine) != 1) ++iLine;
    bIrr_ &= static_cast<std::uint8_t>(~bBit);
    bIsr_ |= bBit;
    ++liTaken_;
    lIf_ = false;
    if (Vector v = aVector_[kPicVectorBase + iLine]) {
      Regs r;
      // The handler must send an end of interrupt, or its line and all lower ones stay blocked.
      v(r);
    } else {
      bIsr_ &= static_cast<std::uint8_t>(~bBit);  // the BIOS's default handler ends it
    }
    lIf_ = true;
  }
}

std::uint8_t Machine::PeekB(std::uint16_t wSeg, std::uint16_t wOfs) const {
  const std::uint32_t a = Linear(wSeg, wOfs);
  // Addresses past the array read as 0, and PokeB ignores writes there.
  return a < abLow_.size() ? abLow_[a] : 0;
}

std::uint16_t Machine::PeekW(std::uint16_t wSeg, std::uint16_t wOfs) const {
  // Low byte first; the offset of the high byte wraps within the segment, from FFFFh to 0.
  return static_cast<std::uint16_t>(PeekB(wSeg, wOfs) |
                                    PeekB(wSeg, static_cast<std::uint16_t>(wOfs + 1)) << 8);
}

void Machine::PokeB(std::uint16_t wSeg, std::uint16_t wOfs, std::uint8_t b) {
  const std::uint32_t a = Linear(wSeg, wOfs);
  if (a < abLow_.size()) abLow_[a] = b;
}

void Machine::PokeW(std::uint16_t wSeg, std::uint16_t wOfs, std::uint16_t w) {
  PokeB(wSeg, wOfs, static_cast<std::uint8_t>(w));
  PokeB(wSeg, static_cast<std::uint16_t>(wOfs + 1), static_cast<std::uint8_t>(w >> 8));
}

std::uint64_t Machine::NextEventNs() const {
  std::uint64_t liWhen = kNever;
  for (const Device* d : aDevices_) liWhen = std::min(liWhen, d->NextEventNs());
  return liWhen;
}

void Machine::AdvanceTo(std::uint64_t liNs) {
  for (;;) {
    Device* pNext = nullptr;
    std::uint64_t liWhen = kNever;
    // Searched afresh on each pass, since running an event can change when others fall due. On
    // equal times the device attached first goes first.
    for (Device* d : aDevices_) {
      const std::uint64_t e = d->NextEventNs();
      if (e < liWhen) {
        liWhen = e;
        pNext = d;
      }
    }
    if (pNext == nullptr || liWhen > liNs) break;
    // The clock stands at the event's time before the device runs; an overdue event does not turn
    // it back. RunEvents must move the device's next event on, or this loop never ends.
    if (liWhen > liNowNs_) liNowNs_ = liWhen;
    UpdateTicks();
    pNext->RunEvents();
  }
  // A handler that calls Pause may already have moved the clock past liNs.
  if (liNs > liNowNs_) liNowNs_ = liNs;
  UpdateTicks();
}

void Machine::SetTickBase(std::uint32_t liTicks) {
  liTickBase_ = liTicks;
  UpdateTicks();
}

void Machine::UpdateTicks() {
  // The count wraps at midnight: base 1800AFh plus one tick gives 0.
  const std::uint32_t liTicks =
      static_cast<std::uint32_t>((liTickBase_ + TicksAt(liNowNs_)) % kTicksPerDay);
  PokeW(kBdaSegment, kBdaTickCount, static_cast<std::uint16_t>(liTicks));
  PokeW(kBdaSegment, kBdaTickCount + 2, static_cast<std::uint16_t>(liTicks >> 16));
}

void Machine::Pause() {
  // A replacement has to let time move itself, or a loop waiting for a device event would not end.
  if (pause_) {
    pause_();
  } else {
    Advance(kPauseNs);
  }
}

}  // namespace pc
