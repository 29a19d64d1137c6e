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

// The decimal divisors of the code segment, or those of the open far block.
std::string fDecimal(std::string_view value) {
  std::string name = g.FarOpen ? "DF" : "D";
  name += value;
  return name;
}

// Four packed BCD digits in CX to their value in CX.
std::string fBcdDecodeBlock() {
  std::string t =
      "MOV AX,CX\r\n"
      "MOV BP,AX \r\n"
      "AND AX,0FH \r\n"
      "MOV SI,AX\r\n"
      "MOV CL,4\r\n";
  const char* multipliers[] = {"10", "100", "1000"};
  for (int i = 0; i < 3; ++i) {
    t += "SHR BP,CL\r\n";
    t += "MOV AX,BP\r\n";
    t += "AND AX,0FH\r\n";
    t += "MUL " + fDecimal(multipliers[i]) + "\r\n";
    t += "ADD SI,AX  \r\n";
    if (i < 2) t += "MOV CL,4\r\n";
  }
  t += "MOV CX,SI\r\n";
  return t;
}

// A value below 10000 in CX to four packed BCD digits in CX. The 1000
// divisor is a word (DX:AX), the 100 and 10 divisors bytes (AX alone).
std::string fBcdEncodeBlock() {
  std::string t =
      "MOV AX,CX\r\n"
      "XOR DX,DX\r\n"
      "XOR CH,CH\r\n"
      "MOV BP,AX\r\n";
  t += "DIV " + fDecimal("1000") + "\r\n";
  t += "OR AX,AX\r\n"
       "JZ $ + 10\r\n"
       "MOV CL,4\r\n"
       "SHL AL,CL\r\n"
       "MOV CH,AL\r\n"
       "MOV BP,DX\r\n"
       "MOV AX,BP\r\n";
  t += "DIV " + fDecimal("100") + "\r\n";
  t += "OR AL,AL\r\n"
       "JZ $ + 10\r\n"
       "OR CH,AL\r\n"
       "MOV AL,AH\r\n"
       "XOR AH,AH\r\n"
       "MOV BP,AX\r\n"
       "MOV AX,BP\r\n";
  t += "DIV " + fDecimal("10") + "\r\n";
  t += "MOV CL,4\r\n"
       "SHL AL,CL\r\n"
       "OR AL,AH\r\n"
       "MOV AH,CH\r\n"
       "MOV CX,AX\r\n";
  return t;
}

// AD and SU: op is "ADD" or "SUB", carry "ADC" or "SBB".
void pAddOrSubtract(Operands& o, Err missing, const std::string& op, const char* carry) {
  if (o.Op1.empty()) return pWriteError(missing);
  std::string x = o.Op1;
  int kind = fAccumulatorKind(x);
  pWriteLineMark();
  std::string& t = g.PendingText;
  switch (kind) {
    case kKindByte:
      t += op + " CL,BYTE PTR " + x + "\r\n";
      break;
    case kKindWord:
      t += op + " CX,WORD PTR " + x + "\r\n";
      break;
    case kKindHigh:
      t += op + " CL,BYTE PTR " + x + "+1\r\n";
      break;
    case kKindConst:
      t += op + " CX," + x + "\r\n";
      break;
    case kKindDword:
      if (g.Cpu386) {
        t += op + " ECX,DWORD PTR " + x + "\r\n";
      } else {
        t += op + " CX,WORD PTR " + x + "\r\n";
        t += std::string(carry) + " BP,WORD PTR " + x + "+2\r\n";
      }
      break;
    default: {
      const std::string word = op + " CX," + x + "\r\n";
      pEmitBySize(t, x, op + " CL," + x + "\r\n", word, word);
      break;
    }
  }
  pWritePending();
}

// RL (left) and RR.
void pShift(Operands& o, Err missing, bool left) {
  if (o.Op1.empty()) return pWriteError(missing);
  std::string count = o.Op1;
  int kind = pOperandPrefix(count);
  if (kind == kKindWord || kind == kKindDword) return pWriteError(Err::kRotationCount);
  auto load = [&](const char* reg) {
    std::string line = std::string("MOV ") + reg + ",";
    if (kind == kKindByte) {
      line += "BYTE PTR " + count;
    } else if (kind == kKindHigh) {
      line += "BYTE PTR " + count + "+1";
    } else {
      line += count;
    }
    return line + "\r\n";
  };
  const std::string shift = left ? "SAL" : "SHR";
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (!fHasDword(o.Op2)) {
    t += "MOV DX,CX\r\n";
    t += load("CL");
    t += shift + " DX,CL\r\n";
    t += "MOV CX,DX\r\n";
  } else if (g.Cpu386) {
    t += load("AL");
    t += "MOV EDX,ECX\r\n";
    t += "MOV CL,AL\r\n";
    t += shift + " EDX,CL\r\n";
    t += "MOV ECX,EDX\r\n";
  } else {
    // One bit per pass through the carry; JNZ $-6 goes back to the first shift.
    t += load("AL");
    if (left) {
      t += "SAL CX,1\r\n";
      t += "RCL BP,1 \r\n";
    } else {
      t += "SHR BP,1\r\n";
      t += "RCR CX,1 \r\n";
    }
    t += "DEC AL\r\n";
    t += "JNZ $-6\r\n";
  }
  pWritePending();
}

// EQ, LT, GT, LE, GE: the compare, then the flags into the logic accumulator.
void pCompare(Operands& o, Err missing, std::string_view after) {
  if (o.Op1.empty()) return pWriteError(missing);
  pWriteLineMark();
  pEmitCompare(o.Op1);
  g.PendingText += after;
  pWritePending();
}

}  // namespace

std::string fLoadBySize(const std::string& x) {
  std::string t;
  const std::string word = "MOV CX," + x + "\r\n";
  pEmitBySize(t, x, "XOR CH,CH\r\nMOV CL," + x + "\r\n", word, word);
  return t;
}

void pLoadWord(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kNsaLodMissing);
  std::string x = o.Op1;
  bool negate = x[0] == '-';
  if (negate) x.erase(0, 1);
  int kind = fAccumulatorKind(x);
  pWriteLineMark();
  std::string& t = g.PendingText;
  switch (kind) {
    case kKindByte:
    case kKindHigh:
      t += g.Cpu386 ? "XOR ECX,ECX\r\n" : "XOR CH,CH\r\n";
      t += "MOV CL,BYTE PTR " + x + (kind == kKindHigh ? "+1" : "") + "\r\n";
      break;
    case kKindWord:
      if (g.Cpu386) t += "XOR ECX,ECX\r\n";
      t += "MOV CX,WORD PTR " + x + "\r\n";
      break;
    case kKindConst:
      if (g.Cpu386) {
        t += "MOV ECX," + x + "\r\n";
      } else {
        t += "MOV CX," + x + "\r\n";
        t += "XOR BP,BP\r\n";
      }
      break;
    case kKindDword:
      if (g.Cpu386) {
        t += "MOV ECX,DWORD PTR " + x + "\r\n";
      } else {
        t += "MOV CX,WORD PTR " + x + "\r\n";
        t += "MOV BP,WORD PTR " + x + "+2\r\n";
      }
      break;
    default:
      if (g.Cpu386) {
        pEmitBySize(t, x, "XOR ECX,ECX\r\nMOV CL," + x + "\r\n",
                    "XOR ECX,ECX\r\nMOV CX," + x + "\r\n", "MOV ECX," + x + "\r\n");
      } else {
        t += fLoadBySize(x);
      }
      break;
  }
  if (negate) {
    if (g.Cpu386) {
      t += "NEG ECX\r\n";
    } else {
      t += "NEG CX\r\n";
      // Only the constant and double-word loads filled BP.
      if (kind == kKindConst || kind == kKindDword) {
        t += "NOT BP\r\n";
        t += "OR CX,CX\r\n";
        t += "JNZ $+3\r\n";
        t += "INC BP\r\n";
      }
    }
  }
  pWritePending();
}

void pAdd(Operands& o, Emitter& out) {
  pAddOrSubtract(o, Err::kAdMissing, "ADD", "ADC");
}

void pSubtract(Operands& o, Emitter& out) {
  pAddOrSubtract(o, Err::kSuMissing, "SUB", "SBB");
}

void pIncrement(Operands& o, Emitter& out) {
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (!fHasDword(o.Op1)) {
    t += "INC CX\r\n";
  } else if (g.Cpu386) {
    t += "INC ECX\r\n";
  } else {
    t += "INC CX\r\n"
         "JNZ $+3\r\n"
         "INC BP\r\n";
  }
  pWritePending();
}

void pDecrement(Operands& o, Emitter& out) {
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (!fHasDword(o.Op1)) {
    t += "DEC CX\r\n";
  } else if (g.Cpu386) {
    t += "DEC ECX\r\n";
  } else {
    t += "DEC CX\r\n"
         "CMP CX,0FFFFH\r\n"
         "JNZ $+3\r\n"
         "DEC BP\r\n";
  }
  pWritePending();
}

void pNegate(Operands& o, Emitter& out) {
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (!fHasDword(o.Op1)) {
    t += "NEG CX";
  } else if (g.Cpu386) {
    t += "NEG ECX\r\n";
  } else {
    t += "NOT BP\r\n"
         "NEG CX\r\n"
         "JNZ $+3\r\n"
         "INC BP\r\n";
  }
  pWritePending();
}

void pAbsolute(Operands& o, Emitter& out) {
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (!fHasDword(o.Op1)) {
    t += "OR CX,CX\r\n"
         "JNS $+4\r\n"
         "NEG CX";
  } else if (g.Cpu386) {
    t += "OR ECX,ECX\r\n"
         "JNS $+5\r\n"
         "NEG ECX";
  } else {
    t += "OR BP,BP\r\n"
         "JNS $+9\r\n"
         "NOT BP\r\n"
         "NEG CX\r\n"
         "JNZ $+3\r\n"
         "INC BP\r\n";
  }
  pWritePending();
}

void pRotateLeft(Operands& o, Emitter& out) {
  pShift(o, Err::kRlMissing, true);
}

void pRotateRight(Operands& o, Emitter& out) {
  pShift(o, Err::kRrMissing, false);
}

void pMultiply(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kMulbMissing);
  std::string x = o.Op1;
  int kind = pOperandPrefix(x);
  pWriteLineMark();
  if (kind == kKindDword && !g.Cpu386) return pWriteError(Err::kMulbConversion);
  std::string& t = g.PendingText;
  t += "MOV DI,AX\r\n";
  switch (kind) {
    case kKindByte:
    case kKindHigh:
      t += "MOV AL,CL\r\n";
      t += "IMUL BYTE PTR " + x + (kind == kKindHigh ? "+1" : "") + "\r\n";
      t += "MOV CX,AX\r\n";
      break;
    case kKindWord:
      t += "MOV AX,CX\r\n";
      t += "IMUL WORD PTR " + x + "\r\n";
      if (g.Cpu386) {
        t += "MOV CX,DX\r\n"
             "SHL ECX,16\r\n"
             "MOV CX,AX\r\n";
      } else {
        t += "MOV CX,AX\r\n"
             "MOV BP,DX\r\n";
      }
      break;
    case kKindDword:
      t += "MOV EAX,DWORD PTR " + x + "\r\n";
      t += "IMUL ECX\r\n";
      t += "MOV ECX,EAX\r\n";
      break;
    default:
      t += "MOV AL,CL\r\n";
      t += "MOV CL," + x + "\r\n";
      t += "IMUL CL\r\n";
      t += "MOV CX,AX\r\n";
      break;
  }
  t += "MOV AX,DI\r\n";
  pWritePending();
}

void pDivide(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kDivbMissing);
  std::string x = o.Op1;
  int kind = pOperandPrefix(x);
  pWriteLineMark();
  if (kind == kKindDword && !g.Cpu386) return pWriteError(Err::kDivbConversion);
  std::string& t = g.PendingText;
  t += "MOV DI,AX\r\n";
  switch (kind) {
    case kKindByte:
    case kKindHigh:
      t += "MOV AX,CX\r\n";
      t += "IDIV BYTE PTR " + x + (kind == kKindHigh ? "+1" : "") + "\r\n";
      t += "MOV CL,AL\r\n"
           "XOR CH,CH\r\n";
      break;
    case kKindWord:
      t += "MOV AX,CX\r\n";
      if (g.Cpu386) {
        t += "MOV EDX,ECX\r\n"
             "SHR EDX,16\r\n";
        t += "IDIV WORD PTR " + x + "\r\n";
        t += "XOR ECX,ECX\r\n";
      } else {
        t += "MOV DX,BP\r\n";
        t += "IDIV WORD PTR " + x + "\r\n";
        t += "XOR BP,BP\r\n";
      }
      t += "MOV CX,AX\r\n";
      break;
    case kKindDword:
      t += "MOV EAX,ECX\r\n";
      t += "MOV ECX,DWORD PTR " + x + "\r\n";
      t += "CDQ\r\n";  // EDX := the sign of EAX, for a signed 64-by-32 divide
      t += "IDIV ECX\r\n";
      t += "MOV ECX,EAX\r\n";
      break;
    default:
      t += "MOV AX,CX\r\n";
      t += "MOV CL," + x + "\r\n";
      t += "IDIV CL\r\n"
           "MOV CL,AL\r\n"
           "XOR CH,CH\r\n";
      break;
  }
  t += "MOV AX,DI\r\n";
  pWritePending();
}

void pIncrementBcd(Operands&, Emitter&) {
  pWriteLineMark();
  g.PendingText +=
      "XOR AL,AL\r\n"
      "XCHG AX,CX\r\n"
      "ADD AL,1\r\n"
      "DAA\r\n"
      "ADC AH,0\r\n"
      "XCHG AL,AH\r\n"
      "DAA\r\n"
      "XCHG AL,AH\r\n"
      "XCHG AX,CX\r\n";
  pWritePending();
}

// The double-word forms keep the sign of the eight-digit value in bit 31
// (sign and magnitude) and use EBP as the sign flag; they do not save AX.
void pBcdToBinary(Operands& o, Emitter& out) {
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (!(g.Cpu486 && fHasDword(o.Op1))) {
    t += "MOV DI,AX\r\n";
    t += fBcdDecodeBlock();
    t += "MOV AX,DI\r\n";
  } else {
    t += "XOR EBP,EBP\r\n"
         "OR ECX,ECX\r\n"
         "JNS $+12\r\n"
         "AND ECX,7FFFFFFFH\r\n"
         "NOT EBP\r\n"
         "NOP\r\n"
         "MOV DI,CX\r\n"
         "SHR ECX,16\r\n";
    t += fBcdDecodeBlock();
    t += "XOR EAX,EAX\r\n"
         "MOV AX,CX\r\n"
         "MOV ECX,10000\r\n"
         "MUL ECX\r\n"
         "MOV CX,DI\r\n"
         "MOV EDI,EAX\r\n";
    t += fBcdDecodeBlock();
    t += "AND ECX,0FFFFH\r\n"
         "ADD ECX,EDI\r\n"
         "AND EBP,0F0000H\r\n"
         "JZ  $+5\r\n"
         "NEG ECX\r\n"
         "NOP\r\n";
  }
  pWritePending();
}

void pBinaryToBcd(Operands& o, Emitter& out) {
  pWriteLineMark();
  std::string& t = g.PendingText;
  if (!(g.Cpu486 && fHasDword(o.Op1))) {
    t += "MOV DI,AX\r\n";
    t += fBcdEncodeBlock();
    t += "MOV AX,DI\r\n";
  } else {
    t += "XOR EBP,EBP\r\n"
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
         "MOV EDI,EDX\r\n";
    t += fBcdEncodeBlock();
    t += "MOV AX,CX\r\n"
         "SHL EAX,16\r\n"
         "MOV ECX,EDI\r\n"
         "MOV EDI,EAX\r\n";
    t += fBcdEncodeBlock();
    t += "AND ECX,0FFFFH\r\n"
         "OR  ECX,EDI\r\n"
         "AND EBP,0F0000H\r\n"
         "JZ  $+9\r\n"
         "OR ECX,80000000H\r\n"
         "NOP\r\n";
  }
  pWritePending();
}

// LAHF puts the zero flag in bit 6 of AH; the two ROR move the carry (bit 0)
// there.
void pCompareEqual(Operands& o, Emitter& out) {
  pCompare(o, Err::kEqMissing, "LAHF\r\n");
}

void pCompareBelow(Operands& o, Emitter& out) {
  pCompare(o, Err::kLtMissing,
           "LAHF\r\n"
           "ROR AH,1\r\n"
           "ROR AH,1\r\n");
}

void pCompareAbove(Operands& o, Emitter& out) {
  pCompare(o, Err::kGtMissing,
           "LAHF\r\n"
           "JZ $+6\r\n"
           "ROR AH,1\r\n"
           "ROR AH,1\r\n"
           "NOT AH\r\n");
}

void pCompareBelowEqual(Operands& o, Emitter& out) {
  pCompare(o, Err::kLeMissing,
           "LAHF\r\n"
           "JZ $+6\r\n"
           "ROR AH,1\r\n"
           "ROR AH,1\r\n");
}

void pCompareAboveEqual(Operands& o, Emitter& out) {
  pCompare(o, Err::kGeMissing,
           "LAHF\r\n"
           "NOT AH\r\n"
           "ROR AH,1\r\n"
           "ROR AH,1\r\n");
}

// The jump lands on the first NOP: over the 11 bytes of the 16-bit double-word
// compare and LAHF, or over a compare of at most 5 bytes.
void pCompareEqualIf(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kEq1Missing);
  std::string x = o.Op1;
  bool longCompare = fAccumulatorKind(x) == kKindDword && !g.Cpu386;
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "TEST AH,40H\r\n";
  t += longCompare ? "JZ $+13\r\n" : "JZ $+8\r\n";
  pEmitCompare(o.Op1);
  t += "LAHF\r\n"
       "NOP\r\n"
       "NOP";
  pWritePending();
}

void pComplement(Operands&, Emitter&) {
  pWriteLineMark();
  g.PendingText += "NOT AH";
  pWritePending();
}

void pStoreAddress(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return pWriteError(Err::kSaMissing);
  pWriteLineMark();
  g.PendingText += "MOV WORD PTR " + o.Op1 + ",OFFSET " + o.Op2 + "\r\n";
  pWritePending();
}

// Op3 bytes from Op1 to Op2. TEXT. puts the source in the code segment,
// OFFS. makes it a pointer variable.
void pMoveBlock(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty() || o.Op3.empty()) return pWriteError(Err::kMvMissing);
  std::string from = o.Op1;
  bool inCode = from.find("TEXT.") != std::string::npos;
  if (inCode) from.erase(0, 5);
  bool pointer = from.find("OFFS.") != std::string::npos;
  if (pointer) from.erase(0, 5);
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV DX,CX\r\n";
  t += "MOV CX," + o.Op3 + "\r\n";
  if (pointer) {
    t += "MOV SI," + from + "\r\n";
  } else if (inCode) {
    t += "MOV SI,OFFSET " + from + "\r\n";
  } else {
    t += "LEA SI," + from + "\r\n";
  }
  t += "LEA BX," + o.Op2 + "\r\n";
  // Both forms are two bytes long, so LOOP $-5 finds the LODS again.
  if (inCode) {
    t += "LODS BYTE PTR CS:[SI]\r\n";
  } else {
    t += "LODS BYTE PTR DS:[SI]\r\n"
         "NOP\r\n";
  }
  t += "MOV DS:[BX],AL\r\n"
       "INC BX\r\n"
       "LOOP $-5\r\n"
       "MOV CX,DX\r\n";
  pWritePending();
}

// Outputs are written inverted except to the ports 0C..0F; those of 0C are
// mirrored in VI_OUTPUT on the 386 targets.
void pOutputPort(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return pWriteError(Err::kOutpMissing);
  const std::string& port = o.Op1;
  auto has = [&](const char* s) { return port.find(s) != std::string::npos; };
  pWriteLineMark();
  std::string& t = g.PendingText;
  t += "MOV AL," + o.Op2 + "\r\n";
  if (!has("0F") && !has("0E") && !has("0D") && !has("0C")) t += "NOT AL\r\n";
  if (g.Cpu386 && has("0C")) {
    std::string mirror = port;
    mirror.erase(mirror.find('C'), 1);
    t += "MOV VI_OUTPUT + " + mirror + ",AL\r\n";
  }
  t += "OUT " + port + ",AL";
  pWritePending();
}

void pDeclareSize(Operands& o, Emitter& out) {
  if (o.Op1.empty()) return pWriteError(Err::kDsMissing);
  std::string& t = g.PendingText;
  t = ";  ... LINE " + fLineNumberText() + "\r\n";
  std::string symbol;
  if (g.LabelPending) {
    t += g.PendingLabel + " ";
    symbol = "_?" + g.PendingLabel;
  }
  if (o.Op1 == "1") {
    t += "DB ?\r\n";
    if (!symbol.empty()) t += symbol + " = 1\r\n";
  } else if (o.Op1 == "2") {
    t += "DW ?\r\n";
    if (!symbol.empty()) t += symbol + " = 2\r\n";
  } else {
    t += "DB " + o.Op1 + " DUP (?)\r\n";
  }
  g.LabelPending = false;
  pWritePending();
}

void pDeclareConstant(Operands& o, Emitter& out) {
  if (o.Op1.empty() || o.Op2.empty()) return pWriteError(Err::kEquiMissing);
  std::string& t = g.PendingText;
  t = ";  ... LINE " + fLineNumberText() + "\r\n";
  t += o.Op1 + " EQU " + o.Op2 + "\r\n";
  t += "_?" + o.Op1 + " = 0\r\n";
  pWritePending();
}

}  // namespace kalora
