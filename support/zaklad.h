// ZAKLAD: the string, number and console routines that the locater, the EPROM
// image builder and the interface debugger share.
//
// Its number conversions fix the text form of every address, length and value
// the tools read from control files and write into lists and maps: hexadecimal
// by default, radix suffixes H D B O on input, fixed digit counts and
// asterisks on output. Texts are short strings: at most 255 bytes of 8-bit
// text, positions 1-based.
//
// Legend of the prefixes: c character, s string, as array of strings, b byte,
// w word, i integer, li 32-bit integer, l boolean, p procedure, f function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos_file.h"
#include "dos/dos_result.h"

namespace zaklad {

// ---- run state -------------------------------------------------------------

// What ZAKLAD keeps between calls; one for the run.
struct ZakladState {
  int iIoResult = dos::kOk;  // the pending run-time I/O error (TakeIoResult)
  char cSetTransform = 'H';  // the default radix: H, D, B or O; no program changes it
};

extern ZakladState gZaklad;

// Back to the start of a run: no pending I/O error, the default radix H.
void ResetZaklad();

// ---- short strings ---------------------------------------------------------

inline constexpr std::size_t kMaxShortStr = 255;

// The text cut to what a short string holds.
std::string ShortStr(std::string_view s);

// ---- console ----------------------------------------------------------------

// Unbuffered, one write per call, in order with every other console output.
// A CR LF inside the text is a line end and reaches the console as its
// line end (LF).
void OutCon(std::string_view s);
void OutConNl(std::string_view s);
// The console's form of a text (and of its line end when lNewLine).
std::string ConsoleText(std::string_view s, bool lNewLine);

// ---- strings ------------------------------------------------------------------

// Characters iPos .. iPos+iLen-1; iLen 0 (or an end past the text) means to the
// end; a start past the end gives the whole text.
std::string SubStr(std::string_view s, int iPos, int iLen);
std::string Upper(std::string_view s);
// Exactly n characters: filled with spaces on the right or cut.
std::string PadStr(std::string_view s, std::uint8_t n);
// Position of the first character equal to the one-character pattern; 0 when
// none (a longer pattern never matches).
int FindChr(std::string_view s, std::string_view pattern);
// The character at iIndex (1-based), or character 0 past the end.
char StrToChr(std::string_view s, int iIndex);
bool IsNoAlnumChr(std::string_view s);
std::string SkipNoAlnum(std::string_view s);

// ---- numbers ------------------------------------------------------------------

inline constexpr std::string_view asTabForHexChr = "0123456789ABCDEF";

// 0..15 for 0-9, A-F and a-f; 255 for any other character.
std::uint8_t ScanChr(char c);
// A number with an optional radix suffix (H D B O, either case; none =
// gZaklad.cSetTransform). 32-bit, wrapping. A bad digit writes the error line and
// gives 0; *plMalformed then becomes true, for callers that must not take
// that 0 for the number. *plOverflow becomes true when the digits make a
// number beyond 32 bits (the result is then the wrapped value).
std::int32_t StrToVal(std::string_view s, bool* plMalformed = nullptr, bool* plOverflow = nullptr);
// bSize digits in the radix gZaklad.cSetTransform, asterisks when the value does not
// fit.
std::string ValToStr(std::int32_t liVal, std::uint8_t bSize);
// The same in the radix given (H, D, B, O).
std::string ValToStrRadix(std::int32_t liVal, std::uint8_t bSize, char cRadix);
// Plain decimal with a minus sign for negative values.
std::string ValToStrD(std::int32_t liVal);

// ---- untyped files -------------------------------------------------------------

// An untyped file of the run-time library: a name assigned to it, a record
// size, and the open host file. An empty name stands for the standard-output
// handle once the file is opened with OpenForWrite.
struct UntypedFile {
  std::string sName;             // the assigned name
  bool lAssigned = false;        // Assign has been called
  bool lStdOut = false;          // open on the standard-output handle
  std::uint16_t wRecSize = 128;  // record size given at open
  dos::File file;                // the host file while open
};

void Assign(UntypedFile& f, std::string_view sName);
bool IsOpen(const UntypedFile& f);

// The pending run-time I/O error, cleared by reading it (0 = none).
int TakeIoResult();
void SetIoResult(int code);

// Read or write up to wCount bytes; wCount becomes the bytes moved, or 0 on
// failure with the run-time I/O error set. The result is that error.
int ReadFile(UntypedFile& f, void* buffer, std::size_t& wCount);
int WriteFile(UntypedFile& f, const void* buffer, std::size_t& wCount);
// The operating-system handle of an open file (1 for standard output).
std::uint16_t Handle(const UntypedFile& f);
// Opens the assigned file (an open one is closed first): Reset an existing
// one, Rewrite a new or emptied one, OpenForWrite for writing at position 0
// without truncating it, creating it when missing; OpenForWrite on an empty
// name selects the standard-output handle. Each sets and returns the run-time
// I/O error.
int Reset(UntypedFile& f, std::uint16_t wRecSize, dos::OpenMode mode = dos::OpenMode::kRead);
int Rewrite(UntypedFile& f, std::uint16_t wRecSize);
int OpenForWrite(UntypedFile& f, std::uint16_t wRecSize);
// Closes the file if it is open; the result is the close's I/O result.
int CloseFile(UntypedFile& f);

// True when the directory (empty or "\" = current) can hold a new file.
bool TestDir(std::string_view sPath);

}  // namespace zaklad
