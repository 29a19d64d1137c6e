// The main unit of SERLINK: parameters, installation and the serial service.
#include "serial/serlink.h"

#include <cctype>
#include <string_view>

#include "dos/dos_console.h"
#include "pc/uart8250.h"

namespace serlink {

// The service gets nothing but registers, so parameters, rings and saved vectors must live in this
// one global.
SerlinkState g;

// Also forgets OLD_Vektor_Int14 without restoring the vector, so an installed service would lose
// its predecessor.
void ResetState() {
  g = SerlinkState{};
}

namespace {

// clang-format off
constexpr std::string_view kBanner[] = {
    "Program SERLINK Version 1.0",
    "Obbsluhha serioveho kanalu pres HW prerusni",
    "Use /? for help.",
    "",
};
constexpr std::string_view kHelp[] = {
    "Program SERLINK",
    "",
    "Sintaxe :",
    "",
    "  SERLINK <COMx> [<IRXx> <BITn> <STOPn> <PARITY> ]",
    "",
    " <COMx>     COM1 COM2  nebo adresa v hexa",
    " <IRXx>     cislo HW preruseni",
    " <BITn>     5 6 7 8  datovych bitu",
    " <STOPn>    1 2 stop bity",
    " <PARITY>   E O N parita ",
    "",
};
constexpr std::string_view kHostHelp[] = {
    " Linux: COMn is the device KORVET_COMn names (else /dev/ttyS0 .. /dev/ttyS3).",
    " SERLINK stays in the background: serlink --list lists the running copies",
    " (port, pid, tty); serlink --stop [COMx] ends the copy of that port, or all.",
    " Copies are registered in $XDG_RUNTIME_DIR/korvet, else in /tmp/korvet-<uid>.",
    "",
};
// clang-format on

std::string Lines(const std::string_view* asLine, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.append(asLine[i]);
    s.append(dos::kConsoleNewline);
  }
  return s;
}

// A whole number as the run-time library reads one: an optional sign, then
// decimal digits, or hexadecimal digits after "$". False when the text is
// no number or leaves the 32-bit range.
bool ParseNumber(std::string_view s, std::int64_t* pliValue) {
  std::size_t i = 0;
  bool lNegative = false;
  // The sign comes before the "$": "-$10" gives -16.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) lNegative = s[i++] == '-';
  int iBase = 10;
  if (i < s.size() && s[i] == '$') {
    iBase = 16;
    ++i;
  }
  // Rejects an empty text as well as a lone sign or "$".
  if (i == s.size()) return false;
  std::int64_t liValue = 0;
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int iDigit;
    if (std::isdigit(c)) {
      iDigit = c - '0';
    } else if (iBase == 16 && std::isxdigit(c)) {
      iDigit = std::toupper(c) - 'A' + 10;
    } else {
      return false;
    }
    liValue = liValue * iBase + iDigit;
    // Testing after each digit keeps the 64-bit value from overflowing, however long the text is.
    if (liValue > 0xFFFFFFFFLL) return false;
  }
  *pliValue = lNegative ? -liValue : liValue;
  return true;
}

std::uint8_t DefaultIrq(std::uint16_t wKanal) {
  static constexpr std::uint8_t kIrq[4] = {DIFOLT_IRQ_COM1, DIFOLT_IRQ_COM2, DIFOLT_IRQ_COM3,
                                           DIFOLT_IRQ_COM4};
  return wKanal < CISLO_NUMERIC ? kIrq[wKanal] : 0;
}

// A missing or empty parameter gives NUL, which matches no accepted letter or digit, so the
// caller's default applies.
char First(const std::vector<std::string>& asParam, std::size_t i) {
  return i < asParam.size() && !asParam[i].empty() ? asParam[i][0] : '\0';
}

// AX of a receive from an empty ring, and wTimeOutT after a send time-out.
constexpr std::uint16_t kRingEmpty = 0x0100;
constexpr std::uint16_t kSendTimedOut = dos::kLineTimeout << 8;
// How many BIOS ticks a send waits per unit of the port's time-out byte.
constexpr std::uint16_t kTicksPerTimeOut = 45;

std::uint8_t StatusBits() {
  std::uint8_t bAh = static_cast<std::uint8_t>(g.wTimeOutT >> 8);
  if (g.wIndex14Out == g.wIndex8250Out) bAh |= dos::kLineTxEmpty;
  const std::uint16_t wNext = g.wIndex14Out == MAX_INDEX_BUF_OUT ? 0 : g.wIndex14Out + 1;
  if (wNext != g.wIndex8250Out) bAh |= dos::kLineThrEmpty;
  if (g.wIndex8250In != g.wIndexInt14In) bAh |= dos::kLineDataReady;
  return bAh;
}

void Send(pc::Regs& r) {
  bool lFirst = true;
  std::uint16_t wBiosTime = 0;
  std::uint16_t wLimit = 0;
  for (;;) {
    pc::Cli();
    const std::uint16_t wNext = g.wIndex14Out == MAX_INDEX_BUF_OUT ? 0 : g.wIndex14Out + 1;
    if (wNext != g.wIndex8250Out) {
      g.abVysilaciFuufer[g.wIndex14Out] = r.Al();
      g.wIndex14Out = wNext;
      r.ax = 0;
      g.wTimeOutT = 0;
      pc::Cli();
      if (!g.bProbihaVisilani) {
        pc::Out(g.ADRESA_Reg_Povoleni_IR, pc::In(g.ADRESA_Reg_Povoleni_IR) | pc::kIerThre);
        g.bProbihaVisilani = true;
      }
      return;  // still disabled: the interrupt's return gives the caller its flag back
    }
    pc::Sti();
    const std::uint16_t wNow = pc::MemW(pc::kBdaSegment, pc::kBdaTickCount);
    if (lFirst) {
      // A numeric port has no entry of its own in the BIOS's table: COM1's serves.
      const std::uint16_t wEntry = g.wCislo_Kanalu < CISLO_NUMERIC ? g.wCislo_Kanalu : 0;
      wBiosTime = wNow;
      wLimit = static_cast<std::uint16_t>(kTicksPerTimeOut *
                                          pc::MemB(pc::kBdaSegment, pc::kBdaComTimeOut + wEntry));
      lFirst = false;
    } else if (static_cast<std::uint16_t>(wNow - wBiosTime) > wLimit) {
      break;
    }
    pc::Pause();
  }
  pc::Cli();
  g.wTimeOutT = kSendTimedOut;
  r.ax = static_cast<std::uint16_t>(StatusBits() << 8);
}

void Receive(pc::Regs& r) {
  pc::Cli();
  if (g.wIndexInt14In != g.wIndex8250In) {
    r.ax = g.abPrijmovyFuufer[g.wIndexInt14In];
    g.wIndexInt14In = g.wIndexInt14In == MAX_INDEX_BUF_IN ? 0 : g.wIndexInt14In + 1;
  } else {
    r.ax = kRingEmpty;
  }
}

void Status(pc::Regs& r) {
  pc::Cli();
  r.ax = static_cast<std::uint16_t>(StatusBits() << 8);
}

void RxState(pc::Regs& r) {
  r.bx = g.wIndex8250In;
  r.cx = g.wIndexInt14In;
}

void TxState(pc::Regs& r) {
  r.bx = g.wIndex14Out;
  r.cx = g.wIndex8250Out;
  r.dx = g.bProbihaVisilani ? 1 : 0;
}

// The ring's reader catches up with its writer: what was received is gone.
void PurgeInput(pc::Regs& r) {
  pc::Cli();
  g.wIndexInt14In = g.wIndex8250In;
  r.ax = 0;
}

// Initialise (the port keeps SERLINK's settings) and functions 7 and 8.
void Nothing(pc::Regs& /*r*/) {}

// The functions served for SERLINK's port; any other goes to the previous
// service. Those that touch the rings return with interrupts disabled: the
// interrupt's return puts back the caller's flag, as IRET does on the PC.
struct Function {
  std::uint8_t bAh;
  void (*pServe)(pc::Regs& r);
};
constexpr Function kFunctions[] = {
    {FN_INIT, Nothing},      {FN_SEND, Send},         {FN_RECEIVE, Receive},
    {FN_STATUS, Status},     {FN_RX_STATE, RxState},  {FN_TX_STATE, TxState},
    {FN_NOTHING_7, Nothing}, {FN_NOTHING_8, Nothing}, {FN_PURGE_INPUT, PurgeInput},
};

}  // namespace

std::string Banner() {
  return Lines(kBanner, std::size(kBanner));
}

std::string Help() {
  return Lines(kHelp, std::size(kHelp));
}

std::string HostHelp() {
  return Lines(kHostHelp, std::size(kHostHelp));
}

Request pRevezmiParamtry(const std::vector<std::string>& asParam, std::string* psError) {
  if (asParam.empty()) return Request::kBanner;
  if (asParam[0] == "/?") return Request::kHelp;

  std::string sPort = asParam[0];
  for (char& c : sPort) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::string_view kCom[CISLO_NUMERIC] = {"COM1", "COM2", "COM3", "COM4"};
  g.wCislo_Kanalu = CISLO_NUMERIC;
  for (std::uint16_t i = 0; i < CISLO_NUMERIC; ++i) {
    if (sPort == kCom[i]) g.wCislo_Kanalu = i;
  }
  if (g.wCislo_Kanalu == CISLO_NUMERIC) {
    std::int64_t liAdr = 0;
    if (!ParseNumber(asParam[0], &liAdr)) {
      *psError = "port \"" + asParam[0] +
                 "\": neither COM1..COM4 nor an address (decimal, or hexadecimal after $)";
      return Request::kError;
    }
    if (liAdr < 0 || liAdr > 0xFFFF) {
      *psError = "port address " + asParam[0] + ": out of range 0..65535";
      return Request::kError;
    }
    g.wAdr = static_cast<std::uint16_t>(liAdr);
  }

  g.bIrq = DefaultIrq(g.wCislo_Kanalu);
  if (asParam.size() > 1) {
    std::int64_t liIrq = 0;
    if (!ParseNumber(asParam[1], &liIrq)) liIrq = 0;  // no line: nothing is programmed
    if (liIrq < 0 || liIrq > 0xFF) {
      *psError = "interrupt number " + asParam[1] + ": out of range 0..255";
      return Request::kError;
    }
    g.bIrq = static_cast<std::uint8_t>(liIrq);
  }

  std::int64_t liBoud = 0;
  if (asParam.size() > 2 && ParseNumber(asParam[2], &liBoud) && liBoud >= 1 && liBoud <= MAX_SPID) {
    g.liBoud = static_cast<std::int32_t>(liBoud);
  } else {
    g.liBoud = DIFOLT_SPID;
  }
  const char cLength = First(asParam, 3);
  g.cLength = cLength >= '5' && cLength <= '8' ? cLength : '8';
  const char cStop = First(asParam, 4);
  g.cStop = cStop == '2' ? '2' : '1';
  const char cParity = First(asParam, 5);
  g.cParity = cParity == 'E' || cParity == 'e' ? 'E' : cParity == 'O' || cParity == 'o' ? 'O' : 'N';
  return Request::kInstall;
}

std::uint16_t fAdresaPortu() {
  const auto ComBase = [](std::uint16_t wKanal) {
    return pc::MemW(pc::kBdaSegment, static_cast<std::uint16_t>(pc::kBdaComBase + 2 * wKanal));
  };
  if (g.wCislo_Kanalu < CISLO_NUMERIC) return ComBase(g.wCislo_Kanalu);
  if (g.wAdr == 0) return ComBase(DIFOLT_COM - 1);
  return g.wAdr;
}

int fModeSeriK() {
  g.ADRESA_8250 = fAdresaPortu();
  g.PRERUSENI_irq_8250 = g.bIrq;
  g.NEW_DELITEL_8250 = static_cast<std::uint16_t>(pc::kUartClockRate / g.liBoud);
  std::uint8_t bLcr = static_cast<std::uint8_t>(g.cLength - '5');
  if (g.cStop == '2') bLcr += pc::kLcrTwoStopBits;
  if (g.cParity == 'O') bLcr += pc::kLcrParity;
  if (g.cParity == 'E') bLcr += pc::kLcrParity | pc::kLcrEvenParity;
  g.NEW_Reg_Rizeni_Linky = bLcr;
  return pMode_8250();
}

// Call once per installation: a second call would save the service as its own predecessor, and
// requests passed on would recurse without end.
void pChytInt14() {
  g.OLD_Vektor_Int14 = pc::GetIntVec(INT_SERIAL);
  pc::SetIntVec(INT_SERIAL, pObsluhaInt14);
}

int pInstall() {
  // The result does not stop the hooking below; the caller has to look at it.
  const int iResult = fModeSeriK();
  pChytInt14();
  return iResult;
}

void pObsluhaInt14(pc::Regs& r) {
  const Function* pFunction = nullptr;
  for (const Function& f : kFunctions) {
    if (f.bAh == r.Ah()) pFunction = &f;
  }
  if (r.dx != g.wCislo_Kanalu || pFunction == nullptr) {
    // The previous service, called like an interrupt: only its AX comes back.
    pc::Regs prev = r;
    if (g.OLD_Vektor_Int14 != nullptr) g.OLD_Vektor_Int14(prev);
    r.ax = prev.ax;
    return;
  }
  pFunction->pServe(r);
}

}  // namespace serlink
