// SERLINK resident on Linux.
//
// Principles of operation. `serlink COMn ...` starts a background copy that
// owns the host tty of the port (KORVET_COM<n>, as the serial service names
// it), runs the emulated PC with SERLINK installed on it, and serves the
// serial service on a Unix stream socket in the per-user directory of
// dos/dos_serial.h, registered in front of the handler before it as the
// user's current handler of interrupt 14h. The starting process ends with 0
// once the copy serves, or with 1 and the reason when the port, the
// directory or the socket fails; such a copy does not stay.
//
// The copy is one event loop over its signals, the tty, the listening socket
// and the connections. Emulated time follows the host's monotonic clock: the
// UART's events fall due as it passes, and a busy-wait pass of the driver
// (the send time-out) lets host time and the tty run. Each request of a
// connection (only of this user's processes) runs the software interrupt on
// the machine; what SERLINK passes on goes to the handler registered before
// it, else to the host implementation. A request is served whole before the
// next, so only the tty runs while one waits.
//
// SIGTERM (or SIGINT, SIGHUP) ends the copy: the link goes back to the
// previous handler when it still names this copy, the socket is removed and
// the tty gets its old settings.
//
// Each copy registers itself (dos/dos_serial.h): `serlink --list` shows the
// copies serving, front first, and `serlink --stop [COMx]` ends the one of a
// port, or all. A copy, a listing or a program that finds a registration
// whose process is gone (a copy killed with SIGKILL) removes it and says so.
#pragma once

#include <string>

namespace serlink {

// Serves the parameters pRevezmiParamtry read into g; the exit code of the
// starting process.
int RunResident();

// serlink --list: port, pid and tty of each copy serving; the exit code.
int ListCopies();
// serlink --stop [port]: ends the copies serving the port ("COM2", any case;
// every copy when empty) and waits until they have gone; the exit code, 1
// when no copy serves it.
int StopCopies(const std::string& sPort);

// One of SERLINK's own messages on standard error: "serlink: " and the text.
void Say(const std::string& sWhatDetail);

}  // namespace serlink
