// The word accumulator: LOD/NSA, AD, SU, INR, DCR, INV, ABS, RL, RR, MULB,
// DIVB, INRBCD, BIN, BCD, the comparisons EQ, EQ1, LT, GT, LE, GE, CA, SA,
// MV, OUTP; DS and EQUI are declarations, laid out at load.
//
// CL/CX is the accumulator, ECX with P386, and BP the high word of a double
// word without it; each statement changes them exactly as its template
// does, the registers it borrows included (BCD and BIN leave BP and DX as
// their blocks leave them), since a later statement may read them.
#include "sim/exec.h"

namespace sim {

namespace {

// Load forms (bMode of LOD).
enum : std::uint8_t {
  kLoad8,      // XOR CH,CH; MOV CL,x
  kLoad8Ecx,   // XOR ECX,ECX; MOV CL,x
  kLoad16,     // MOV CX,x
  kLoad16Ecx,  // XOR ECX,ECX; MOV CX,x
  kLoadImm16,  // MOV CX,x; XOR BP,BP
  kLoad32,     // MOV ECX,x
  kLoadBpCx,   // MOV CX,[x]; MOV BP,[x+2]
};
// Negation after the load (bMode2 of LOD).
enum : std::uint8_t { kNoNeg, kNegCx, kNegBpCx, kNegEcx };

// The operand is read once, bMode then picks how it fills the accumulator, and bMode2 negates what
// was loaded. The negation has to come second, since it works on the registers and not on v.
std::uint32_t Load(Machine& m, const Op& op, std::uint32_t pc) {
  const std::uint32_t v = m.Read(op.a);
  switch (op.bMode) {
    case kLoad8:
      m.SetCx(static_cast<std::uint8_t>(v));
      break;
    case kLoad8Ecx:
      m.ecx = v & 0xFF;
      break;
    case kLoad16:
      m.SetCx(static_cast<std::uint16_t>(v));
      break;
    case kLoad16Ecx:
      m.ecx = v & 0xFFFF;
      break;
    case kLoadImm16:
      m.SetCx(static_cast<std::uint16_t>(v));
      m.bp = 0;
      break;
    case kLoad32:
      m.ecx = v;
      break;
    // kLoadBpCx: the low half goes to CX and the high half to BP, so 12345678h gives CX 5678h and
    // BP 1234h.
    default:
      m.SetCx(static_cast<std::uint16_t>(v));
      m.bp = static_cast<std::uint16_t>(v >> 16);
      break;
  }
  switch (op.bMode2) {
    case kNegCx:
      m.SetCx(static_cast<std::uint16_t>(-m.Cx()));
      break;
    // Two's complement over two registers: the carry out of the low word reaches BP only when CX
    // becomes 0. BP:CX 0001:0000 gives CX 0 and BP FFFEh plus 1, FFFFh, which together are -65536.
    case kNegBpCx:
      m.SetCx(static_cast<std::uint16_t>(-m.Cx()));
      m.bp = static_cast<std::uint16_t>(~m.bp);
      if (m.Cx() == 0) ++m.bp;
      break;
    case kNegEcx:
      m.ecx = 0u - m.ecx;
      break;
    default:
      break;
  }
  return pc + 1;
}

// AD, SU (bMode2 1): on CL (1), CX (2), ECX (4) or BP:CX (5).
std::uint32_t AddSub(Machine& m, const Op& op, std::uint32_t pc) {
  const std::uint32_t v = m.Read(op.a);
  const bool sub = op.bMode2 != 0;
  switch (op.bMode) {
    // The result is cut to eight bits and the carry is dropped: FFh plus 1 gives 00h.
    case 1:
      m.SetCl(static_cast<std::uint8_t>(sub ? (m.ecx & 0xFF) - v : (m.ecx & 0xFF) + v));
      break;
    case 2:
      m.SetCx(static_cast<std::uint16_t>(sub ? m.Cx() - v : m.Cx() + v));
      break;
    case 4:
      m.ecx = sub ? m.ecx - v : m.ecx + v;
      break;
    // BP:CX is joined into one 32-bit value so that a carry or borrow crosses the halves:
    // 0000:FFFF plus 1 gives 0001:0000.
    default: {
      const std::uint32_t acc = static_cast<std::uint32_t>(m.bp) << 16 | m.Cx();
      const std::uint32_t r = sub ? acc - v : acc + v;
      m.SetCx(static_cast<std::uint16_t>(r));
      m.bp = static_cast<std::uint16_t>(r >> 16);
      break;
    }
  }
  return pc + 1;
}

// INR, DCR, INV, ABS: bMode 0 INR, 1 DCR, 2 INV, 3 ABS; bMode2 0 on CX,
// 1 on ECX, 2 on BP:CX.
std::uint32_t Unary(Machine& m, const Op& op, std::uint32_t pc) {
  if (op.bMode2 == 1) {
    std::uint32_t& e = m.ecx;
    switch (op.bMode) {
      case 0:
        ++e;
        break;
      case 1:
        --e;
        break;
      case 2:
        e = 0u - e;
        break;
      default:
        // 80000000h has no positive counterpart and stays as it is. The same holds for BP:CX
        // below, and for 8000h in the word form.
        if (e & 0x80000000u) e = 0u - e;
        break;
    }
    return pc + 1;
  }
  if (op.bMode2 == 2) {
    std::uint32_t acc = static_cast<std::uint32_t>(m.bp) << 16 | m.Cx();
    switch (op.bMode) {
      case 0:
        ++acc;
        break;
      case 1:
        --acc;
        break;
      case 2:
        acc = 0u - acc;
        break;
      default:
        if (acc & 0x80000000u) acc = 0u - acc;
        break;
    }
    m.SetCx(static_cast<std::uint16_t>(acc));
    m.bp = static_cast<std::uint16_t>(acc >> 16);
    return pc + 1;
  }
  // The word form works on a 16-bit copy, so FFFFh plus 1 wraps to 0 and nothing carries into BP.
  std::uint16_t cx = m.Cx();
  switch (op.bMode) {
    case 0:
      ++cx;
      break;
    case 1:
      --cx;
      break;
    case 2:
      cx = static_cast<std::uint16_t>(-cx);
      break;
    default:
      if (cx & 0x8000) cx = static_cast<std::uint16_t>(-cx);
      break;
  }
  m.SetCx(cx);
  return pc + 1;
}

// RL, RR (bMode2 1): bMode 0 the word, 1 ECX, 2 BP:CX one bit a pass.
std::uint32_t Shift(Machine& m, const Op& op, std::uint32_t pc) {
  // Only the low byte of the operand counts. The ECX and BP:CX forms also use AL for it, so what
  // AL holds afterwards differs by form.
  const std::uint8_t count = static_cast<std::uint8_t>(m.Read(op.a));
  const bool right = op.bMode2 != 0;
  if (op.bMode == 0) {
    // MOV DX,CX; MOV CL,n; SAL/SHR DX,CL; MOV CX,DX
    const unsigned n = count & 31u;
    // The word is shifted in a 32-bit variable and then cut, so counts 16 to 31 clear it. A count
    // of 32 is masked to 0 and leaves it unchanged. DX ends with the same result as CX.
    std::uint32_t dx = m.Cx();
    dx = right ? dx >> n : dx << n;
    m.edx = (m.edx & 0xFFFF0000u) | (dx & 0xFFFF);
    m.SetCx(static_cast<std::uint16_t>(dx));
  } else if (op.bMode == 1) {
    m.al = count;
    const unsigned n = count & 31u;
    // EDX carries the shifted value and keeps it after the statement, while AL still holds the
    // unmasked count.
    m.edx = right ? m.ecx >> n : m.ecx << n;
    m.ecx = m.edx;
  } else {
    // AL is the pass counter and so ends at 0. Going one bit a pass also gives a defined result
    // for 32 passes or more, which clear BP:CX; a single C++ shift that wide would be undefined.
    m.al = 0;
    std::uint32_t acc = static_cast<std::uint32_t>(m.bp) << 16 | m.Cx();
    // DEC AL; JNZ: a count of 0 makes 256 passes.
    for (unsigned n = count == 0 ? 256 : count; n != 0; --n) acc = right ? acc >> 1 : acc << 1;
    m.SetCx(static_cast<std::uint16_t>(acc));
    m.bp = static_cast<std::uint16_t>(acc >> 16);
  }
  return pc + 1;
}

// MULB: bMode 1 byte, 2 word (16-bit), 3 word (P386), 5 double word.
std::uint32_t Multiply(Machine& m, const Op& op, std::uint32_t pc) {
  const std::uint32_t v = m.Read(op.a);
  switch (op.bMode) {
    case 1: {
      // Both factors are signed bytes and the product fills all of CX: CL FFh times 2 is -1 times
      // 2, so CX becomes FFFEh.
      const int p = static_cast<std::int8_t>(m.ecx) * static_cast<std::int8_t>(v);
      m.SetCx(static_cast<std::uint16_t>(p));
      break;
    }
    case 2:
    case 3: {
      // Signed words: the largest product, -32768 times -32768, is 40000000h and still fits 32
      // bits.
      const std::int32_t p = static_cast<std::int16_t>(m.Cx()) * static_cast<std::int16_t>(v);
      const std::uint32_t u = static_cast<std::uint32_t>(p);
      m.edx = (m.edx & 0xFFFF0000u) | (u >> 16);
      // Both forms leave the high word of the product in DX. They differ in where the accumulator
      // keeps it, BP without P386 and the top of ECX with it, and Divide looks for its dividend in
      // the same place.
      if (op.bMode == 2) {
        m.SetCx(static_cast<std::uint16_t>(u));
        m.bp = static_cast<std::uint16_t>(u >> 16);
      } else {
        m.ecx = u;
      }
      break;
    }
    default: {
      // One factor is widened before the multiplication, otherwise the product would overflow 32
      // bits. The high half goes to EDX and only the low half stays in the accumulator.
      const std::int64_t p = static_cast<std::int64_t>(static_cast<std::int32_t>(v)) *
                             static_cast<std::int32_t>(m.ecx);
      m.edx = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> 32);
      m.ecx = static_cast<std::uint32_t>(p);
      break;
    }
  }
  return pc + 1;
}

// DIVB as MULB; a divisor of 0 or a quotient too wide faults, as on the
// processor.
std::uint32_t Divide(Machine& m, const Op& op, std::uint32_t pc) {
  // A break out of the switch is the fault path, and every good case returns by itself. The checks
  // stand before any register is written, so a fault leaves the accumulator and EDX as they were.
  const std::uint32_t v = m.Read(op.a);
  switch (op.bMode) {
    case 1: {
      const std::int16_t dividend = static_cast<std::int16_t>(m.Cx());
      const std::int8_t divisor = static_cast<std::int8_t>(v);
      if (divisor == 0) break;
      // C++ division drops the fraction towards zero, as the processor's signed divide does: -7 by
      // 2 gives -3.
      const int q = dividend / divisor;
      // 0100h divided by 2 is 128, one more than a signed byte holds, so it faults.
      if (q < -128 || q > 127) break;
      // The quotient is zero-extended and the remainder dropped. FFF9h (-7) divided by 2 leaves CX
      // at 00FDh, which is -3 in CL alone.
      m.SetCx(static_cast<std::uint8_t>(q));
      return pc + 1;
    }
    case 2:
    case 3: {
      // The dividend is 32 bits wide, with its high word where Multiply put it. A word load that
      // leaves BP alone therefore divides with whatever BP held before.
      const std::uint16_t high = op.bMode == 2 ? m.bp : static_cast<std::uint16_t>(m.ecx >> 16);
      const std::int32_t dividend =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(high) << 16 | m.Cx());
      const std::int16_t divisor = static_cast<std::int16_t>(v);
      if (divisor == 0) break;
      // The division is done in 64 bits because 80000000h divided by -1 does not fit 32; the range
      // check then turns it into a fault.
      const std::int64_t q = static_cast<std::int64_t>(dividend) / divisor;
      if (q < -32768 || q > 32767) break;
      // The remainder goes to DX and takes the sign of the dividend: -7 by 2 leaves FFFFh. The
      // accumulator gets the quotient with a zero high word, even when the quotient is negative.
      m.edx = (m.edx & 0xFFFF0000u) |
              static_cast<std::uint16_t>(static_cast<std::int64_t>(dividend) % divisor);
      if (op.bMode == 2) {
        m.bp = 0;
        m.SetCx(static_cast<std::uint16_t>(q));
      } else {
        m.ecx = static_cast<std::uint16_t>(q);
      }
      return pc + 1;
    }
    default: {
      // The dividend is ECX alone, sign-extended; what Multiply left in EDX is not taken in.
      // 80000000h by -1 gives 2147483648, above INT32_MAX, and faults.
      const std::int64_t dividend = static_cast<std::int32_t>(m.ecx);
      const std::int32_t divisor = static_cast<std::int32_t>(v);
      if (divisor == 0) break;
      const std::int64_t q = dividend / divisor;
      if (q < INT32_MIN || q > INT32_MAX) break;
      m.edx = static_cast<std::uint32_t>(dividend % divisor);
      m.ecx = static_cast<std::uint32_t>(q);
      return pc + 1;
    }
  }
  // kPcFault is returned in place of the next statement's number, and szFault holds the reason.
  m.szFault = "DIVB: division by zero or a quotient too large (the processor's divide fault)";
  return kPcFault;
}

std::uint32_t IncrementBcd(Machine& m, const Op&, std::uint32_t pc) {
  m.SetCx(BcdIncrement(m.Cx()));
  m.al = 0;
  return pc + 1;
}

// The BCD-decoding and -encoding blocks, instruction by instruction, on the
// registers they use.
struct Regs {
  // The fields are 32 bits wide although the blocks work mostly on the low halves, because the
  // eight-digit forms rely on what stays in the high halves.
  std::uint32_t eax, ecx, edx, ebp, esi;
};
// The high half is kept, as with a 16-bit move on the processor. The sign that Convert parks above
// BP depends on it.
void Set16(std::uint32_t& r, std::uint32_t v) {
  r = (r & 0xFFFF0000u) | (v & 0xFFFF);
}
void SetLow8(std::uint32_t& r, std::uint32_t v) {
  r = (r & 0xFFFFFF00u) | (v & 0xFF);
}

// Four BCD digits in CX become binary, summed in SI from the units up: 1234h gives 4, plus 30,
// plus 200, plus 1000. Digits are not checked; a nibble above 9 counts for its value, so 001Ah
// gives 20. BP ends holding the thousands digit.
void DecodeBlock(Regs& r) {
  Set16(r.eax, r.ecx);
  Set16(r.ebp, r.eax);
  Set16(r.eax, r.eax & 0x0F);
  Set16(r.esi, r.eax);
  SetLow8(r.ecx, 4);
  const unsigned mult[3] = {10, 100, 1000};
  for (int i = 0; i < 3; ++i) {
    Set16(r.ebp, (r.ebp & 0xFFFF) >> (r.ecx & 0x1F));
    Set16(r.eax, r.ebp & 0x0F);
    if (i < 2) {
      Set16(r.eax, (r.eax & 0xFF) * mult[i]);
    } else {
      // This product is a word multiplication, which also writes its high half to DX. A digit
      // times 1000 is 15000 at most, so DX ends at 0.
      const std::uint32_t p = (r.eax & 0xFFFF) * mult[i];
      Set16(r.eax, p);
      Set16(r.edx, p >> 16);
    }
    Set16(r.esi, r.esi + r.eax);
    if (i < 2) SetLow8(r.ecx, 4);
  }
  Set16(r.ecx, r.esi);
}

// CX in binary becomes four BCD digits, thousands and hundreds gathered in CH, tens and units in
// AL. 1234 gives CH 10h, then 12h, AL 34h, and CX 1234h. The value must be below 10000: 12345
// would give C345h, since 12 does not fit one digit.
void EncodeBlock(Regs& r) {
  Set16(r.eax, r.ecx);
  Set16(r.edx, 0);
  r.ecx &= 0xFFFF00FFu;  // XOR CH,CH
  Set16(r.ebp, r.eax);
  std::uint32_t v = (r.edx & 0xFFFF) << 16 | (r.eax & 0xFFFF);
  Set16(r.eax, v / 1000);  // DIV D1000
  Set16(r.edx, v % 1000);
  // With no thousands the step is skipped: CH stays 0 and BP still holds the whole value, copied
  // above. Otherwise BP takes the remainder, so the next division sees a value below 1000 either
  // way.
  if ((r.eax & 0xFFFF) != 0) {
    SetLow8(r.ecx, 4);
    SetLow8(r.eax, (r.eax & 0xFF) << 4);
    r.ecx = (r.ecx & 0xFFFF00FFu) | (r.eax & 0xFF) << 8;  // MOV CH,AL
    Set16(r.ebp, r.edx);
  }
  Set16(r.eax, r.ebp);
  v = r.eax & 0xFFFF;  // DIV D100: AL quotient, AH remainder
  Set16(r.eax, (v % 100) << 8 | (v / 100 & 0xFF));
  // AH, the remainder, moves down to AL only when there is a hundreds digit. Without one, BP
  // already holds the value below 100 that the last division needs.
  if ((r.eax & 0xFF) != 0) {
    r.ecx |= (r.eax & 0xFF) << 8;  // OR CH,AL
    SetLow8(r.eax, (r.eax >> 8) & 0xFF);
    r.eax &= 0xFFFF00FFu;
    Set16(r.ebp, r.eax);
  }
  Set16(r.eax, r.ebp);
  v = r.eax & 0xFFFF;  // DIV D10
  Set16(r.eax, (v % 10) << 8 | (v / 10 & 0xFF));
  SetLow8(r.ecx, 4);
  // Tens move to the high nibble and units, the remainder in AH, to the low one: 34 gives 3 and 4,
  // then 34h. AH must be read here, before CH overwrites it.
  SetLow8(r.eax, ((r.eax & 0xFF) << 4) | ((r.eax >> 8) & 0xFF));
  r.eax = (r.eax & 0xFFFF00FFu) | (r.ecx & 0xFF00);  // MOV AH,CH
  Set16(r.ecx, r.eax);
}

// ESI starts at 0; it is scratch for the blocks and has no place in Machine, so Put does not write
// it back.
Regs RegsOf(const Machine& m) {
  return {static_cast<std::uint32_t>(m.ah << 8 | m.al), m.ecx, m.edx, m.bp, 0};
}
// keepAx is for the word forms, which save and restore AX. AH carries the result of the
// comparisons, so that result survives them; the double-word forms overwrite it.
void Put(Machine& m, const Regs& r, bool keepAx) {
  m.ecx = r.ecx;
  m.edx = r.edx;
  m.bp = static_cast<std::uint16_t>(r.ebp);
  if (!keepAx) {
    m.ah = static_cast<std::uint8_t>(r.eax >> 8);
    m.al = static_cast<std::uint8_t>(r.eax);
  }
}

// BIN, BCD (bMode 1): bMode2 1 for the double-word forms.
std::uint32_t Convert(Machine& m, const Op& op, std::uint32_t pc) {
  Regs r = RegsOf(m);
  const bool toBcd = op.bMode != 0;
  if (op.bMode2 == 0) {
    if (toBcd) {
      EncodeBlock(r);
    } else {
      DecodeBlock(r);
    }
    Put(m, r, true);  // MOV DI,AX .. MOV AX,DI
    return pc + 1;
  }
  // The eight-digit forms, sign and magnitude in bit 31; EBP keeps the sign
  // above the BP the blocks borrow.
  r.ebp = 0;
  std::uint32_t edi;
  if (!toBcd) {
    // The sign bit is taken off before the digits are read, which leaves 0 to 7 for the top digit.
    if (r.ecx & 0x80000000u) {
      r.ecx &= 0x7FFFFFFFu;
      r.ebp = 0xFFFFFFFFu;
    }
    // The low four digits wait in EDI while the high four are decoded. 12345678h splits into 5678h
    // and 1234h; 1234 times 10000 plus 5678 gives 12345678.
    edi = r.ecx & 0xFFFF;  // MOV DI,CX
    r.ecx >>= 16;
    DecodeBlock(r);
    const std::uint64_t p = static_cast<std::uint64_t>(r.ecx & 0xFFFF) * 10000u;
    r.eax = static_cast<std::uint32_t>(p);
    r.edx = static_cast<std::uint32_t>(p >> 32);
    r.ecx = edi;  // ECX was 10000: its high word is 0
    edi = r.eax;
    DecodeBlock(r);
    r.ecx = (r.ecx & 0xFFFF) + edi;
    // The blocks change only BP, so bits 16 to 19 of EBP still tell the sign: 80000005h ends as
    // FFFFFFFBh, -5.
    if (r.ebp & 0x000F0000u) r.ecx = 0u - r.ecx;
  } else {
    // The input is two's complement and the output sign and magnitude, so a negative value is
    // negated first and bit 31 set at the end: -5 becomes 80000005h. The magnitude may be at most
    // 79999999, as a top digit of 8 would fall on the sign bit.
    if (r.ecx & 0x80000000u) {
      r.ecx = 0u - r.ecx;
      r.ebp = 0xFFFFFFFFu;
    }
    // The split at 10000 gives each EncodeBlock call one group of four digits: 12345678 gives 1234
    // and 5678, encoded to 1234h and 5678h and joined as 12345678h.
    r.eax = r.ecx / 10000;
    r.edx = r.ecx % 10000;
    r.ecx = r.eax;
    edi = r.edx;
    EncodeBlock(r);
    Set16(r.eax, r.ecx);
    r.eax <<= 16;
    r.ecx = edi;
    // EDI changes roles here: it has handed over the low group and now keeps the finished high
    // digits, since the next call overwrites EAX.
    edi = r.eax;
    EncodeBlock(r);
    r.ecx = (r.ecx & 0xFFFF) | edi;
    if (r.ebp & 0x000F0000u) r.ecx |= 0x80000000u;
  }
  Put(m, r, false);
  return pc + 1;
}

// EQ, LT, GT, LE, GE (bMode 0..4); EQ1 (5) only while the RLO is true.
std::uint32_t Compare(Machine& m, const Op& op, std::uint32_t pc) {
  // When the condition is false AH is left untouched and the operand is not compared, so a chain
  // of EQ1 stays false after its first mismatch.
  if (op.bMode == 5 && (m.ah & 0x40) == 0) return pc + 1;
  const std::uint8_t f = CompareFlags(m, op.bMode2, op.a);
  switch (op.bMode) {
    // The result is read at bit 40h of AH. Turning the flag byte right by 2 brings bit 01h there,
    // the carry in the processor's layout: 01h becomes 40h.
    case 1:
      m.ah = Ror8(f, 2);
      break;
    // The exact complement of LE: for equal values f has 40h set, and the inverted byte has it
    // clear.
    case 2:
      m.ah = static_cast<std::uint8_t>(~((f & 0x40) ? f : Ror8(f, 2)));
      break;
    // On equality f must stay unturned, because the rotation would move 40h to 10h and lose it.
    case 3:
      m.ah = (f & 0x40) ? f : Ror8(f, 2);
      break;
    // GE is the opposite of LT: with only 01h set, FEh turned right by 2 is BFh, and 40h is clear.
    case 4:
      m.ah = Ror8(static_cast<std::uint8_t>(~f), 2);
      break;
    default:
      m.ah = f;
      break;
  }
  return pc + 1;
}

// All eight bits turn over, not just 40h, so a second CA brings the old byte back.
std::uint32_t Complement(Machine& m, const Op&, std::uint32_t pc) {
  m.ah = static_cast<std::uint8_t>(~m.ah);
  return pc + 1;
}

// Nothing is looked up at run time. The value was fixed by StoreAddressD or, for a code label,
// belongs to the pending entry made there; its low 16 bits are stored.
std::uint32_t StoreAddress(Machine& m, const Op& op, std::uint32_t pc) {
  m.W16(op.wAddr, static_cast<std::uint16_t>(op.a.liImm), op.liLine);
  return pc + 1;
}

// MV: CX bytes from SI (a fixed address, or the pointer at wAddr2 with
// bMode 1) to BX, one at a time; CX kept in DX.
std::uint32_t Move(Machine& m, const Op& op, std::uint32_t pc) {
  Set16(m.edx, m.Cx());
  // The count is read before CX is changed, and it may itself depend on nothing that the copy
  // writes later.
  std::uint32_t n = m.Read(op.a) & 0xFFFF;
  if (n == 0) n = 0x10000;  // LOOP counts down from 0 round to FFFFh
  // The pointer is fetched once, before the first byte is written, so a copy that runs over the
  // pointer's own cell keeps its source.
  std::uint16_t si = op.bMode ? m.R16(op.wAddr2) : op.wAddr2;
  std::uint16_t bx = op.wAddr;
  for (; n != 0; --n) {
    // The copy runs upwards byte by byte: a destination one above the source repeats the first
    // byte throughout. SI and BX wrap from FFFFh to 0, and AL ends with the last byte copied.
    m.al = m.R8(si++);
    m.W8(bx++, m.al, op.liLine);
  }
  m.SetCx(static_cast<std::uint16_t>(m.edx));
  return pc + 1;
}

// OUTP: AL, inverted unless bMode says the port is not, to the port image.
std::uint32_t Output(Machine& m, const Op& op, std::uint32_t pc) {
  m.al = static_cast<std::uint8_t>(m.Read(op.a));
  if (!op.bMode) m.al = static_cast<std::uint8_t>(~m.al);
  m.abPort[op.wAddr] = m.al;
  return pc + 1;
}

// True means that the operand is there; callers give up on false.
bool Fail1(Decoder& d, const kalora::Operands& o) {
  return o.Op1.empty() ? d.Fail("no operand") : true;
}

bool LoadD(Decoder& d, const kalora::Operands& o) {
  if (!Fail1(d, o)) return false;
  std::string x = o.Op1;
  const bool neg = x[0] == '-';
  if (neg) x.erase(0, 1);
  int kind = kalora::pOperandPrefix(x);
  // A single character, such as 5, is a constant whatever the prefix lookup says.
  if (x.size() == 1) kind = kalora::kKindConst;
  Op op;
  op.fn = &Load;
  const bool r386 = d.cv.Cpu386;
  switch (kind) {
    case kalora::kKindByte:
    case kalora::kKindHigh:
      if (!PrefixedMemory(d, x, kind, op.a)) return false;
      op.bMode = r386 ? kLoad8Ecx : kLoad8;
      break;
    case kalora::kKindWord:
      if (!PrefixedMemory(d, x, kind, op.a)) return false;
      op.bMode = r386 ? kLoad16Ecx : kLoad16;
      break;
    // A constant fills the whole accumulator, BP included, so that a double-word statement can
    // follow it directly.
    case kalora::kKindConst:
      if (!d.Value(x, r386 ? 4 : 2, op.a)) return false;
      op.bMode = r386 ? kLoad32 : kLoadImm16;
      break;
    case kalora::kKindDword:
      if (!PrefixedMemory(d, x, kind, op.a)) return false;
      op.bMode = r386 ? kLoad32 : kLoadBpCx;
      break;
    default: {
      const std::uint8_t size = d.SizeOf(x);
      if (size == 1) {
        if (!d.Value(x, 1, op.a)) return false;
        op.bMode = r386 ? kLoad8Ecx : kLoad8;
      } else if (size != kNoSize || !r386) {
        if (!d.Value(x, 2, op.a)) return false;
        op.bMode = r386 ? kLoad16Ecx : kLoad16;
      } else {
        if (!d.Value(x, 4, op.a)) return false;
        op.bMode = kLoad32;
      }
      break;
    }
  }
  if (neg) {
    // The negation must be as wide as the load. With P386 each form sets all of ECX; without it
    // only constants and double words set BP. -5 as a constant gives 0000:0005, then FFFF:FFFB.
    op.bMode2 = r386                                                         ? kNegEcx
                : (kind == kalora::kKindConst || kind == kalora::kKindDword) ? kNegBpCx
                                                                             : kNegCx;
  }
  d.Emit(op);
  return true;
}

// The operand's width alone picks the part of the accumulator that changes: a byte operand works
// on CL even after a word was loaded.
template <bool sub>
bool AddSubD(Decoder& d, const kalora::Operands& o) {
  if (!Fail1(d, o)) return false;
  std::string x = o.Op1;
  int kind = kalora::pOperandPrefix(x);
  if (x.size() == 1) kind = kalora::kKindConst;
  Op op;
  op.fn = &AddSub;
  op.bMode2 = sub ? 1 : 0;
  switch (kind) {
    case kalora::kKindByte:
    case kalora::kKindHigh:
      if (!PrefixedMemory(d, x, kind, op.a)) return false;
      op.bMode = 1;
      break;
    case kalora::kKindWord:
      if (!PrefixedMemory(d, x, kind, op.a)) return false;
      op.bMode = 2;
      break;
    case kalora::kKindConst:
      if (!d.Value(x, 2, op.a)) return false;
      op.bMode = 2;
      break;
    case kalora::kKindDword:
      if (!PrefixedMemory(d, x, kind, op.a)) return false;
      op.bMode = d.cv.Cpu386 ? 4 : 5;
      break;
    default: {
      const std::uint8_t size = d.SizeOf(x);
      // bMode is also the width handed to Value, so it must be 1 or 2 here; a name of unknown size
      // counts as a word.
      op.bMode = size == 1 ? 1 : 2;
      if (!d.Value(x, op.bMode, op.a)) return false;
      break;
    }
  }
  d.Emit(op);
  return true;
}

// The operand is optional and only selects the accumulator's width, so an empty one is not refused
// here.
template <std::uint8_t which>
bool UnaryD(Decoder& d, const kalora::Operands& o) {
  Op op;
  op.fn = &Unary;
  op.bMode = which;
  op.bMode2 = DoubleWordForm(d, o.Op1);
  d.Emit(op);
  return true;
}

template <bool right>
bool ShiftD(Decoder& d, const kalora::Operands& o) {
  if (!Fail1(d, o)) return false;
  std::string x = o.Op1;
  const int kind = kalora::pOperandPrefix(x);
  if (kind == kalora::kKindWord || kind == kalora::kKindDword)
    return d.Fail("the count of a shift is a byte or a constant");
  Op op;
  op.fn = &Shift;
  op.bMode2 = right ? 1 : 0;
  if (kind == kalora::kKindByte || kind == kalora::kKindHigh) {
    if (!PrefixedMemory(d, x, kind, op.a)) return false;
  } else if (!d.Value(x, 1, op.a)) {
    return false;
  }
  // The width code goes into bMode, as bMode2 holds the direction; in Unary the two fields are
  // used the other way round.
  op.bMode = DoubleWordForm(d, o.Op2);
  d.Emit(op);
  return true;
}

template <bool divide>
bool MulDivD(Decoder& d, const kalora::Operands& o) {
  if (!Fail1(d, o)) return false;
  std::string x = o.Op1;
  const int kind = kalora::pOperandPrefix(x);
  Op op;
  op.fn = divide ? &Divide : &Multiply;
  switch (kind) {
    case kalora::kKindByte:
    case kalora::kKindHigh:
      if (!PrefixedMemory(d, x, kind, op.a)) return false;
      op.bMode = 1;
      break;
    case kalora::kKindWord:
      if (!PrefixedMemory(d, x, kind, op.a)) return false;
      // The arithmetic is the same in both modes; the number only tells where the high word of the
      // accumulator lies.
      op.bMode = d.cv.Cpu386 ? 3 : 2;
      break;
    case kalora::kKindDword:
      if (!d.cv.Cpu386) return d.Fail("a double word needs P386");
      if (!PrefixedMemory(d, x, kind, op.a)) return false;
      op.bMode = 5;
      break;
    default:
      // MOV CL,x: a byte constant or variable.
      if (!d.Value(x, 1, op.a)) return false;
      op.bMode = 1;
      break;
  }
  d.Emit(op);
  return true;
}

bool IncBcdD(Decoder& d, const kalora::Operands&) {
  Op op;
  op.fn = &IncrementBcd;
  d.Emit(op);
  return true;
}

template <bool toBcd>
bool ConvertD(Decoder& d, const kalora::Operands& o) {
  Op op;
  op.fn = &Convert;
  op.bMode = toBcd ? 1 : 0;
  // The eight-digit form needs both the 80486 setting and DWRD in the operand; otherwise the
  // four-digit form is taken without a message.
  op.bMode2 = d.cv.Cpu486 && o.Op1.find("DWRD") != std::string::npos ? 1 : 0;
  d.Emit(op);
  return true;
}

// which must match the case numbers in Compare; the kind of comparison goes separately in bMode2,
// for CompareFlags.
template <std::uint8_t which>
bool CompareD(Decoder& d, const kalora::Operands& o) {
  if (!Fail1(d, o)) return false;
  Op op;
  op.fn = &Compare;
  op.bMode = which;
  if (!DecodeCompare(d, o.Op1, op.bMode2, op.a)) return false;
  d.Emit(op);
  return true;
}

bool ComplementD(Decoder& d, const kalora::Operands&) {
  Op op;
  op.fn = &Complement;
  d.Emit(op);
  return true;
}

bool StoreAddressD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty() || o.Op2.empty()) return d.Fail("needs a word and a name");
  Op op;
  op.fn = &StoreAddress;
  if (!d.Address(o.Op1, op.wAddr)) return false;
  SymbolInfo si;
  const bool number = !o.Op2.empty() && o.Op2[0] >= '0' && o.Op2[0] <= '9';
  // The order decides the meaning: a name with an address gives that address, a number or a name
  // without one gives its constant, and what remains is taken for a code label.
  if (d.FindSymbol(o.Op2, si) && si.lHasAddress) {
    op.a.liImm = si.wAddr;
  } else if (number || d.FindSymbol(o.Op2, si)) {
    if (!d.Constant(o.Op2, op.a.liImm)) return false;
  } else {
    // A code label the map has not got (or there is no map): the listing
    // must have it; its value is the executor's number of its statement.
    d.aPendingOffset.emplace_back(d.Emit(op), o.Op2 + ":");
    // The operation has been emitted in the line above, as the pending entry needs its number;
    // going on would emit it twice.
    return true;
  }
  d.Emit(op);
  return true;
}

bool MoveD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty() || o.Op2.empty() || o.Op3.empty())
    return d.Fail("needs a source, a destination and a count");
  std::string from = o.Op1;
  if (from.find("TEXT.") != std::string::npos)
    return d.Fail("copies from the code segment, which the executor has not got");
  Op op;
  op.fn = &Move;
  // With OFFS. in front the source names a word that holds the address, and Move reads it on each
  // run.
  if (from.find("OFFS.") != std::string::npos) {
    from.erase(0, 5);
    op.bMode = 1;
  }
  if (!d.Address(from, op.wAddr2) || !d.Address(o.Op2, op.wAddr) || !d.Value(o.Op3, 2, op.a))
    return false;
  d.Emit(op);
  return true;
}

bool OutputD(Decoder& d, const kalora::Operands& o) {
  if (o.Op1.empty() || o.Op2.empty()) return d.Fail("needs a port and a value");
  Op op;
  op.fn = &Output;
  std::int32_t port;
  if (!d.Constant(o.Op1, port)) return false;
  // The range is checked before the cast, which would turn 10000h into port 0.
  if (port < 0 || port > 0xFFFF) return d.Fail("the port is not 0 to FFFFh");
  op.wAddr = static_cast<std::uint16_t>(port);
  // The port's text decides, not its value: 0F2H contains 0F, so bMode is set and Output sends AL
  // as it is.
  for (const char* plain : {"0F", "0E", "0D", "0C"})
    if (o.Op1.find(plain) != std::string::npos) op.bMode = 1;
  if (!d.Value(o.Op2, 1, op.a)) return false;
  d.Emit(op);
  return true;
}

// No operation is emitted, and inside a section the declaration is still accepted, with a warning.
bool DeclareD(Decoder& d, const kalora::Operands&) {
  if (d.iOpenSection >= 0)
    d.Warn("a declaration inside a section: the machine would run its bytes");
  return true;
}
bool ConstantD(Decoder&, const kalora::Operands&) {
  return true;
}

// clang-format off
constexpr DecoderRow kRows[] = {
    {"NSA", &LoadD, false},
    {"AD", &AddSubD<false>, false},
    {"SU", &AddSubD<true>, false},
    {"INR", &UnaryD<0>, false},
    {"DCR", &UnaryD<1>, false},
    {"INV", &UnaryD<2>, false},
    {"ABS", &UnaryD<3>, false},
    {"RL", &ShiftD<false>, false},
    {"RR", &ShiftD<true>, false},
    {"MULB", &MulDivD<false>, false},
    {"DIVB", &MulDivD<true>, false},
    {"INRBCD", &IncBcdD, false},
    {"BIN", &ConvertD<false>, false},
    {"BCD", &ConvertD<true>, false},
    {"EQ", &CompareD<0>, false},
    {"EQ1", &CompareD<5>, false},
    {"LT", &CompareD<1>, false},
    {"GT", &CompareD<2>, false},
    {"LE", &CompareD<3>, false},
    {"GE", &CompareD<4>, false},
    {"CA", &ComplementD, false},
    {"SA", &StoreAddressD, false},
    {"MV", &MoveD, false},
    {"OUTP", &OutputD, false},
    {"DS", &DeclareD, false},
    {"EQUI", &ConstantD, false},
};
// clang-format on

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const DecoderRow> ArithDecoders() {
  return kRows;
}

}  // namespace sim
