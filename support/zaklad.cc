#include "support/zaklad.h"

#include <algorithm>
#include <utility>

#include "dos/dos_console.h"
#include "dos/dos_output.h"
#include "dos/dos_result.h"

namespace zaklad {

ZakladState gZaklad;

// Drops a pending I/O result along with the radix setting.
void ResetZaklad() {
  gZaklad = ZakladState{};
}

namespace {

// Plain ASCII ranges, so the answer depends on no locale and bytes above 127 are not letters.
bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string ConsoleText(std::string_view s, bool lNewLine) {
  std::string out;
  out.reserve(s.size() + dos::kConsoleNewline.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The length is tested before the next character is read. A \r at the very end is kept as it
    // is, so a pair split over two calls is not joined.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out.append(dos::kConsoleNewline);
      // Skips the \n of the pair, which would otherwise be written a second time.
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  if (lNewLine) out.append(dos::kConsoleNewline);
  return out;
}

namespace {

// n digits of v in the radix, leading zeros.
std::string Digits(std::uint32_t v, unsigned radix, unsigned n) {
  std::string s(n, '0');
  // Fills from the right: 0xAB in two hexadecimal digits gives B, then A. The test comes before
  // the decrement, so n = 0 ends at once. Digits beyond n are dropped silently, so callers check
  // with Fits or ask for the full width.
  for (unsigned i = n; i-- > 0;) {
    s[i] = asTabForHexChr[v % radix];
    v /= radix;
  }
  return s;
}

// Whether v has at most n digits in the radix.
bool Fits(std::uint32_t v, unsigned radix, unsigned n) {
  // 64 bits are needed because 16 to the 8th is already 2^32. The loop stops once the limit passes
  // v, so it cannot overflow even for 31 binary digits.
  std::uint64_t limit = 1;
  for (unsigned i = 0; i < n && limit <= v; ++i) limit *= radix;
  return v < limit;
}

// The asterisks fill the same width, so columns stay aligned: 0x12345 in 4 gives "****".
std::string FixedDigits(std::uint32_t v, unsigned radix, unsigned n) {
  return Fits(v, radix, n) ? Digits(v, radix, n) : std::string(n, '*');
}

}  // namespace

std::string ShortStr(std::string_view s) {
  return std::string(s.substr(0, kMaxShortStr));
}

void OutCon(std::string_view s) {
  dos::ConsoleWrite(ConsoleText(s, false));
}

void OutConNl(std::string_view s) {
  dos::ConsoleWrite(ConsoleText(s, true));
}

// iPos counts from 1 and anything lower is taken as 1; iLen of 0 or less means the rest. For
// "ABCDEF", 3, 2 the start is 2 and the result "CD".
std::string SubStr(std::string_view s, int iPos, int iLen) {
  if (iPos < 1) iPos = 1;
  std::size_t start = static_cast<std::size_t>(iPos) - 1;
  if (start >= s.size()) return ShortStr(s);
  std::size_t n = iLen <= 0 ? std::string_view::npos : static_cast<std::size_t>(iLen);
  return ShortStr(s.substr(start, n));
}

std::string Upper(std::string_view s) {
  std::string out = ShortStr(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// n is both limit and fill width: longer text is cut, shorter gets spaces.
std::string PadStr(std::string_view s, std::uint8_t n) {
  std::string out(s.substr(0, n));
  out.resize(n, ' ');
  return out;
}

// Returns a position from 1, leaving 0 free to mean not found. Only the first kMaxShortStr
// characters are searched.
int FindChr(std::string_view s, std::string_view pattern) {
  if (pattern.size() != 1) return 0;
  std::size_t at = s.substr(0, kMaxShortStr).find(pattern[0]);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

char StrToChr(std::string_view s, int iIndex) {
  // Zero has to be caught here, since the subtraction below would wrap.
  if (iIndex < 1 || static_cast<std::size_t>(iIndex) > s.size()) return '\0';
  return s[static_cast<std::size_t>(iIndex) - 1];
}

bool IsNoAlnumChr(std::string_view s) {
  return !s.empty() && !IsAlnum(s[0]);
}

std::string SkipNoAlnum(std::string_view s) {
  // With no letter or digit the iterator is the end, and substr from there is valid and empty.
  auto it = std::find_if(s.begin(), s.end(), IsAlnum);
  return ShortStr(s.substr(static_cast<std::size_t>(it - s.begin())));
}

// 255 is above every radix, so the single comparison in StrToVal rejects both characters that are
// no digits and digits too large for the radix.
std::uint8_t ScanChr(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return 255;
}

namespace {

// Serves both the suffix and the default setting; 0 means the letter names no radix.
unsigned RadixOf(char c) {
  // clang-format off
  switch (c) {
    case 'H': case 'h': return 16;
    case 'D': case 'd': return 10;
    case 'B': case 'b': return 2;
    case 'O': case 'o': return 8;
    default: return 0;
  }
  // clang-format on
}

}  // namespace

// The flags are only ever set to true, so the caller clears them first. Either pointer may be
// null.
std::int32_t StrToVal(std::string_view s, bool* plMalformed, bool* plOverflow) {
  if (s.empty()) return 0;
  unsigned radix = RadixOf(s.back());
  if (radix != 0) {
    s.remove_suffix(1);
  } else {
    radix = RadixOf(gZaklad.cSetTransform);
    // Leaves before the digits are looked at, so no message appears.
    if (radix == 0) return 0;
  }
  std::uint32_t v = 0;
  bool overflow = false;
  for (char c : s) {
    std::uint8_t d = ScanChr(c);
    if (d >= radix) {
      OutConNl("*** ERROR Retezec obsahuje nespravne znaky");
      if (plMalformed != nullptr) *plMalformed = true;
      // A bad character ends the conversion here, so an overflow seen before it is not reported.
      return 0;
    }
    // Computed in 64 bits to see the carry: 0x10000000 * 16 is 2^32, which is flagged and then cut
    // to 0. The flag is kept from digit to digit, because the value after a wrap can look small
    // again.
    std::uint64_t wide = std::uint64_t{v} * radix + d;
    overflow = overflow || wide > UINT32_MAX;
    v = static_cast<std::uint32_t>(wide);
  }
  if (overflow && plOverflow != nullptr) *plOverflow = true;
  return static_cast<std::int32_t>(v);
}

std::string ValToStr(std::int32_t liVal, std::uint8_t bSize) {
  return ValToStrRadix(liVal, bSize, gZaklad.cSetTransform);
}

std::string ValToStrRadix(std::int32_t liVal, std::uint8_t bSize, char cRadix) {
  // The unsigned view makes negative values print as their bits in every radix but decimal.
  std::uint32_t v = static_cast<std::uint32_t>(liVal);
  if (bSize == 0) return {};
  switch (cRadix) {
    case 'H':
      return bSize >= 8 ? Digits(v, 16, 8) : FixedDigits(v, 16, bSize);
    case 'B':
      return bSize >= 32 ? Digits(v, 2, 32) : FixedDigits(v, 2, bSize);
    case 'O':
      // 32 bits take at most 11 octal digits, so the twelfth is a leading zero. At exactly 11
      // columns negative values become asterisks.
      if (bSize >= 12) return Digits(v, 8, 12);
      if (bSize == 11) return liVal >= 0 ? Digits(v, 8, 11) : std::string(11, '*');
      return FixedDigits(v, 8, bSize);
    case 'D': {
      // 11 is the length of "-2147483648", the longest decimal text; wider requests are not padded
      // further.
      std::size_t n = std::min<std::size_t>(bSize, 11);
      std::string text = ValToStrD(liVal);
      if (text.size() > n) return std::string(n, '*');
      return std::string(n - text.size(), ' ') + text;
    }
    default:
      return {};
  }
}

std::string ValToStrD(std::int32_t liVal) {
  return std::to_string(liVal);
}

// ---- untyped files ---------------------------------------------------------------

void Assign(UntypedFile& f, std::string_view sName) {
  // Closes whatever was open under the old name before the name is replaced.
  CloseFile(f);
  f.sName = std::string(sName);
  // A flag of its own is needed because an empty name is valid: OpenForWrite takes it as standard
  // output.
  f.lAssigned = true;
}

bool IsOpen(const UntypedFile& f) {
  return f.lStdOut || f.file.IsOpen();
}

int TakeIoResult() {
  // Reads and clears in one step, so a failure is reported once.
  return std::exchange(gZaklad.iIoResult, dos::kOk);
}

void SetIoResult(int code) {
  gZaklad.iIoResult = code;
}

int ReadFile(UntypedFile& f, void* buffer, std::size_t& wCount) {
  // wCount is the wanted count on entry and the count read on return, 0 on failure. Reaching the
  // end early is no error, only a smaller count.
  std::size_t got = 0;
  int rc = f.lStdOut ? dos::kFileNotOpenForInput : f.file.Read(buffer, wCount, &got);
  wCount = rc == dos::kOk ? got : 0;
  if (rc != dos::kOk) SetIoResult(rc);
  return rc;
}

int WriteFile(UntypedFile& f, const void* buffer, std::size_t& wCount) {
  int rc = dos::kOk;
  if (f.lStdOut) {
    // The bytes go out as they are, without the line end conversion of OutCon.
    dos::ConsoleWrite(std::string_view(static_cast<const char*>(buffer), wCount));
  } else {
    rc = f.file.Write(buffer, wCount);
  }
  if (rc != dos::kOk) {
    wCount = 0;
    SetIoResult(rc);
  }
  return rc;
}

std::uint16_t Handle(const UntypedFile& f) {
  if (f.lStdOut) return 1;
  return f.file.IsOpen() ? static_cast<std::uint16_t>(f.file.Handle()) : 0;
}

namespace {

// Shared start of every open: the file must have a name, and an open file is
// closed first.
bool PrepareOpen(UntypedFile& f, std::uint16_t wRecSize) {
  if (!f.lAssigned) {
    SetIoResult(dos::kFileNotAssigned);
    return false;
  }
  CloseFile(f);
  f.wRecSize = wRecSize;
  return true;
}

int Done(int rc) {
  // Success stores nothing, so an earlier failure stays until it is taken or replaced by a later
  // one.
  if (rc != dos::kOk) SetIoResult(rc);
  return rc;
}

}  // namespace

int Reset(UntypedFile& f, std::uint16_t wRecSize, dos::OpenMode mode) {
  if (!PrepareOpen(f, wRecSize)) return dos::kFileNotAssigned;
  return Done(f.file.Open(f.sName, mode));
}

int Rewrite(UntypedFile& f, std::uint16_t wRecSize) {
  if (!PrepareOpen(f, wRecSize)) return dos::kFileNotAssigned;
  return Done(f.file.Create(f.sName));
}

int OpenForWrite(UntypedFile& f, std::uint16_t wRecSize) {
  if (!PrepareOpen(f, wRecSize)) return dos::kFileNotAssigned;
  if (f.sName.empty()) {
    f.lStdOut = true;
    return dos::kOk;
  }
  int rc = f.file.Open(f.sName, dos::OpenMode::kReadWrite);
  // Opening comes first so that existing content is kept. Only a missing file is created; other
  // failures, such as a missing directory, are passed on.
  if (rc == dos::kFileNotFound) rc = f.file.Create(f.sName);
  return Done(rc);
}

int CloseFile(UntypedFile& f) {
  f.lStdOut = false;
  // Closing a file that is not open succeeds, which lets Assign and PrepareOpen call this without
  // asking.
  if (!f.file.IsOpen()) return dos::kOk;
  return Done(f.file.Close());
}

bool TestDir(std::string_view sPath) {
  if (sPath.empty() || sPath == "\\") return true;
  // A file of a name no other run uses, made and removed: a fixed name would
  // be another run's probe, or the user's own file, or someone's link.
  dos::OutputFile probe;
  dos::File f;
  if (probe.CreateScratch(std::string(sPath) + "$.$", &f) != dos::kOk) return false;
  f.Close();
  probe.Discard();
  return true;
}

}  // namespace zaklad
