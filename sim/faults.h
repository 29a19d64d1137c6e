// The faults the simulator can put on the line, one table row each.
//
// Principles of operation: a fault is written as its name and key=value
// settings ("drop,type=status,at=9"). Every fault takes after=N (frames sent
// before it begins) and count=N (frames it changes, 0 = all); a row adds
// whether it takes type=watch|status|mech, its own setting with its default,
// its help line, and where it acts: on each frame on its way out (its bytes,
// bytes sent before it, the pause between its bytes), or once as a silence
// of the line. Adding a fault is adding a row to kFaultRows in faults.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct FaultRow;

struct Fault {
  const FaultRow* row = nullptr;      // what fault it is
  int iCount = 1;                     // frames it changes; 0 = every frame
  int iAfter = 0;                     // frames sent before it begins
  std::uint8_t bType = 0;             // only frames of this type (0 = any)
  long iValue = 0;                    // its own number setting
  std::vector<std::uint8_t> abBytes;  // its own byte setting

  std::string_view Name() const;
};

// A frame on its way out, as the faults may change it.
struct Outgoing {
  std::vector<std::uint8_t> abFrame;   // header to final byte
  std::vector<std::uint8_t> abBefore;  // bytes that go out first
  int iByteGapMs = 0;                  // a pause after each byte (0 = none)
};

struct FaultRow {
  std::string_view sName;
  std::string_view sHelp;     // the help line, after the name
  std::string_view sSetting;  // its own setting ("" for none)
  enum class Value { kNone, kNumber, kSigned, kBytes } value = Value::kNone;
  long iDefault = 0;               // of a number setting
  std::string_view sDefaultBytes;  // of a byte setting, in hexadecimal
  int iDefaultCount = 1;           // frames changed unless count= says
  bool lTyped = false;             // takes type=
  // Acts on a frame going out: changes it, adds to sNote what it did for
  // the log, and says whether it acted (a frame it does not apply to is not
  // counted). Null for the silence.
  bool (*change)(const Fault& f, Outgoing& out, std::string& sNote) = nullptr;
  // Holds the line quiet for iValue ms once, when it is due.
  bool lSilence = false;
};

// One fault from its text; false with the reason in sError.
bool ParseFault(const std::string& sText, Fault& f, std::string& sError);

// The faults' part of the help: a line per fault, then the shared settings.
std::string FaultHelp();

// The faults of a run as they are used up.
class FaultSet {
 public:
  explicit FaultSet(const std::vector<Fault>& aFault);
  // Applies the faults due to the next frame; appends to sText what they did.
  void OnFrame(int iFramesSent, Outgoing& out, std::string& sText);
  // A silence due now (each happens once), and its length in ms.
  bool SilenceDue(int iFramesSent, int& iMs);

 private:
  struct Active {
    Fault f;
    int iUsed = 0;
  };
  std::vector<Active> aActive_;
};

}  // namespace sim
