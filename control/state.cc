/*
 * Defines the run state; the reset assigns into gControl, so the three references stay valid.
 */
#include "control/state.h"

#include "support/zaklad.h"

namespace control {

ControlState gControl;
MessageState& gMsg = gControl.msg;
SintaxState& gSintax = gControl.sintax;
ControlSettings& gSet = gControl.set;

void ResetControl() {
  gControl = ControlState{};
  zaklad::ResetZaklad();
}

}  // namespace control
