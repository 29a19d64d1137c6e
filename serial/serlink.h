// SERLINK: the resident serial driver in front of the BIOS serial service.
//
// Principles of operation. SERLINK takes one 8250 UART and replaces the BIOS
// serial service (software interrupt 14h) for its port with an interrupt-
// driven one: the UART's hardware interrupt (pIR_8250) moves received bytes
// into a receive ring and bytes to send out of a transmit ring; the service
// (pObsluhaInt14) moves bytes between the rings and its callers, and passes
// requests for other ports to the service that was there before. Both run on
// the emulated PC of pc/, against its ports, vectors and BIOS data area as on
// the hardware; the unit M8250 (m8250.cc) programs the UART and holds its
// interrupt handler, the main unit (serlink.cc) reads the command line and
// holds the service. serial/resident.h makes the installed driver resident
// on Linux.
//
// The rings are the only state the two contexts share. Each index has one
// writer; the service disables interrupts around every test and update of
// the indices and of bProbihaVisilani, and the handler runs with interrupts
// disabled.
//
// Legend: p procedure, f function, w word, b byte, li 32-bit integer, c
// character, s string, ab byte array, l boolean, MAX_/DIFOLT_ constants,
// OLD_/NEW_ values found in and written to the hardware.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_serial.h"
#include "pc/pc.h"
#include "pc/uart8250.h"

namespace serlink {

inline constexpr std::uint16_t MAX_INDEX_BUF_IN = 0x400;   // last index of the receive ring
inline constexpr std::uint16_t MAX_INDEX_BUF_OUT = 0x400;  // last index of the transmit ring

inline constexpr std::uint8_t DIFOLT_IRQ_COM1 = pc::kComIrq[0];
inline constexpr std::uint8_t DIFOLT_IRQ_COM2 = pc::kComIrq[1];
inline constexpr std::uint8_t DIFOLT_IRQ_COM3 = pc::kComIrq[2];
inline constexpr std::uint8_t DIFOLT_IRQ_COM4 = pc::kComIrq[3];
inline constexpr std::int32_t DIFOLT_SPID = 9600;
inline constexpr std::int32_t MAX_SPID = pc::kUartClockRate;
inline constexpr std::uint16_t DIFOLT_COM = 2;     // the UART a numeric port 0 selects
inline constexpr std::uint16_t CISLO_NUMERIC = 4;  // port number served for a numeric port

inline constexpr std::uint16_t ADRESA_8259A_Maska = pc::kPicMask;
inline constexpr std::uint16_t ADRESA_8259A_Prikaz = pc::kPicCommand;
inline constexpr std::uint8_t INT_SERIAL = 0x14;

// Functions of the serial service (AH). The service's table in serlink.cc
// has a row for each one it serves.
inline constexpr std::uint8_t FN_INIT = dos::kSerialInit;
inline constexpr std::uint8_t FN_SEND = dos::kSerialSend;
inline constexpr std::uint8_t FN_RECEIVE = dos::kSerialReceive;
inline constexpr std::uint8_t FN_STATUS = dos::kSerialStatus;
inline constexpr std::uint8_t FN_RX_STATE = 5;
inline constexpr std::uint8_t FN_TX_STATE = 6;
inline constexpr std::uint8_t FN_NOTHING_7 = 7;
inline constexpr std::uint8_t FN_NOTHING_8 = 8;
inline constexpr std::uint8_t FN_PURGE_INPUT = dos::kSerialPurgeInput;

// The run state of SERLINK: one resident copy.
struct SerlinkState {
  // ---- parameters (pRevezmiParamtry) ----
  std::uint16_t wAdr = 0;           // numeric port: the UART's base address
  std::uint8_t bIrq = 0;            // hardware interrupt line
  std::int32_t liBoud = 0;          // speed in bit/s
  char cLength = '8';               // data bits
  char cStop = '1';                 // stop bits
  char cParity = 'N';               // parity
  std::uint16_t wCislo_Kanalu = 0;  // port number served (DX)

  // ---- M8250: addresses ----
  std::uint16_t ADRESA_8250 = 0;
  std::uint16_t ADRESA_Reg_Data = 0;
  std::uint16_t ADRESA_Reg_Povoleni_IR = 0;
  std::uint16_t ADRESA_Reg_Identifikace_IR = 0;
  std::uint16_t ADRESA_Reg_Rizeni_Linky = 0;
  std::uint16_t ADRESA_Reg_Rizeni_Modemu = 0;
  std::uint16_t ADRESA_Reg_Stavu_Linky = 0;
  std::uint16_t ADRESA_Reg_Stavu_Modemu = 0;
  std::uint8_t PRERUSENI_irq_8250 = 0;

  // ---- M8250: settings written and the values found ----
  std::uint16_t NEW_DELITEL_8250 = 0;
  std::uint16_t OLD_DELITEL_8250 = 0;
  std::uint8_t NEW_Reg_Rizeni_Linky = 0;
  std::uint8_t OLD_Reg_Rizeni_Linky = 0;
  std::uint8_t NEW_Reg_Povoleni_IR = pc::kIerData | pc::kIerThre;
  std::uint8_t OLD_Reg_Povoleni_IR = 0;
  std::uint8_t NEW_Reg_Rizeni_Modemu = pc::kMcrDtr | pc::kMcrRts | pc::kMcrOut1 | pc::kMcrOut2;
  std::uint8_t OLD_Reg_Rizeni_Modemu = 0;
  std::uint8_t I_8259A_Maska_IRQ = 0;
  std::uint8_t OLD_8259A_Maska_IRQ = 0;
  pc::Vector OLD_Vektor_8250 = nullptr;
  pc::Vector OLD_Vektor_Int14 = nullptr;

  // ---- rings ----
  std::array<std::uint8_t, MAX_INDEX_BUF_IN + 1> abPrijmovyFuufer{};   // receive
  std::array<std::uint8_t, MAX_INDEX_BUF_OUT + 1> abVysilaciFuufer{};  // transmit
  std::uint16_t wIndex8250In = 0;   // receive write index (handler)
  std::uint16_t wIndexInt14In = 0;  // receive read index (service)
  std::uint16_t wIndex14Out = 0;    // transmit write index (service)
  std::uint16_t wIndex8250Out = 0;  // transmit read index (handler)
  bool bProbihaVisilani = false;    // transmission running: its interrupt enabled
  std::uint16_t wTimeOutT = 0;      // 8000h after a send time-out
  std::uint16_t wTimeOutR = 0;      // receive time-out (always 0)

  // ---- line errors, wrapping ----
  std::uint8_t Count_Err_Stop = 0;      // framing
  std::uint8_t Count_Err_Pare = 0;      // parity
  std::uint8_t Count_Err_Owerflov = 0;  // overrun

  // ---- handler ----
  std::uint8_t Regidtr_Stavu_Linky = 0;  // line status last read
  std::uint8_t Prijaty_byte = 0;         // byte last received
  std::uint8_t bZnakOut = 0;             // byte last sent
};

extern SerlinkState g;
void ResetState();

// ---- main unit ----
// What the command line asks for.
enum class Request { kBanner, kHelp, kInstall, kError };
// Reads the parameters (asParam[0] is the first) into g. kError comes with
// the reason in *psError.
Request pRevezmiParamtry(const std::vector<std::string>& asParam, std::string* psError);
// The UART base the parameters select (0 when the BIOS data area has none).
std::uint16_t fAdresaPortu();
// Applies the parameters and programs the UART; 0 on success, 1 when
// nothing was programmed.
int fModeSeriK();
// Points software interrupt 14h at the service.
void pChytInt14();
void pObsluhaInt14(pc::Regs& r);
// fModeSeriK and pChytInt14, as the program does before it stays resident.
int pInstall();

std::string Banner();
std::string Help();
// What the help adds on Linux: the settings and how a copy ends.
std::string HostHelp();

// ---- unit M8250 ----
int pMode_8250();
void pIR_8250(pc::Regs& r);

}  // namespace serlink
