// SEGLOC's symbol map (.MP2): where every segment landed and where every
// symbol of the assembler's listings lies in the target, for the debugger.
//
// Principles of operation. The map has two parts. The segment map lists the
// control table's records with their target ranges. Then each listing of
// FILELIST adds one module section, read from the symbol table at the end of
// that assembler listing: the listing is streamed line by line, skipped up to
// its "Symbol Table" line and then up to the next page title that begins
// "Symbol Tabl"; from there each line is a section heading (by its first 11
// characters) or a symbol line, whose first word is the name, the second its
// type and the rest its value. Address symbols (segment name, offset) get the
// new segment value of the record whose map name is that segment. Two forms:
// INTEL (address symbols only, the form the debugger reads) and VELO (every
// section, with types and values).
//
// The map is created by pWriteMp2 and stays open until the end sequence
// closes it (pCloseMp2). It is written under a temporary name and takes its
// own with the run's other outputs (pCommitMp2), so a fatal end leaves the
// map of the run before. Every
// failed file operation ends the run through the fatal path
// (control/messages.h) with the file's name and the operation.
//
// Legend: s string, b byte, w word, li 32-bit integer, l boolean, a array,
// p procedure, f function, MAX_ limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dos/dos_output.h"
#include "dos/dos_text.h"

namespace segloc {

inline constexpr std::uint8_t MODELIST_INTEL = 0;  // bModeList: the default form
inline constexpr std::uint8_t MODELIST_VELO = 1;

// One record of the control table as the symbol map sees it.
struct SegmentView {
  std::string_view sNameSeg;     // name given in the control file
  std::string_view sClasSegExe;  // class from the linker map
  std::string_view sNameSegExe;  // name from the linker map
  std::uint32_t liStartSegOut = 0;
  std::uint32_t liStopSegOut = 0;
  std::uint32_t liLengthSegExe = 0;
  std::uint16_t wBaseOutPara = 0;  // the new segment value
};

// The symbol map's files; one for the run.
struct Mp2State {
  std::string sNameMp2;  // the map being written
  dos::TextWriter Mp2;
  dos::OutputFile Mp2Temp;  // written there; renamed over sNameMp2 when closed
  bool lOpenMp2 = false;
  std::string sNameLst;  // the listing being read
  dos::TextReader Lst;
  bool lOpenLst = false;
};

extern Mp2State gMp2;

// Closes what is open and restores the start state.
void ResetMp2();

// Creates (or empties) the map and writes the segment map of aSeg (records
// 1.. in order) and one module section for each listing of aFileList, in
// the form bModeList. A listing that cannot be opened is fatal.
void pWriteMp2(std::string_view sNameMp2, std::span<const SegmentView> aSeg,
               std::span<const std::string> aFileList, std::uint8_t bModeList);

// The parts of pWriteMp2, for callers that write the map step by step.
void pOpenMp2(std::string_view sNameMp2);
void pWriteSegmentMap(std::span<const SegmentView> aSeg);
void pWriteModule(std::string_view sNameLst, std::span<const SegmentView> aSeg,
                  std::uint8_t bModeList);

// End sequence: closes a listing left open, then the map (flushed and
// checked); pCommitMp2 then gives the map its name.
void pCloseLst();
void pCloseMp2();
void pCommitMp2();
// A fatal end: the map of this run goes, the one before stays.
void pDiscardMp2();

// The module name of a listing: its file name without directory and
// extension, upper-cased, at most 8 characters.
std::string fModuleName(std::string_view sNameLst);

}  // namespace segloc
