// The benchmark's source program: a DUAL unit-0 PIS program of a given
// number of lines that uses every group of statements, the way a large
// machine program repeats rungs, mechanisms and axis handling.
#include "bench/kalora_program.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace bench {

namespace {

// Once, before the code: switches, data section, sections that hold
// initialisation code.
constexpr std::string_view kHead[] = {
    "; generated benchmark program: every statement group, DUAL unit 0",
    "\tSYMBOLTAB",
    "\tDATA",
    "IN1:\tDFM\tA1,A2,A3,A4,A5,A6,A7,A8",
    "OUT1:\tDFM\tB1,B2,B3,B4,B5,B6,B7,B8",
    "FLG:\tDFM\tF1,F2,F3,F4,F5,F6,F7,F8",
    "AUX:\tDFM\tX1,X2,,X4,X5,X6,X7,",
    "CNT:\tDS\t2",
    "VB:\tDS\t1",
    "T1:\tDS\t1",
    "T2:\tDS\t2",
    "SPEED:\tDS\t2",
    "DIST:\tDS\t4",
    "BUF:\tDS\t16",
    "\tEQUI\tLIMIT,100",
    "\tSTART",
    "\tPIS_INIT",
    "\tNULY\tGLOBAL,ALL",
    "\tNLCNTM",
    "\tREGUL_X\t1",
    "\tANALOG_PORT\t1",
    "\tPOS_INIT_X",
    "\tPIS_INIT_END",
    "\tPIS_CLEAR",
    "\tCLEAR\tINTERNAL,ALL",
    "\tPOS_RESET_X",
    "\tPIS_CLEAR_END",
    "\tPIS_HALT",
    "\tPIS_HALT_END",
    "\tVSTUP",
    "\tINP\t80H,IN1",
    "\tIN_FAST\tVB",
    "\tLDR\tIN1.A1",
    "\tLOD\tLIMIT",
    "\tCU\tCNT",
    "\tCUBCD\tT2",
    "\tCD\tVB",
    "\tWR\tAUX.X4",
    "\tVSTUP_END",
    "\tPRIPRAVNE_FUNKCE",
    "\tBEX",
    "\tLDR\tFLG.F1",
    "\tEX0",
    "\tPRIPRAVNE_FUNKCE_END",
    "\tZAVERECNE_FUNKCE",
    "\tBEX",
    "\tLDR\tFLG.F2",
    "\tEX1",
    "\tZAVERECNE_FUNKCE_END",
    "\tPROVOZ_VYSTUP",
};

// Repeated in the main module; "#" is replaced by the block number so that
// labels, mechanisms and procedures stay unique. Every rung ends with a
// statement that consumes the logic accumulator, so the stack stays even.
// The counters stand once in the input module: a program has at most 255.
constexpr std::string_view kBlock[] = {
    "; rung block #",
    "R#:\tLDR\tIN1.A1",
    "\tLA\t-IN1.A2",
    "\tLO\tFLG.F1",
    "\tLX\tIN1.A3",
    "\tLDR\tIN1.A4",
    "\tLO\tIN1.A5",
    "\tLA",
    "\tLAEQ\tWORD.CNT",
    "\tLANEQ\tBYTE.VB",
    "\tLOEQ\t5",
    "\tLONEQ\tCNST.7",
    "\tSTO\tWORD.CNT",
    "\tWR\tOUT1.B1",
    "\tLDR\tIN1.A4",
    "\tSTO1\tBYTE.VB",
    "\tLDR\t-IN1.A5",
    "\tSTO0\tHIGH.CNT",
    "\tFL\t1,OUT1.B2,OUT1.B3",
    "\tV2FL\t0,OUT1.B4",
    "\tLDR\tIN1.A6",
    "\tFL1\t1,OUT1.B5",
    "\tLDR\tIN1.A7",
    "\tV2FL1\t0,OUT1.B6",
    "\tLDR\tIN1.A8",
    "\tFL0\t1,OUT1.B7",
    "\tLDR\tFLG.F2",
    "\tV2FL0\t0,OUT1.B8",
    "\tLDR\tFLG.F3",
    "\tV2WR\tFLG.F4,FLG.F5",
    "\tLDR\tFLG.F6",
    "\tJL0\tS#",
    "\tJUM\tS#",
    "S#:\tLDR\tFLG.F7",
    "\tJL1\tU#",
    "U#:\tDFCOND\tA1 AND A2",
    "\tDFCOND\tB1",
    "\tCONDBL\tV#",
    "\tLOD\tWORD.CNT",
    "\tNSA\t-SPEED",
    "\tAD\t5",
    "\tSU\tBYTE.VB",
    "\tINR",
    "\tDCR\tDWRD",
    "\tINV",
    "\tABS\tDWRD",
    "\tRL\t2",
    "\tRR\t1,DWRD",
    "\tMULB\tBYTE.VB",
    "\tDIVB\tWORD.CNT",
    "\tINRBCD",
    "\tBIN",
    "\tBCD\tDWRD",
    "\tEQ\tWORD.CNT",
    "\tCA",
    "\tLT\tLIMIT",
    "\tGT\tBYTE.VB",
    "\tLE\tCNST.9",
    "\tGE\tDWRD.DIST",
    "\tEQ1\tCNT",
    "\tWR\tAUX.X1",
    "V#:\tSA\tCNT,V#",
    "\tMV\tBUF,DIST,4",
    "\tOUTP\t0C2H,VB",
    "\tDFTM1\tW#",
    "\tLDR\tFLG.F8",
    "\tLOD\tCNST.50",
    "\tTM\tBYTE.T1",
    "\tWR\tAUX.X2",
    "W#:\tDFTM10\tY#",
    "\tDFTM01\tY#",
    "\tDFTM100\tY#",
    "Y#:\tMECH_BEGIN\tM#",
    "\tBEX",
    "\tLDR\tIN1.A1",
    "\tEX0",
    "\tTIM\tWORD.T2,CNT",
    "\tLDR\tIN1.A2",
    "\tTEX0\tBYTE.T1,20,Z#,3",
    "\tEX",
    "\tLDR\tIN1.A3",
    "\tEX1",
    "\tLDR\tIN1.A4",
    "\tTEX1\tT2,CNT,Z#",
    "Z#:\tMECH_END",
    "\tMECH_INIT\tM#",
    "\tSEKV\t1,2,3,4",
    "\tSEKV\tVB",
    "\tSEKV_END",
    "\tDEBUG\tON",
    "\tSPI_AX_X\tSPEED,SPEED,DIST,SPEED",
    "\tAX_SPI_Y\t2",
    "\tSPI_FILTER\tF1,10,20",
    "\tLOD\tSPEED",
    "\tRAMP\tCNT,5",
    "\tDEBUG\tOFF",
    "\tPOS_INIT_Z",
    "\tPOS_RESET_4",
    "\tPOS_MODE_5\tCNT,DIST,CNT,SPEED",
    "\tPOS_CONTROL_6\tCNT,DIST,F3",
    "\tPOS_PREPROG_Y\tDIST",
    "\tREGUL_Z\t2",
    "\tANALOG\tSPEED",
    "\tANALOG\tDR,2",
    "\tANALOG_PORT\t3",
    "\tIN_MUX\tG#,BUF",
    "\tCONDR\tDWRD",
    "\tCONRD",
    "\tDEB_XCHG",
    "\tMFL\tVB,F1,-F2,F3,F4",
    "\tVERINSTRU\tFL_V1 FL1_V1",
    "\tPROC_BEGIN\tP#",
    "\tLDR\tIN1.A6",
    "\tWR\tOUT1.B8",
    "\tPROC_END\tP#",
    "\tPROC_CALL\tP#",
    "\tCHECK",
};

// Closes the main section that the last line of kHead opened, then adds the remaining sections and
// STOP. WriteProgram reserves room for these 12 lines before it adds a block or a filler line, so
// they end the program at any length.
constexpr std::string_view kTail[] = {
    "\tPROVOZ_VYSTUP_END",
    "\tPIS_FAST",
    "\tLDR\tIN1.A1",
    "\tWR\tOUT1.B1",
    "\tPIS_FAST_END",
    "\tPIS_CONT",
    "\tPOS_CONTROL_X\tCNT,DIST",
    "\tPIS_CONT_END",
    "\tPIS_SFAST",
    "\tIN_FAST\tVB",
    "\tPIS_SFAST_END",
    "\tSTOP",
};

// Writes one line with its CR LF. The length is passed explicitly because a string_view need not
// end with a zero byte.
void WriteLine(std::FILE* out, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fwrite("\r\n", 1, 2, out);
}

}  // namespace

// Counts the rows of kBlock, so the figure follows the table when a statement is added or removed.
std::size_t BlockLines() {
  return std::size(kBlock);
}

// Writes kHead, as many whole blocks as fit, filler comments and kTail. With lines = 200 the head
// takes 50 and one block 117, which makes 167; a second block would not leave room for the tail,
// so 21 comment lines lead to 188 and the 12 tail lines to 200.
bool WriteProgram(const std::string& path, std::size_t lines) {
  // Binary mode, since WriteLine supplies the CR LF itself and a text mode could translate the LF
  // again.
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::size_t written = 0;
  // The count goes up with each line written, because both loops below compare it with the
  // requested length.
  for (std::string_view line : kHead) WriteLine(out, line), ++written;
  std::string text;
  // A block goes in only when the whole of it and the tail still fit; a partial block could leave
  // a label, mechanism or procedure without its other half. Numbering starts at 1.
  for (std::size_t block = 1; written + std::size(kBlock) + std::size(kTail) <= lines; ++block) {
    std::string number = std::to_string(block);
    for (std::string_view line : kBlock) {
      text.assign(line);
      // A line can hold several marks: in block 12 the row that begins with V# becomes "V12:", SA
      // and "CNT,V12". The text is assigned afresh for each row, so kBlock itself stays unchanged.
      for (std::size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at)) {
        text.replace(at, 1, number);
        // Continues behind the inserted digits, which hold no mark themselves.
        at += number.size();
      }
      WriteLine(out, text);
      ++written;
    }
  }
  // Comment lines make up the exact count.
  while (written + std::size(kTail) < lines) {
    // A lone semicolon is a comment, so the filler raises the line count without adding a
    // statement.
    WriteLine(out, ";");
    ++written;
  }
  for (std::string_view line : kTail) WriteLine(out, line), ++written;
  // fclose writes out what is still buffered, so an error at that point also has to make the
  // result false.
  return std::fclose(out) == 0;
}

}  // namespace bench
