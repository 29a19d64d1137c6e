// The control table: SEGLOC's model of the target memory, one record per
// segment of the executable. Plain data only, so that every part of the
// locater (and its symbol map) can read it without the run state.
//
// A record is built from a GROUP or SEGMENT statement of the control files
// (NameSeg, SegOrd, BaseTyp, BaseOutCfg, NameOutIndex), completed from the
// linker map (NameSegExe, StartSegExe, StopSegExe, LengthSegExe,
// ClasSegExe), laid out in target addresses (StartSegOut .. BaseOutPara) and
// given its relocation entries through a temporary file (ReloFile...).
//
// ORDER FIELD: the fields stand in the order of the control table list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace segloc {

inline constexpr std::size_t MAX_CTRLTAB = 128;      // records 1..128; record 0 = "none"
inline constexpr std::size_t LEN_NAMESEG = 32;       // segment and class names
inline constexpr std::size_t LEN_RELOFILENAME = 12;  // "FRTnnnn.$$$"

enum BaseTyp : std::uint8_t {
  kBaseSegment = 0,  // SEGMENT: keeps its distance from the previous record
  kBaseGroup = 1,    // GROUP with an explicit base
  kBaseNext = 2,     // GROUP NEXT: on the next paragraph behind the previous record
};

struct CtrlTabRecord {
  std::string NameSegExe;               // segment name from the map
  std::int32_t StartSegExe = 0;         // first address in the executable's image
  std::int32_t StopSegExe = 0;          // last address
  std::int32_t LengthSegExe = 0;        // length in bytes
  std::string ClasSegExe;               // class name from the map
  std::uint16_t StartSegExePara = 0;    // StartSegExe div 16
  std::uint16_t StopSegExePara = 0;     // StopSegExe div 16
  std::int32_t BaseExe = 0;             // StartSegExe rounded down to a paragraph
  std::uint16_t BaseExePara = 0;        // StartSegExe div 16
  std::int32_t IndexExe = 0;            // kept 0
  std::uint16_t VyplnExeB = 0;          // gap in the executable in front of the segment
  std::uint8_t SegOrd = 0;              // position in its GROUP (1 = first); 1 for SEGMENT
  std::string NameSeg;                  // name given in the control file, upper case
  std::int32_t StartSegOut = 0;         // first target address
  std::int32_t StopSegOut = 0;          // last target address
  std::uint16_t StartSegOutPara = 0;    // StartSegOut div 16
  std::uint16_t StopSegOutPara = 0;     // StopSegOut div 16
  std::int32_t IndexOut = 0;            // kept 0
  std::int32_t VyplnOutB = 0;           // fill bytes written in front of the segment
  std::int32_t VyplnOutE = 0;           // fill bytes written behind it (kept 0)
  std::uint8_t BaseTyp = kBaseSegment;  // how the base is found (enum BaseTyp)
  std::int32_t BaseOutCfg = 0;          // base address from the control file
  std::int32_t BaseOut = 0;             // target base used, paragraph aligned
  std::uint16_t BaseOutPara = 0;        // BaseOut div 16: the new segment value
  std::uint16_t NameOutIndex = 0;       // output file number (0 = not written)
  std::string ReloFileName;             // temporary relocation file, without its path
  bool ReloFileOpen = false;            // that file is open
  std::int32_t ReloFileSize = 0;        // its size in bytes
  std::uint16_t ReloCount = 0;          // its number of entries

  // Not fields of the list. lOverlap: the layout found the record
  // overlapping the previous one in its output file, so none of its bytes
  // are written. sNameWritten, sPlace: the name as the control file wrote
  // it and where ("LOCATE.CFG(7)"), for messages about it.
  bool lOverlap = false;
  std::string sNameWritten;
  std::string sPlace;
};

}  // namespace segloc
