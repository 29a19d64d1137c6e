/*
 * Turns a check listing, a symbol map and raw memory images into the fields of a Project. Both
 * text loaders get their lines through ReadTextLines, which like LoadMemory rests on the
 * size-limited ReadInputFile. LoadListing goes over the statements twice, because a jump may name
 * a label further down: the first pass collects statements and labels, the second turns label
 * names into program indexes. LoadMap fills the name table that fAddressOf searches, so names
 * resolve only after the map is loaded.
 */
#include "sim/project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <sstream>

#include "compiler/kalora.h"

namespace sim {

namespace {

std::string Where(const std::string& sName, std::size_t iLine) {
  return sName + ":" + std::to_string(iLine) + ": ";
}

// The cast matters: toupper is undefined for negative values, which a plain char above 7Fh can
// have.
std::string UpperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The listed text of a line split as the compiler split it.
void SplitStatement(const std::string& sListed, std::string& sLabel, std::string& sMnemonic,
                    std::string& sOp1) {
  std::string work = sListed;
  kalora::pBlankTabs(work);
  std::string f2, f3, f4, rest, comment, label2;
  // The first split yields label and mnemonic and leaves the operands in rest; the second takes
  // the first operand out of rest. The f fields, label2 and comment only receive parts not used
  // here.
  kalora::fSplitLine(work, 1, sMnemonic, f2, f3, f4, rest, sLabel, comment);
  kalora::pRemoveBlanks(rest);
  std::string rest2;
  kalora::fSplitLine(rest, 4, sOp1, f2, f3, f4, rest2, label2, comment);
}

}  // namespace

bool fParseNumber(const std::string& s, int iBase, std::uint32_t liMax, std::uint32_t& liValue) {
  std::string t = s;
  // Only one H is dropped, and only in base 16: "12H" gives 18, while "H" alone becomes empty and
  // is refused.
  if (iBase == 16 && !t.empty() && (t.back() == 'H' || t.back() == 'h')) t.pop_back();
  // Nine digits stay below 2^36 even in base 16, so x cannot overflow before the check against
  // liMax. Leading zeros count towards the nine.
  if (t.empty() || t.size() > 9) return false;
  std::uint64_t x = 0;
  for (char c : t) {
    int d;
    if (std::isdigit(static_cast<unsigned char>(c)))
      d = c - '0';
    else if (std::isxdigit(static_cast<unsigned char>(c)))
      d = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    else
      return false;
    // Hex letters get a value in either base, so this is what refuses "1A" in base 10.
    if (d >= iBase) return false;
    x = x * static_cast<unsigned>(iBase) + static_cast<unsigned>(d);
  }
  if (x > liMax) return false;
  liValue = static_cast<std::uint32_t>(x);
  return true;
}

bool fSplitListingLine(const std::string& s, std::uint32_t& liNumber, char& cMarker,
                       std::string& sText) {
  // "  12 D    text": the number right-aligned in four columns (a wider one
  // takes more), a six-character marker, the listed line.
  std::size_t k = s.find_first_not_of(' ');
  if (k == std::string::npos || !std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  std::size_t end = k;
  while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
  // At most nine digits keep the value within 32 bits and stoul from throwing. A digit run that
  // touches other text is not a line number.
  if (end - k > 9 || (end < s.size() && s[end] != ' ')) return false;
  // In "  12 D    text" the digits end at index 4, so the marker is at 5 and the text starts at
  // 10. A five-digit number moves both one column right. A line cut short gives a blank marker or
  // empty text, not a failure.
  std::size_t field = end < 4 ? 4 : end;
  cMarker = field + 1 < s.size() ? s[field + 1] : ' ';
  sText = field + 6 < s.size() ? s.substr(field + 6) : std::string();
  liNumber = static_cast<std::uint32_t>(std::stoul(s.substr(k, end - k)));
  return true;
}

// Success does not mean the file fitted: a longer one also returns true, with liMax + 1 bytes in
// ab, so callers must compare the size themselves.
bool ReadInputFile(const std::string& sName, std::size_t liMax, std::vector<std::uint8_t>& ab,
                   std::string& sWhy, std::uint64_t* liFileSize) {
  ab.clear();
  const int fd = open(sName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    sWhy = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) sWhy = std::strerror(errno);
  // A directory can be opened read-only and would fail only at the read, so it is caught here with
  // a clearer reason.
  if (ok && S_ISDIR(st.st_mode)) {
    sWhy = "a directory, not a file";
    ok = false;
  }
  if (liFileSize)
    *liFileSize = ok && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  // One byte more than the limit tells a file that is too long, however
  // endless it is (a device).
  while (ok && ab.size() <= liMax) {
    const std::size_t have = ab.size();
    // Grows by up to 64 KiB but never past liMax + 1. The loop condition leaves room for at least
    // one byte, so a read of 0 can only mean end of file.
    ab.resize(std::min(liMax + 1, have + 65536));
    const ssize_t n = read(fd, ab.data() + have, ab.size() - have);
    if (n < 0 && errno == EINTR) {
      // Takes back the growth, or the unread zero bytes would count as file content.
      ab.resize(have);
      continue;
    }
    if (n < 0) sWhy = std::strerror(errno);
    // A read may deliver less than asked; the size is cut to what arrived and the loop goes on
    // from there.
    ab.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n <= 0) {
      ok = n == 0;
      break;
    }
  }
  close(fd);
  return ok;
}

bool ReadTextLines(const std::string& sName, std::vector<std::string>& asLine, std::string* sWhy) {
  std::vector<std::uint8_t> ab;
  std::string why;
  bool ok = ReadInputFile(sName, kMaxTextFile, ab, why, nullptr);
  if (ok && ab.size() > kMaxTextFile) {
    why = "larger than " + std::to_string(kMaxTextFile >> 20) + " MiB";
    ok = false;
  }
  if (!ok) {
    if (sWhy) *sWhy = why;
    return false;
  }
  std::size_t from = 0;
  // A final newline adds no empty line: "a\nb\n" gives two lines, "a\n\nb" three. Lines are
  // appended to what asLine already holds.
  while (from < ab.size()) {
    std::size_t end = from;
    while (end < ab.size() && ab[end] != '\n') ++end;
    std::string line(ab.begin() + static_cast<std::ptrdiff_t>(from),
                     ab.begin() + static_cast<std::ptrdiff_t>(end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    asLine.push_back(std::move(line));
    from = end + 1;
  }
  return true;
}

bool LoadListing(const std::string& sName, Project& p, std::string& sError,
                 std::vector<std::string>& asWarning) {
  std::vector<std::string> asLine;
  if (std::string why; !ReadTextLines(sName, asLine, &why)) {
    sError = sName + ": cannot read the listing: " + why;
    return false;
  }
  p.sListingName = sName;
  p.aProgram.clear();
  std::map<std::string, std::size_t> mLabel;  // label -> first program line from it on
  std::vector<std::size_t> aiSourceLine;      // file line of each program line
  for (std::size_t i = 0; i < asLine.size(); ++i) {
    const std::string& s = asLine[i];
    std::uint32_t liNumber;
    char cMarker;
    std::string sText;
    if (!fSplitListingLine(s, liNumber, cMarker, sText)) continue;

    std::string sLabel, sMnemonic, sOp1;
    SplitStatement(sText, sLabel, sMnemonic, sOp1);
    // Done before comment lines and lines without a mnemonic are skipped, so a label standing
    // alone counts too. The current size is the index of the next statement stored: after three
    // statements the label gets 3. A repeated label keeps its first place.
    if (!sLabel.empty()) mLabel.emplace(UpperAscii(sLabel), p.aProgram.size());
    if (cMarker == 'C' || sMnemonic.empty()) continue;

    ProgramLine line;
    line.liNumber = liNumber;
    line.lTraced = cMarker == 'D';
    line.sText = sText;
    if (sMnemonic == "JL0") line.bJump = kJumpIf0;
    if (sMnemonic == "JL1") line.bJump = kJumpIf1;
    if (sMnemonic == "JUM") line.bJump = kJumpAlways;
    // The colon makes the operand match the keys of mLabel, which hold labels as the splitter
    // returns them.
    if (line.bJump != kNoJump) line.sTarget = UpperAscii(sOp1) + ":";
    p.aProgram.push_back(line);
    // Runs parallel to aProgram, because the listed number and the position in the file can differ
    // and the warning needs the latter.
    aiSourceLine.push_back(i + 1);
  }
  for (std::size_t i = 0; i < p.aProgram.size(); ++i) {
    ProgramLine& line = p.aProgram[i];
    if (line.bJump == kNoJump) continue;
    auto it = mLabel.find(line.sTarget);
    if (it == mLabel.end()) {
      asWarning.push_back(Where(sName, aiSourceLine[i]) + "jump target " + line.sTarget +
                          " not found, the jump is not taken: " + asLine[aiSourceLine[i] - 1]);
      // Clearing the kind makes this an ordinary statement; iTarget stays kNoTarget.
      line.bJump = kNoJump;
      continue;
    }
    // A label behind the last statement goes round to the cycle's start.
    line.iTarget = it->second < p.aProgram.size() ? it->second : 0;
  }
  return true;
}

bool LoadMap(const std::string& sName, Project& p, std::string& sError) {
  std::vector<std::string> asLine;
  if (std::string why; !ReadTextLines(sName, asLine, &why)) {
    sError = sName + ": cannot read the symbol map: " + why;
    return false;
  }
  // Symbol lines of the INTEL form: "F000H   0012H  SYM  NAME". The address
  // the debugger asks for is the offset.
  for (const std::string& s : asLine) {
    std::istringstream in(s);
    std::string base, offset, sym, name;
    // Heads and other records of the map fail this test and are passed over without an error. Text
    // after the name is ignored.
    if (!(in >> base >> offset >> sym >> name) || sym != "SYM") continue;
    std::uint32_t liBase, liOffset;
    // The base must be four hex digits and H, but its value is then dropped: "F000H 0012H SYM
    // NAME" gives address 12h.
    if (base.size() != 5 || base.back() != 'H' || offset.back() != 'H' ||
        !fParseNumber(base, 16, 0xFFFF, liBase) || !fParseNumber(offset, 16, 0xFFFF, liOffset))
      continue;
    std::string key = UpperAscii(name);
    auto wAddress = static_cast<std::uint16_t>(liOffset);
    // Since emplace keeps existing entries, the first address of a repeated name wins, also across
    // several maps loaded into one project.
    p.mSymbol.emplace(key, wAddress);
    p.mAddressName.emplace(wAddress, key);
  }
  return true;
}

bool LoadMemory(const std::string& sSpec, Project& p, std::string& sError) {
  std::string sName = sSpec;
  std::uint32_t liStart = 0;
  std::size_t at = sSpec.rfind('@');
  if (at != std::string::npos) {
    sName = sSpec.substr(0, at);
    if (!fParseNumber(sSpec.substr(at + 1), 16, MAX_MEMORY - 1, liStart)) {
      sError = sSpec + ": the load address must be hexadecimal, 0 to FFFF";
      return false;
    }
  }
  // The start is at most FFFFh, so room is at least 1; from FFF0h it is 16 bytes.
  const std::size_t room = MAX_MEMORY - liStart;
  const std::string sFrom = sSpec.substr(at == std::string::npos ? sSpec.size() : at + 1);
  std::vector<std::uint8_t> ab;
  std::string why;
  std::uint64_t liSize = 0;
  if (!ReadInputFile(sName, room, ab, why, &liSize)) {
    sError = sName + ": cannot read the memory image: " + why;
    return false;
  }
  if (ab.size() > room) {
    // Only a regular file has a known size to report; for a device liSize is 0 and the message
    // gives the limit instead.
    sError = sName + ": " +
             (liSize > room ? std::to_string(liSize) + " bytes do not"
                            : "more than " + std::to_string(room) + " bytes do not") +
             " fit in the memory from " + (sFrom.empty() ? "0" : sFrom);
    return false;
  }
  // Overwrites just the bytes the file covers, so a later image can be laid over an earlier one.
  // The size check above keeps the copy inside abMemory.
  std::copy(ab.begin(), ab.end(), p.abMemory.begin() + liStart);
  return true;
}

bool fAddressOf(const Project& p, const std::string& sText, std::uint16_t& wAddress) {
  auto it = p.mSymbol.find(UpperAscii(sText));
  // Names go first: a symbol called ADD means its own address, not 0ADDh.
  if (it != p.mSymbol.end()) {
    wAddress = it->second;
    return true;
  }
  std::uint32_t v;
  if (!fParseNumber(sText, 16, 0xFFFF, v)) return false;
  wAddress = static_cast<std::uint16_t>(v);
  return true;
}

}  // namespace sim
