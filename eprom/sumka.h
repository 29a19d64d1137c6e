// SUMKA: builds the binary image that is burnt into the controller's EPROM.
//
// Principles of operation. The control-file reader (control/sintax.h) runs
// SUMKA's keyword table over the default configuration file and the user
// control file; each statement acts on the image file as soon as its last
// item is read. Every write goes straight to the image file at its current
// position, which starts at 0 and advances with each write; ORG moves it and
// fills any gap behind the end with 0FFh. Checksums are then computed over an
// already written file, opened again by name. No image data is held in
// memory beyond one copy block, so images of any size stream through.
//
// Every failed file operation ends the run through the fatal path
// (control/messages.h) with the file's name and the operation. The image is
// written under a temporary name and takes its own name when it is closed
// (CLOSEEPROM, or the end of the run), so a fatal end or an interruption
// leaves the file that was there before. No write reaches past the image
// limit (control/image_limit.h).
//
// Legend: s string, b byte, w word, li 32-bit integer, l boolean, ab byte
// array, a array of records, Canel file, p procedure, f function, MAX_/LEN_
// limits, CONST_ fixed values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/sintax.h"
#include "dos/dos_output.h"
#include "support/zaklad.h"

namespace sumka {

inline constexpr std::size_t LEN_FILENAME = 64;            // image, fragment and sum file names
inline constexpr std::size_t liSize_BuferSegment = 65536;  // fragment copy block
inline constexpr std::size_t LEN_BUFERVYPLN = 1024;        // fill buffer
inline constexpr std::size_t MAX_BUFERVYPLN = 1023;        // fill block written at once
inline constexpr std::uint8_t CONST_VYPLN = 0xFF;          // fill byte (erased EPROM)
inline constexpr std::size_t MAX_ADRSUM = 16;              // SUM ranges kept
inline constexpr std::size_t MAX_INDEX_BUF_SRC = 1023;     // last index of the sum read buffer
inline constexpr std::uint16_t kBufferEmpty = 0xFFFF;      // wIndexSum: nothing buffered

struct AdrSum {
  std::int32_t liStart = 0;    // first address of the range
  std::int32_t liStop = 0;     // last address of the range
  std::int32_t liAddress = 0;  // where its sum would be written
  bool lFlag = false;          // the entry holds a range
};

// The FILEFRAGMENT statement being read.
struct Fragment {
  std::string sFileName;      // fragment file name, as written
  std::int32_t liStart = 0;   // start offset in the fragment
  std::int32_t liLength = 0;  // bytes to copy (0 = to the end)
};

// The ORG statement being read.
struct Org {
  std::int32_t liTarget = 0;    // target position
  std::int32_t liArgument = 0;  // ALIGN or ADD: which one waits for its number (0 = none)
};

// The MAKESUMV1 statement being read.
struct MakeSum {
  std::int32_t liSumStart = 0;     // offset of the first summed byte
  std::int32_t liSumSizeStop = 0;  // bytes to sum (0 = to the end)
  std::int32_t liSumSeekSize = 0;  // offset of the count
  std::int32_t liSumSeekSuma = 0;  // offset of the sum
};

// Reading the sum file: its buffer and where the next write goes.
struct SumReader {
  std::array<std::uint8_t, MAX_INDEX_BUF_SRC + 1> abBufferIn1{};  // read buffer
  std::uint16_t wIndexSum = kBufferEmpty;          // next buffer index (kBufferEmpty = empty)
  std::uint16_t wIndexSumEnd = MAX_INDEX_BUF_SRC;  // index of the last valid byte
  std::int32_t liSumPosition = 0;                  // where the next write of a sum goes
};

// A block of upAllocate's heap, given back with std::free.
struct FreeBlock {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using HeapBlock = std::unique_ptr<std::uint8_t[], FreeBlock>;

// The run state of SUMKA; one for the run. Assigning a fresh one closes its
// files, drops an image not yet given its name and frees its buffers.
struct SumkaState {
  // ---- image ----
  std::string sEpromFileName;            // image file name, as written
  std::string sLastWord;                 // the number word read last, for messages
  std::uint16_t wErrorsAtStatement = 0;  // errors counted when the statement began
  // The values of a BYTE, WORD or DWORD until its ")", with their words.
  std::vector<std::pair<std::int32_t, std::string>> aiValues;
  zaklad::UntypedFile CanelFileEprom;        // the image file, under its temporary name
  dos::OutputFile EpromOut;                  // renamed into place by CLOSEEPROM and the end
  Fragment FragmentNew;                      // the FILEFRAGMENT statement being read
  zaklad::UntypedFile CanelFileFragment;     // the fragment being copied
  Org OrgNew;                                // the ORG statement being read
  HeapBlock abBuferSegment;                  // copy buffer, liSize_BuferSegment bytes
  HeapBlock abVypln;                         // fill buffer, LEN_BUFERVYPLN bytes of 0FFh
  std::array<AdrSum, MAX_ADRSUM> aAdrSum{};  // ranges of SUM (kept, not used further)
  std::size_t wAdrSumEnd = 0;                // entries stored
  AdrSum AdrSumNew;                          // the SUM statement being read

  // ---- checksums ----
  std::string sSumFileName;          // file to sum, as written
  zaklad::UntypedFile CanelFileSum;  // the open file, read and write
  MakeSum MakeSumNew;                // the MAKESUMV1 statement being read
  SumReader Reader;                  // the open file's buffer, from its opening
};

extern SumkaState gSumka;

// Closes SUMKA's files and restores the start state (buffers released).
void ResetSumka();

// ---- the program (sumka.cc) ----------------------------------------------------------

// SUMKA's keyword table with its statements.
extern const control::Grammar kSumkaGrammar;

// The heap the buffers come from (std::malloc; tests make it small): null
// when the block cannot be had. Blocks are freed with std::free.
extern void* (*upAllocate)(std::size_t);

// A whole run of the program on its arguments (without the program's own
// name); the exit code. Every run state is reset first.
int SumkaRun(std::span<const std::string> asArgs);
int SumkaMain(int argc, char** argv);

// ---- file operations shared by the image and the checksums (eprom.cc) -----------------

// Writes all n bytes at the file's position; anything less is fatal (Write).
void pWriteBlock(zaklad::UntypedFile& f, const std::string& sName, const void* p, std::size_t n);
std::int64_t fSizeOf(zaklad::UntypedFile& f, const std::string& sName);            // fatal: Size
void pSeekFile(zaklad::UntypedFile& f, const std::string& sName, std::int64_t a);  // fatal: Seek
// A number of a statement, as control::fCountedNumber; a malformed one is
// also shown with its place, and the word is kept for later messages.
std::int32_t fValue(std::string_view sWord);
// The number at the current position, moved behind (as fValue).
std::int32_t fItemValue();
// A statement begins: fStatementFault tells whether an error was counted
// since, and then the statement does nothing.
void pBeginStatement();
bool fStatementFault();
// A file the run would write that is a control file read: a counted error
// with its place, and the end of the run.
void pRefuseInput(const std::string& sName);
// Opens the existing file sName into f, shown with "Open" in the echo box;
// fatal: Open.
void pEchoOpen(zaklad::UntypedFile& f, const std::string& sName, dos::OpenMode mode);
// Closes f, shown with its name and "Close" first; fatal: Close.
void pEchoClose(zaklad::UntypedFile& f, const std::string& sName);
// A statement ( "name" ): the name into *psName, then pAction at ")".
int fNameStatement(char c, int iStep, std::string* psName, void (*pAction)());
// A statement ( n , n ... ) of as many numbers as targets: steps 1, 3, ...
// read them in turn into *apTarget[i], 2, 4, ... wait for their ",", and the
// ")" behind the last runs pAction. A ")" before the last number ends the
// statement without it.
int fNumberStatement(char c, int iStep, std::span<std::int32_t* const> apTarget, void (*pAction)());

// ---- the image (eprom.cc) -------------------------------------------------------------

int pStavFileEprom(char c, int iStep);     // FILEEPROM ( "name" )
int pStavOrg(char c, int iStep);           // ORG ( value | ALIGN,n | WORD | DWORD | PARA | ADD,n )
int pStavFileFragment(char c, int iStep);  // FILEFRAGMENT ( "name" [, start [, length]] )
int pStavSum(char c, int iStep);           // SUM ( start , stop , address )
int pStavString(char c, int iStep);        // STRING ( "text" , ... )
int pStavByte(char c, int iStep);          // BYTE ( v , ... )
int pStavWord(char c, int iStep);          // WORD ( v , ... )
int pStavDWord(char c, int iStep);         // DWORD ( v , ... )
int pStavCloseEprom(char c, int iStep);    // CLOSEEPROM

// Creates (or empties) the image file.
void pOpenFileEprom();
// The image file's size.
std::int32_t fTestSizeFile();
// a rounded up to a multiple of n (n = 0 leaves it).
std::int32_t fAlign(std::int32_t a, std::int32_t n);
// Moves the image position to a, appending 0FFh up to a first.
void pEpromSeek(std::int32_t a);
// Moves the position of file f to a, appending 0FFh up to a when the file is
// shorter; sName is the file's name for failure messages.
void pSeekVypln(zaklad::UntypedFile& f, const std::string& sName, std::int32_t a);
// Appends n bytes of 0FFh to file f at its position.
void pWriteVypln(zaklad::UntypedFile& f, const std::string& sName, std::int64_t n);
void pEpromWriteFragment();
void pEpromWriteByte(std::int32_t v);
void pEpromWriteWord(std::int32_t v);
void pEpromWriteDWord(std::int32_t v);
void pEpromWriteString(std::string_view s);
// Closes the image and gives it its name.
void pEpromClose();

// ---- checksums (checksum.cc) -------------------------------------------------------------

int pStavOpenFileSum(char c, int iStep);   // OPENFILESUM ( "name" )
int pStavMakeSumV1(char c, int iStep);     // MAKESUMV1 ( start , size , count at , sum at )
int pStavCloseFileSum(char c, int iStep);  // CLOSEFILESUM

void pOpenSum();
void pSeekSum(std::int32_t liOffset);
// The next byte of the sum file; false at its end.
bool fReadCharSrc(std::uint8_t* b);
void pWriteByteSum(std::uint8_t b);
void pWriteWordSum(std::uint16_t w);
void pMakeSum();
void pCloseSum();

}  // namespace sumka
