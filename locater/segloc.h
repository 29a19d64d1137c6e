// SEGLOC, the locater: places the segments of a linked DOS executable at the
// target addresses that its control files give, rewrites the segment values
// its relocation table points to, and writes the located output images, the
// listing file (.LS2) and the symbol map (.MP2).
//
// Principles of operation. The control-file reader (control/sintax.h) runs
// SEGLOC's keyword table over the default configuration, the user control
// file and, with the same table, the linker's map; GROUP and SEGMENT build
// the control table (ctrltab.h), the map completes it with the executable's
// addresses. The relocation table is streamed from the executable into one
// temporary file per record (FRTnnnn.$$$ in PATHTEMP, the file itself with a
// suffix no other run uses); then the records are
// laid out, and one at a time their data (at most 64 KiB) and their
// relocation entries are loaded, relocated and appended to the record's
// output image with 0FFh fill in front. Nothing is held whole in memory.
//
// The images, the listing and the symbol map are written under temporary
// names and take their own in the end sequence, so a run that ends fatally
// or by a signal leaves the files that were there before; the relocation
// files go whatever the end (dos/dos_output.h).
//
// Files:  exe.cc       the executable, its relocation table and the map
//         relocate.cc  the control table: statements, layout, test,
//                      relocation, output images and the table list
//         segloc.cc    keyword table, command line, run modes, listing
//
// Every failed file operation ends the run through the fatal path
// (control/messages.h) with the file's name and the operation.
//
// Legend: s string, as array of strings, b byte, w word, li 32-bit integer,
// l boolean, ab byte array, a array of records, Canel file, p procedure,
// f function, MAX_/LEN_ limits, DIFOLT_ defaults, CONST_ fixed values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/sintax.h"
#include "dos/dos_output.h"
#include "locater/ctrltab.h"
#include "support/zaklad.h"

namespace segloc {

inline constexpr std::size_t LEN_FILENAME = 64;             // file and path names
inline constexpr std::size_t MAX_OUTFILE = 128;             // output files 1..128
inline constexpr std::size_t MAX_RELOTAB = 8191;            // relocation entries of a segment
inline constexpr std::size_t DIFOLT_RELOTAB = 2000;         // LENGTHRELOTAB by default
inline constexpr std::int32_t DIFOLT_BUFERSEGMENT = 65536;  // SIZEBUFERSEG by default
inline constexpr std::int32_t MAX_BUFERSEGMENT = 65536;     // largest segment read
inline constexpr std::size_t LEN_BUFERVYPLN = 1024;         // fill buffer
inline constexpr std::size_t MAX_BUFERVYPLN = 1023;         // fill block written at once
inline constexpr std::uint8_t CONST_VYPLN = 0xFF;           // fill byte (erased EPROM)
inline constexpr std::size_t MAX_MAPSTART = 10;             // start words of the map
inline constexpr std::size_t MAX_MAPSTOP = 10;              // stop words of the map
inline constexpr std::size_t MAX_LISTFILE = 15;             // FILELIST entries
inline constexpr std::size_t LEN_EXEHEAD = 28;              // 14 words
inline constexpr std::size_t kKeyWordStartSlot = 8;         // START, renamed by MAPSTART

// The executable's header: 14 little-endian words from offset 0.
// ORDER HEAD: the order of the file and of the header list.
struct ExeHead {
  std::uint16_t IdentExe = 0;  // signature (two characters)
  std::uint16_t PartPag = 0;   // bytes in the last 512-byte page (0 = a full page)
  std::uint16_t PageCnt = 0;   // number of 512-byte pages
  std::uint16_t ReloCnt = 0;   // number of relocation entries
  std::uint16_t HdrSize = 0;   // header size in paragraphs
  std::uint16_t MinMem = 0;    // minimum extra paragraphs
  std::uint16_t MaxMem = 0;    // maximum extra paragraphs
  std::uint16_t ReloSS = 0;    // initial stack segment
  std::uint16_t ExeSP = 0;     // initial stack pointer
  std::uint16_t ChkSum = 0;    // checksum
  std::uint16_t ExeIP = 0;     // initial instruction pointer
  std::uint16_t ReloCS = 0;    // initial code segment
  std::uint16_t TablOff = 0;   // file offset of the relocation table
  std::uint16_t Overlay = 0;   // overlay number
};

// One relocation entry as it is used: where the segment word lies.
struct ReloEntry {
  std::uint16_t wSeg = 0;   // segment of the place
  std::uint16_t wOfs = 0;   // offset of the place
  std::int32_t liAddr = 0;  // linear address: segment * 16 + offset
};

struct OutFile {
  std::string sName;        // as written in FILEOUT, at most 64
  bool lOpen = false;       // open now
  bool lOpened = false;     // opened before in this run: reopened without truncation
  bool lOverLimit = false;  // a record would have reached past the image limit
  std::int32_t liSize = 0;  // bytes written
  dos::OutputFile Temp;     // written here; renamed over sName when the run is complete
};

// The run state of SEGLOC; one for the run.
struct SeglocState {
  // ---- names and settings of the control files ----
  std::string sNameExe;                             // FILEEXE or the first plain argument
  std::string sPathTemp;                            // PATHTEMP, ending with "\" unless empty
  std::string sNameLs2;                             // FILELS2
  std::array<std::string, MAX_LISTFILE> aFileList;  // FILELIST
  std::size_t wFileListEnd = 0;                     // entries stored
  std::uint8_t bModeList = 0;                       // MODELIST: 0 INTEL, 1 VELO
  bool lNoTest = false;                             // NOTEST or /E
  std::uint8_t bTypeScanSeg = 0;                    // direction + 10 * method

  // ---- the map ----
  std::array<std::string, MAX_MAPSTART + 1> asMapStart;  // start words 1..
  std::uint8_t bMapStartEnd = 0;                         // their count
  std::array<std::string, MAX_MAPSTOP + 1> asMapStop;    // stop words 1..
  std::uint8_t bMapStopEnd = 0;                          // their count
  bool lMapRead = false;                                 // the map has been read
  bool lMapListFound = false;                            // its segment list began
  CtrlTabRecord MapEntry;                                // the segment list entry being read

  // ---- the executable ----
  zaklad::UntypedFile CanelExe;  // open from first use to the end sequence
  ExeHead Head;                  // its header
  bool lExeHeadLoad = false;     // the header has been read
  std::int32_t liBeginCode = 0;  // file offset of the load image: HdrSize * 16

  // ---- the control table and the output files ----
  std::array<CtrlTabRecord, MAX_CTRLTAB + 1> CtrlTab;  // record 0 stays all zero
  std::size_t wCtrlTabEnd = 0;                         // records in use
  std::array<OutFile, MAX_OUTFILE + 1> asNameOut;      // output files 1..
  std::size_t wOutFileEnd = 0;                         // output files named
  std::uint16_t wOutJobIndex = 0;                      // output of the records that follow
  std::int32_t liBaseOutCfgLast = 0;                   // last explicit GROUP base of the file
  zaklad::UntypedFile CanelOut;                        // the open output file
  std::uint16_t wOutOpen = 0;                          // its number (0 = none)
  bool lRelocated = false;                             // every record written: the images are whole

  // ---- relocation ----
  std::uint16_t wSize_ReloTab = DIFOLT_RELOTAB;            // LENGTHRELOTAB
  std::vector<ReloEntry> aReloTab;                         // one segment's entries, sized once
  std::size_t wReloTabEnd = 0;                             // entries loaded
  zaklad::UntypedFile CanelRelo;                           // the open temporary file
  std::size_t wReloOpen = 0;                               // its record (0 = none)
  std::array<dos::OutputFile, MAX_CTRLTAB + 1> aReloTemp;  // where ReloFileName really lies
  std::vector<std::uint8_t> abReloPending;                 // entries not yet written to it
  std::int32_t liSize_BuferSegment = DIFOLT_BUFERSEGMENT;  // SIZEBUFERSEG: the limit checked
  std::uint8_t* abBuferSegment = nullptr;  // segment data, MAX_BUFERSEGMENT + 2 bytes
  std::uint8_t* abVypln = nullptr;         // LEN_BUFERVYPLN bytes of 0FFh
  std::size_t wSegmentLoaded = 0;          // record whose data the buffer holds (0 = none)
};

extern SeglocState gSegloc;

// Closes SEGLOC's files and restores the start state (buffers released).
void ResetSegloc();

// ---- the program (segloc.cc) ------------------------------------------------------------

extern const control::Grammar kSeglocGrammar;

// The heap the buffers come from (std::malloc; tests make it small).
extern void* (*upAllocate)(std::size_t);

// A whole run on the arguments (without the program's own name); the exit
// code. Every run state is reset first.
int SeglocRun(std::span<const std::string> asArgs);
int SeglocMain(int argc, char** argv);

// The listing file's name: sNameLs2 completed from the executable's name and
// ".LS2" (a device named by FILELS2 stays as named).
std::string fNameLs2();
// The executable's and the map's names with their default extensions.
std::string fExeFileName();
std::string fMapFileName();

// ---- the executable, relocation table and map (exe.cc) -----------------------------------

int pStavFileExe(char c, int iStep);        // FILEEXE ( "name" )
int pStavPathTemp(char c, int iStep);       // PATHTEMP ( "path" )
int pStavLengthReloTab(char c, int iStep);  // LENGTHRELOTAB ( number )
int pStavStart(char c, int iStep);          // START (renamed by MAPSTART): the segment list
int pStavMapStart(char c, int iStep);       // MAPSTART ( "word" , ... )
int pStavMapStop(char c, int iStep);        // MAPSTOP ( "word" , ... )
// At the start of every file: the START slot takes the first start word.
void pFillKeyWordSegloc();

void pOpenExe();
void pLoadHeadExe();
// bTo: kToConsole (the options) or kToListing (the settings).
enum ListTarget : std::uint8_t { kToConsole = 0, kToListing = 1 };
void pListHeadExe(ListTarget to);
void pListReloTab(ListTarget to);
void pSortReloTab();
// Loads record q's entries into aReloTab; false when an entry was refused.
bool pLoadReloTab(std::size_t q);
void pListReloTabSort(ListTarget to);
void pReadMap();
// Before anything is located: a map without its segment list, a record the
// map lacks, a run that would place no segment, or a statement item in
// error (control::gSintax.lItemFault) is said (with the map's name and the
// record's place) and ends the run: no image and no symbol map is replaced.
void pCheckMap();
void pCloseReloFile();
void pDeleteReloFiles();
void pCloseExe();
// A fatal end: the relocation files are removed, without the end sequence.
void pDiscardReloFiles();
// The temporary file name of record q: "FRT" + 4 hexadecimal digits + ".$$$"
// (the name the run shows; the host file carries a unique suffix).
std::string fReloFileName(std::size_t q);

// ---- the control table and relocation (relocate.cc) -----------------------------------

int pStavFileOut(char c, int iStep);       // FILEOUT ( "name" )
int pStavNoInit(char c, int iStep);        // NOINIT
int pStavGroup(char c, int iStep);         // GROUP ( base | NEXT , name , ... )
int pStavSegment(char c, int iStep);       // SEGMENT ( base , name )
int pStavTypeScanSeg(char c, int iStep);   // TYPESCANSEG ( F | R , digit )
int pStavSizeBuferSeg(char c, int iStep);  // SIZEBUFERSEG ( number )
int pStavNoTest(char c, int iStep);        // NOTEST

// The buffers for the run; false (the message written) when they cannot be had.
bool fAllocateBuffers();
void pFreeBuffers();
// The relocation entry array sized to LENGTHRELOTAB once the control files
// are read; an error ends the run.
void pSizeReloTab();
void pLayout();
// The consistency test; lCfgRead: the configuration or the user file was read.
void pTestCtrlTab(bool lCfgRead);
void pRelocate();
void pCloseOutFile();
// End sequence: the closed images take their names once every record has
// been written; an interrupted relocation leaves the images as they were.
void pCommitOutFiles();
// A fatal end: no output of the run replaces a file, no temporary stays.
void pDiscardOutFiles();
void pListCtrlTab();
// The record c for the old segment value wOld by bTypeScanSeg (0 = none).
std::size_t fFindSegment(std::uint16_t wOld);

}  // namespace segloc
