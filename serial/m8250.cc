// The unit M8250: programs the 8250 and the 8259A, and the UART's interrupt.
#include <algorithm>

#include "pc/uart8250.h"
#include "serial/serlink.h"

namespace serlink {

namespace {
// What keeps the handler in its loop: any condition of the line status
// register below the transmitter's empty bit, and the holding register's
// empty bit too while transmission runs.
constexpr std::uint8_t kLsrWhileIdle =
    pc::kLsrDataReady | pc::kLsrOverrun | pc::kLsrParity | pc::kLsrFraming | pc::kLsrBreak;
constexpr std::uint8_t kLsrWhileSending = kLsrWhileIdle | pc::kLsrThrEmpty;

// A count-down loop of 10 passes.
void ShortPause() {
  for (int i = 10; i > 0; --i) pc::Pause();
}
}  // namespace

// Returns 1 before touching any port when the base address is 0 or the interrupt is neither 3 nor
// 4. Otherwise it returns 0, with the replaced register values, divisor, vector and mask kept in
// the OLD_ fields.
int pMode_8250() {
  if (g.ADRESA_8250 == 0) return 1;
  g.ADRESA_Reg_Data = g.ADRESA_8250 + pc::kUartData;
  g.ADRESA_Reg_Povoleni_IR = g.ADRESA_8250 + pc::kUartIntEnable;
  g.ADRESA_Reg_Identifikace_IR = g.ADRESA_8250 + pc::kUartIntIdent;
  g.ADRESA_Reg_Rizeni_Linky = g.ADRESA_8250 + pc::kUartLineCtrl;
  g.ADRESA_Reg_Rizeni_Modemu = g.ADRESA_8250 + pc::kUartModemCtrl;
  g.ADRESA_Reg_Stavu_Linky = g.ADRESA_8250 + pc::kUartLineStatus;
  g.ADRESA_Reg_Stavu_Modemu = g.ADRESA_8250 + pc::kUartModemStatus;
  // Only the lines of the PC's serial ports (3 and 4).
  if (std::find(pc::kComIrq.begin(), pc::kComIrq.end(), g.PRERUSENI_irq_8250) == pc::kComIrq.end())
    return 1;
  g.I_8259A_Maska_IRQ = static_cast<std::uint8_t>(1u << (g.PRERUSENI_irq_8250 & 7));

  g.OLD_Reg_Rizeni_Linky = pc::In(g.ADRESA_Reg_Rizeni_Linky);
  // With DLAB set, the data and interrupt-enable addresses reach the low and high divisor bytes,
  // so the old divisor is read and the new one written before DLAB is cleared below. A divisor of
  // 0180h goes out as 80h, then 01h.
  pc::Out(g.ADRESA_Reg_Rizeni_Linky, pc::kLcrDlab);
  g.OLD_DELITEL_8250 = static_cast<std::uint16_t>(pc::In(g.ADRESA_Reg_Povoleni_IR) << 8);
  g.OLD_DELITEL_8250 |= pc::In(g.ADRESA_Reg_Data);
  pc::Out(g.ADRESA_Reg_Data, static_cast<std::uint8_t>(g.NEW_DELITEL_8250));
  pc::Out(g.ADRESA_Reg_Povoleni_IR, static_cast<std::uint8_t>(g.NEW_DELITEL_8250 >> 8));
  pc::In(g.ADRESA_Reg_Rizeni_Linky);
  pc::Out(g.ADRESA_Reg_Rizeni_Linky, g.NEW_Reg_Rizeni_Linky & ~pc::kLcrDlab);

  g.OLD_Reg_Povoleni_IR = pc::In(g.ADRESA_Reg_Povoleni_IR);
  pc::Out(g.ADRESA_Reg_Povoleni_IR, g.NEW_Reg_Povoleni_IR);
  g.OLD_Reg_Rizeni_Modemu = pc::In(g.ADRESA_Reg_Rizeni_Modemu);
  pc::Out(g.ADRESA_Reg_Rizeni_Modemu, g.NEW_Reg_Rizeni_Modemu);

  // Clears what the UART has pending.
  ShortPause();
  for (int i = 0; i < 16; ++i) {
    pc::In(g.ADRESA_Reg_Data);
    ShortPause();
    pc::In(g.ADRESA_Reg_Identifikace_IR);
    ShortPause();
    pc::In(g.ADRESA_Reg_Stavu_Linky);
    ShortPause();
    pc::In(g.ADRESA_Reg_Stavu_Modemu);
  }

  const std::uint8_t bVector = static_cast<std::uint8_t>(pc::kPicVectorBase + g.PRERUSENI_irq_8250);
  g.OLD_Vektor_8250 = pc::GetIntVec(bVector);
  // Set before the line is unmasked below, so that the first interrupt let through already finds
  // this handler.
  pc::SetIntVec(bVector, pIR_8250);

  pc::Cli();
  g.OLD_8259A_Maska_IRQ = pc::In(ADRESA_8259A_Maska);
  // Clears this line's bit and leaves those of the other devices: with interrupt 4, a mask of B8h
  // becomes A8h.
  pc::Out(ADRESA_8259A_Maska,
          g.OLD_8259A_Maska_IRQ & static_cast<std::uint8_t>(~g.I_8259A_Maska_IRQ));
  pc::Sti();
  return 0;
}

void pIR_8250(pc::Regs& /*r*/) {
  g.Regidtr_Stavu_Linky = pc::In(g.ADRESA_Reg_Stavu_Linky);
  do {
    bool lData = true;
    if (g.Regidtr_Stavu_Linky & (pc::kLsrFraming | pc::kLsrParity | pc::kLsrOverrun)) {
      if (g.Regidtr_Stavu_Linky & pc::kLsrFraming) ++g.Count_Err_Stop;
      if (g.Regidtr_Stavu_Linky & pc::kLsrParity) ++g.Count_Err_Pare;
      if (g.Regidtr_Stavu_Linky & pc::kLsrOverrun) {
        ++g.Count_Err_Owerflov;
        // Without this read, data ready would stay set and hold the handler in its loop.
        pc::In(g.ADRESA_Reg_Data);  // the byte is dropped
        lData = false;
      }
    }
    if (lData && (g.Regidtr_Stavu_Linky & pc::kLsrDataReady)) {
      g.Prijaty_byte = pc::In(g.ADRESA_Reg_Data);
      // One slot stays unused, so equal indexes mean an empty ring, and a next index equal to the
      // reader's means a full one. A byte that meets a full ring has already been taken from the
      // UART and is lost without being counted.
      const std::uint16_t wNext = g.wIndex8250In == MAX_INDEX_BUF_IN ? 0 : g.wIndex8250In + 1;
      if (wNext != g.wIndexInt14In) {
        g.abPrijmovyFuufer[g.wIndex8250In] = g.Prijaty_byte;
        g.wIndex8250In = wNext;
      }
    }
    if (g.bProbihaVisilani && (g.Regidtr_Stavu_Linky & pc::kLsrThrEmpty) &&
        g.wIndex14Out != g.wIndex8250Out) {
      g.bZnakOut = g.abVysilaciFuufer[g.wIndex8250Out];
      g.wIndex8250Out = g.wIndex8250Out == MAX_INDEX_BUF_OUT ? 0 : g.wIndex8250Out + 1;
      // The last queued byte is leaving: the transmitter interrupt goes off and the flag falls,
      // which also takes the holding register's empty bit out of the loop's condition. Send turns
      // both on again with the next byte it queues.
      if (g.wIndex8250Out == g.wIndex14Out) {
        pc::Out(g.ADRESA_Reg_Povoleni_IR, pc::In(g.ADRESA_Reg_Povoleni_IR) & ~pc::kIerThre);
        g.bProbihaVisilani = false;
      }
      pc::Out(g.ADRESA_Reg_Data, g.bZnakOut);
    }
    g.Regidtr_Stavu_Linky = pc::In(g.ADRESA_Reg_Stavu_Linky);
  } while (g.Regidtr_Stavu_Linky & (g.bProbihaVisilani ? kLsrWhileSending : kLsrWhileIdle));
  // Sent once no watched condition is left; until then the 8259A holds back further interrupts of
  // this line.
  pc::Out(ADRESA_8259A_Prikaz, pc::kPicEoi);
}

}  // namespace serlink
