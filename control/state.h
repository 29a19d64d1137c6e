// The run state of the control-file programs' shared code: the messages and
// the program end, the reader, and the shared statements' settings. One
// instance, gControl, reset by one assignment at the start of every run
// (ResetControl), as each program resets its own state.
//
// gMsg, gSintax and gSet name its parts; each part can also be reset alone
// (ResetMessages, ResetSintax, ResetSettings), which tests do between the
// files of one run.
#pragma once

#include "control/messages.h"
#include "control/sintax.h"
#include "control/statements.h"

namespace control {

struct ControlState {
  MessageState msg;
  SintaxState sintax;
  ControlSettings set;
};

extern ControlState gControl;

// Back to the start of a run, ZAKLAD's run state with it: the files of the
// run before are closed (a listing not yet given its name is dropped).
void ResetControl();

}  // namespace control
