// The word accumulator: loads, arithmetic, shifts, multiply and divide, BCD,
// comparisons into the logic accumulator, address and block moves, port
// output, and the size and constant declarations whose _? symbols the other
// templates test.
//
// The accumulator is CL (byte), CX (word), ECX (double word with P386) or
// BP:CX (double word without it). An operand's kind comes from its prefix
// (pOperandPrefix); an operand without one is sized by the assembler through
// its _? symbol, which is why so many templates are ifdef/if blocks. A
// missing operand is refused before the line record; a refused conversion
// (MULB, DIVB) after it.
#include <string>
#include <string_view>

#include "compiler/kalora.h"

namespace kalora {

namespace {

// The kind of a load, add, subtract or EQ1 operand: a prefix, or a single
// character standing for a constant.
int fAccumulatorKind(std::string& operand) {
  int kind = pOperandPrefix(operand);
  if (operand.size() == 1) kind = kKindConst;
  return kind;
}

bool fHasDword(std::string_view operand) {
  return operand.find("DWRD") != std::string_view::npos;
}

// The decimal divisors are those of the code segment (D10, D100, D1000), or
// those of the open far block (DF10, ...).
std::string_view fDecimalPrefix() {
  return g.FarOpen ? "DF" : "D";
}

// The BCD conversions are long constant runs, written as blocks: the
// emitter's hot path pays per call, not per byte.

// Four packed BCD digits in CX to their value in CX.
void pWriteBcdDecode(Emitter& out) {
  out.Lines(
      "MOV AX,CX\r\n"
      "MOV BP,AX \r\n"
      "AND AX,0FH \r\n"
      "MOV SI,AX\r\n"
      "MOV CL,4\r\n");
  constexpr std::string_view kMultipliers[] = {"10", "100", "1000"};
  for (int i = 0; i < 3; ++i) {
    out.Lines(
        "SHR BP,CL\r\n"
        "MOV AX,BP\r\n"
        "AND AX,0FH\r\n");
    out.Line("MUL ", fDecimalPrefix(), kMultipliers[i]);
    out.Line("ADD SI,AX  ");
    if (i < 2) out.Line("MOV CL,4");
  }
  out.Line("MOV CX,SI");
}

// A value below 10000 in CX to four packed BCD digits in CX. The 1000
// divisor is a word (DX:AX), the 100 and 10 divisors bytes (AX alone).
void pWriteBcdEncode(Emitter& out) {
  out.Lines(
      "MOV AX,CX\r\n"
      "XOR DX,DX\r\n"
      "XOR CH,CH\r\n"
      "MOV BP,AX\r\n");
  out.Line("DIV ", fDecimalPrefix(), "1000");
  out.Lines(
      "OR AX,AX\r\n"
      "JZ $ + 10\r\n"
      "MOV CL,4\r\n"
      "SHL AL,CL\r\n"
      "MOV CH,AL\r\n"
      "MOV BP,DX\r\n"
      "MOV AX,BP\r\n");
  out.Line("DIV ", fDecimalPrefix(), "100");
  out.Lines(
      "OR AL,AL\r\n"
      "JZ $ + 10\r\n"
      "OR CH,AL\r\n"
      "MOV AL,AH\r\n"
      "XOR AH,AH\r\n"
      "MOV BP,AX\r\n"
      "MOV AX,BP\r\n");
  out.Line("DIV ", fDecimalPrefix(), "10");
  out.Lines(
      "MOV CL,4\r\n"
      "SHL AL,CL\r\n"
      "OR AL,AH\r\n"
      "MOV AH,CH\r\n"
      "MOV CX,AX\r\n");
}

// AD and SU: op is "ADD" or "SUB", carry "ADC" or "SBB".
void pAddOrSubtract(Operands& o, Emitter& out, Err missing, std::string_view op,
                    std::string_view carry) {
  if (o.Op1.empty()) return out.Refuse(missing);
  std::string x = o.Op1;
  const int kind = fAccumulatorKind(x);
  out.LineMark();
  switch (kind) {
    case kKindByte:
      out.Line(op, " CL,BYTE PTR ", x);
      break;
    case kKindWord:
      out.Line(op, " CX,WORD PTR ", x);
      break;
    case kKindHigh:
      out.Line(op, " CL,BYTE PTR ", x, "+1");
      break;
    case kKindConst:
      out.Line(op, " CX,", x);
      break;
    case kKindDword:
      if (g.Cpu386) {
        out.Line(op, " ECX,DWORD PTR ", x);
      } else {
        out.Line(op, " CX,WORD PTR ", x);
        out.Line(carry, " BP,WORD PTR ", x, "+2");
      }
      break;
    default: {
      std::string byte(op);
      byte += " CL," + x + "\r\n";
      std::string word(op);
      word += " CX," + x + "\r\n";
      pEmitBySize(out, x, byte, word, word);
      break;
    }
  }
  out.EmptyLine();
}

// RL (left) and RR.
void pShift(Operands& o, Emitter& out, Err missing, bool left) {
  if (o.Op1.empty()) return out.Refuse(missing);
  std::string count = o.Op1;
  const int kind = pOperandPrefix(count);
  if (kind == kKindWord || kind == kKindDword) return out.Refuse(Err::kRotationCount);
  auto load = [&](std::string_view reg) {
    if (kind == kKindByte) {
      out.Line("MOV ", reg, ",BYTE PTR ", count);
    } else if (kind == kKindHigh) {
      out.Line("MOV ", reg, ",BYTE PTR ", count, "+1");
    } else {
      out.Line("MOV ", reg, ",", count);
    }
  };
  const std::string_view shift = left ? "SAL" : "SHR";
  out.LineMark();
  if (!fHasDword(o.Op2)) {
    out.Line("MOV DX,CX");
    load("CL");
    out.Line(shift, " DX,CL");
    out.Line("MOV CX,DX");
  } else if (g.Cpu386) {
    load("AL");
    out.Line("MOV EDX,ECX");
    out.Line("MOV CL,AL");
    out.Line(shift, " EDX,CL");
    out.Line("MOV ECX,EDX");
  } else {
    // One bit per pass through the carry; JNZ $-6 goes back to the first shift.
    load("AL");
    if (left) {
      out.Line("SAL CX,1");
      out.Line("RCL BP,1 ");
    } else {
      out.Line("SHR BP,1");
      out.Line("RCR CX,1 ");
    }
    out.Line("DEC AL");
    out.Line("JNZ $-6");
  }
  out.EmptyLine();
}

// EQ, LT, GT, LE, GE begin alike: the line record and the compare. False
// when the operand is missing and the line has been refused.
bool fCompareWritten(const Operands& o, Emitter& out, Err missing) {
  if (o.Op1.empty()) {
    out.Refuse(missing);
    return false;
  }
  out.LineMark();
  pEmitCompare(out, o.Op1);
  return true;
}

}  // namespace

void pLoadBySize(Emitter& out, std::string_view x) {
  std::string byte = "XOR CH,CH\r\nMOV CL,";
  byte += x;
  byte += "\r\n";
  std::string word = "MOV CX,";
  word += x;
  word += "\r\n";
  pEmitBySize(out, x, byte, word, word);
}

void pLoadWord(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kNsaLodMissing);
  std::string x = o.Op1;
  const bool negate = x[0] == '-';
  if (negate) x.erase(0, 1);
  const int kind = fAccumulatorKind(x);
  out.LineMark();
  switch (kind) {
    case kKindByte:
    case kKindHigh:
      out.Line(g.Cpu386 ? "XOR ECX,ECX" : "XOR CH,CH");
      out.Line("MOV CL,BYTE PTR ", x, kind == kKindHigh ? "+1" : "");
      break;
    case kKindWord:
      if (g.Cpu386) out.Line("XOR ECX,ECX");
      out.Line("MOV CX,WORD PTR ", x);
      break;
    case kKindConst:
      if (g.Cpu386) {
        out.Line("MOV ECX,", x);
      } else {
        out.Line("MOV CX,", x);
        out.Line("XOR BP,BP");
      }
      break;
    case kKindDword:
      if (g.Cpu386) {
        out.Line("MOV ECX,DWORD PTR ", x);
      } else {
        out.Line("MOV CX,WORD PTR ", x);
        out.Line("MOV BP,WORD PTR ", x, "+2");
      }
      break;
    default:
      if (g.Cpu386) {
        pEmitBySize(out, x, "XOR ECX,ECX\r\nMOV CL," + x + "\r\n",
                    "XOR ECX,ECX\r\nMOV CX," + x + "\r\n", "MOV ECX," + x + "\r\n");
      } else {
        pLoadBySize(out, x);
      }
      break;
  }
  if (negate) {
    if (g.Cpu386) {
      out.Line("NEG ECX");
    } else {
      out.Line("NEG CX");
      // Only the constant and double-word loads filled BP.
      if (kind == kKindConst || kind == kKindDword) {
        out.Line("NOT BP");
        out.Line("OR CX,CX");
        out.Line("JNZ $+3");
        out.Line("INC BP");
      }
    }
  }
  out.EmptyLine();
}

void pAdd(Operands& o, Emitter& out) {
  pAddOrSubtract(o, out, Err::kAdMissing, "ADD", "ADC");
}

void pSubtract(Operands& o, Emitter& out) {
  pAddOrSubtract(o, out, Err::kSuMissing, "SUB", "SBB");
}

void pIncrement(Operands& o, Emitter& out) {
  out.LineMark();
  if (!fHasDword(o.Op1)) {
    out.Line("INC CX");
  } else if (g.Cpu386) {
    out.Line("INC ECX");
  } else {
    out.Line("INC CX");
    out.Line("JNZ $+3");
    out.Line("INC BP");
  }
  out.EmptyLine();
}

void pDecrement(Operands& o, Emitter& out) {
  out.LineMark();
  if (!fHasDword(o.Op1)) {
    out.Line("DEC CX");
  } else if (g.Cpu386) {
    out.Line("DEC ECX");
  } else {
    out.Line("DEC CX");
    out.Line("CMP CX,0FFFFH");
    out.Line("JNZ $+3");
    out.Line("DEC BP");
  }
  out.EmptyLine();
}

// Only the double-word forms have an empty line after them.
void pNegate(Operands& o, Emitter& out) {
  out.LineMark();
  if (!fHasDword(o.Op1)) return out.Line("NEG CX");
  if (g.Cpu386) {
    out.Line("NEG ECX");
  } else {
    out.Line("NOT BP");
    out.Line("NEG CX");
    out.Line("JNZ $+3");
    out.Line("INC BP");
  }
  out.EmptyLine();
}

// Only the 16-bit double-word form has an empty line after it.
void pAbsolute(Operands& o, Emitter& out) {
  out.LineMark();
  if (!fHasDword(o.Op1)) {
    out.Line("OR CX,CX");
    out.Line("JNS $+4");
    out.Line("NEG CX");
  } else if (g.Cpu386) {
    out.Line("OR ECX,ECX");
    out.Line("JNS $+5");
    out.Line("NEG ECX");
  } else {
    out.Line("OR BP,BP");
    out.Line("JNS $+9");
    out.Line("NOT BP");
    out.Line("NEG CX");
    out.Line("JNZ $+3");
    out.Line("INC BP");
    out.EmptyLine();
  }
}

void pRotateLeft(Operands& o, Emitter& out) {
  pShift(o, out, Err::kRlMissing, true);
}

void pRotateRight(Operands& o, Emitter& out) {
  pShift(o, out, Err::kRrMissing, false);
}

void pMultiply(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kMulbMissing);
  std::string x = o.Op1;
  const int kind = pOperandPrefix(x);
  out.LineMark();
  if (kind == kKindDword && !g.Cpu386) return out.Refuse(Err::kMulbConversion);
  out.Line("MOV DI,AX");
  switch (kind) {
    case kKindByte:
    case kKindHigh:
      out.Line("MOV AL,CL");
      out.Line("IMUL BYTE PTR ", x, kind == kKindHigh ? "+1" : "");
      out.Line("MOV CX,AX");
      break;
    case kKindWord:
      out.Line("MOV AX,CX");
      out.Line("IMUL WORD PTR ", x);
      if (g.Cpu386) {
        out.Line("MOV CX,DX");
        out.Line("SHL ECX,16");
        out.Line("MOV CX,AX");
      } else {
        out.Line("MOV CX,AX");
        out.Line("MOV BP,DX");
      }
      break;
    case kKindDword:
      out.Line("MOV EAX,DWORD PTR ", x);
      out.Line("IMUL ECX");
      out.Line("MOV ECX,EAX");
      break;
    default:
      out.Line("MOV AL,CL");
      out.Line("MOV CL,", x);
      out.Line("IMUL CL");
      out.Line("MOV CX,AX");
      break;
  }
  out.Line("MOV AX,DI");
  out.EmptyLine();
}

void pDivide(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kDivbMissing);
  std::string x = o.Op1;
  const int kind = pOperandPrefix(x);
  out.LineMark();
  if (kind == kKindDword && !g.Cpu386) return out.Refuse(Err::kDivbConversion);
  out.Line("MOV DI,AX");
  switch (kind) {
    case kKindByte:
    case kKindHigh:
      out.Line("MOV AX,CX");
      out.Line("IDIV BYTE PTR ", x, kind == kKindHigh ? "+1" : "");
      out.Line("MOV CL,AL");
      out.Line("XOR CH,CH");
      break;
    case kKindWord:
      out.Line("MOV AX,CX");
      if (g.Cpu386) {
        out.Line("MOV EDX,ECX");
        out.Line("SHR EDX,16");
        out.Line("IDIV WORD PTR ", x);
        out.Line("XOR ECX,ECX");
      } else {
        out.Line("MOV DX,BP");
        out.Line("IDIV WORD PTR ", x);
        out.Line("XOR BP,BP");
      }
      out.Line("MOV CX,AX");
      break;
    case kKindDword:
      out.Line("MOV EAX,ECX");
      out.Line("MOV ECX,DWORD PTR ", x);
      out.Line("CDQ");  // EDX := the sign of EAX, for a signed 64-by-32 divide
      out.Line("IDIV ECX");
      out.Line("MOV ECX,EAX");
      break;
    default:
      out.Line("MOV AX,CX");
      out.Line("MOV CL,", x);
      out.Line("IDIV CL");
      out.Line("MOV CL,AL");
      out.Line("XOR CH,CH");
      break;
  }
  out.Line("MOV AX,DI");
  out.EmptyLine();
}

void pIncrementBcd(Operands&, Emitter& out) {
  out.LineMark();
  out.Lines(
      "XOR AL,AL\r\n"
      "XCHG AX,CX\r\n"
      "ADD AL,1\r\n"
      "DAA\r\n"
      "ADC AH,0\r\n"
      "XCHG AL,AH\r\n"
      "DAA\r\n"
      "XCHG AL,AH\r\n"
      "XCHG AX,CX\r\n");
  out.EmptyLine();
}

// The double-word forms keep the sign of the eight-digit value in bit 31
// (sign and magnitude) and use EBP as the sign flag; they do not save AX.
void pBcdToBinary(Operands& o, Emitter& out) {
  out.LineMark();
  if (!(g.Cpu486 && fHasDword(o.Op1))) {
    out.Line("MOV DI,AX");
    pWriteBcdDecode(out);
    out.Line("MOV AX,DI");
  } else {
    out.Lines(
        "XOR EBP,EBP\r\n"
        "OR ECX,ECX\r\n"
        "JNS $+12\r\n"
        "AND ECX,7FFFFFFFH\r\n"
        "NOT EBP\r\n"
        "NOP\r\n"
        "MOV DI,CX\r\n"
        "SHR ECX,16\r\n");
    pWriteBcdDecode(out);
    out.Lines(
        "XOR EAX,EAX\r\n"
        "MOV AX,CX\r\n"
        "MOV ECX,10000\r\n"
        "MUL ECX\r\n"
        "MOV CX,DI\r\n"
        "MOV EDI,EAX\r\n");
    pWriteBcdDecode(out);
    out.Lines(
        "AND ECX,0FFFFH\r\n"
        "ADD ECX,EDI\r\n"
        "AND EBP,0F0000H\r\n"
        "JZ  $+5\r\n"
        "NEG ECX\r\n"
        "NOP\r\n");
  }
  out.EmptyLine();
}

void pBinaryToBcd(Operands& o, Emitter& out) {
  out.LineMark();
  if (!(g.Cpu486 && fHasDword(o.Op1))) {
    out.Line("MOV DI,AX");
    pWriteBcdEncode(out);
    out.Line("MOV AX,DI");
  } else {
    out.Lines(
        "XOR EBP,EBP\r\n"
        "OR ECX,ECX\r\n"
        "JNS $+8\r\n"
        "NEG ECX\r\n"
        "NOT EBP\r\n"
        "NOP\r\n"
        "MOV EAX,ECX\r\n"
        "MOV ECX,10000\r\n"
        "XOR EDX,EDX\r\n"
        "DIV ECX\r\n"
        "MOV ECX,EAX\r\n"
        "MOV EDI,EDX\r\n");
    pWriteBcdEncode(out);
    out.Lines(
        "MOV AX,CX\r\n"
        "SHL EAX,16\r\n"
        "MOV ECX,EDI\r\n"
        "MOV EDI,EAX\r\n");
    pWriteBcdEncode(out);
    out.Lines(
        "AND ECX,0FFFFH\r\n"
        "OR  ECX,EDI\r\n"
        "AND EBP,0F0000H\r\n"
        "JZ  $+9\r\n"
        "OR ECX,80000000H\r\n"
        "NOP\r\n");
  }
  out.EmptyLine();
}

// LAHF puts the zero flag in bit 6 of AH; the two ROR move the carry (bit 0)
// there.
void pCompareEqual(Operands& o, Emitter& out) {
  if (!fCompareWritten(o, out, Err::kEqMissing)) return;
  out.Line("LAHF");
  out.EmptyLine();
}

void pCompareBelow(Operands& o, Emitter& out) {
  if (!fCompareWritten(o, out, Err::kLtMissing)) return;
  out.Line("LAHF");
  out.Line("ROR AH,1");
  out.Line("ROR AH,1");
  out.EmptyLine();
}

void pCompareAbove(Operands& o, Emitter& out) {
  if (!fCompareWritten(o, out, Err::kGtMissing)) return;
  out.Line("LAHF");
  out.Line("JZ $+6");
  out.Line("ROR AH,1");
  out.Line("ROR AH,1");
  out.Line("NOT AH");
  out.EmptyLine();
}

void pCompareBelowEqual(Operands& o, Emitter& out) {
  if (!fCompareWritten(o, out, Err::kLeMissing)) return;
  out.Line("LAHF");
  out.Line("JZ $+6");
  out.Line("ROR AH,1");
  out.Line("ROR AH,1");
  out.EmptyLine();
}

void pCompareAboveEqual(Operands& o, Emitter& out) {
  if (!fCompareWritten(o, out, Err::kGeMissing)) return;
  out.Line("LAHF");
  out.Line("NOT AH");
  out.Line("ROR AH,1");
  out.Line("ROR AH,1");
  out.EmptyLine();
}

// The jump lands on the first NOP: over the 11 bytes of the 16-bit double-word
// compare and LAHF, or over a compare of at most 5 bytes.
void pCompareEqualIf(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kEq1Missing);
  std::string x = o.Op1;
  const bool longCompare = fAccumulatorKind(x) == kKindDword && !g.Cpu386;
  out.LineMark();
  out.Line("TEST AH,40H");
  out.Line(longCompare ? "JZ $+13" : "JZ $+8");
  pEmitCompare(out, o.Op1);
  out.Line("LAHF");
  out.Line("NOP");
  out.Line("NOP");
}

void pComplement(Operands&, Emitter& out) {
  out.LineMark();
  out.Line("NOT AH");
}

void pStoreAddress(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return out.Refuse(Err::kSaMissing);
  out.LineMark();
  out.Line("MOV WORD PTR ", o.Op1, ",OFFSET ", o.Op2);
  out.EmptyLine();
}

// Op3 bytes from Op1 to Op2. TEXT. puts the source in the code segment,
// OFFS. makes it a pointer variable.
void pMoveBlock(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty() || o.Op3.empty()) return out.Refuse(Err::kMvMissing);
  std::string from = o.Op1;
  const bool inCode = from.find("TEXT.") != std::string::npos;
  if (inCode) from.erase(0, 5);
  const bool pointer = from.find("OFFS.") != std::string::npos;
  if (pointer) from.erase(0, 5);
  out.LineMark();
  out.Line("MOV DX,CX");
  out.Line("MOV CX,", o.Op3);
  if (pointer) {
    out.Line("MOV SI,", from);
  } else if (inCode) {
    out.Line("MOV SI,OFFSET ", from);
  } else {
    out.Line("LEA SI,", from);
  }
  out.Line("LEA BX,", o.Op2);
  // Both forms are two bytes long, so LOOP $-5 finds the LODS again.
  if (inCode) {
    out.Line("LODS BYTE PTR CS:[SI]");
  } else {
    out.Line("LODS BYTE PTR DS:[SI]");
    out.Line("NOP");
  }
  out.Line("MOV DS:[BX],AL");
  out.Line("INC BX");
  out.Line("LOOP $-5");
  out.Line("MOV CX,DX");
  out.EmptyLine();
}

// Outputs are written inverted except to the ports 0C..0F; those of 0C are
// mirrored in VI_OUTPUT on the 386 targets.
void pOutputPort(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return out.Refuse(Err::kOutpMissing);
  const std::string_view port = o.Op1;
  auto has = [&](std::string_view s) { return port.find(s) != std::string_view::npos; };
  out.LineMark();
  out.Line("MOV AL,", o.Op2);
  if (!has("0F") && !has("0E") && !has("0D") && !has("0C")) out.Line("NOT AL");
  if (g.Cpu386 && has("0C")) {
    // The mirror's offset is the port without its first C.
    const std::size_t c = port.find('C');
    out.Line("MOV VI_OUTPUT + ", port.substr(0, c), port.substr(c + 1), ",AL");
  }
  out.Line("OUT ", port, ",AL");
}

// Declarations carry the plain line comment: no trace code in data.
void pDeclareSize(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return out.Refuse(Err::kDsMissing);
  out.LineComment();
  // A pending label names the storage and, for a byte or a word, gets its
  // size symbol.
  const bool named = g.LabelPending;
  const std::string_view label = named ? std::string_view(g.PendingLabel) : "";
  const std::string_view gap = named ? " " : "";
  if (o.Op1 == "1") {
    out.Line(label, gap, "DB ?");
    if (named) out.Line("_?", label, " = 1");
  } else if (o.Op1 == "2") {
    out.Line(label, gap, "DW ?");
    if (named) out.Line("_?", label, " = 2");
  } else {
    out.Line(label, gap, "DB ", o.Op1, " DUP (?)");
  }
  g.LabelPending = false;
  out.EmptyLine();
}

void pDeclareConstant(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return out.Refuse(Err::kEquiMissing);
  out.LineComment();
  out.Line(o.Op1, " EQU ", o.Op2);
  out.Line("_?", o.Op1, " = 0");
  out.EmptyLine();
}

}  // namespace kalora
