// The DOS layer: what stands in for DOS, the BIOS and the run-time library.
//
// Principles of operation. The programs of the toolchain were DOS programs;
// they build DOS file names, expect DOS I/O result codes and write CR LF text.
// Every host service they use is reached through this library, never through
// POSIX calls in program code. This header gathers the parts:
//
//   dos_path.h     DOS names to host paths (case-insensitive resolution)
//   dos_file.h     untyped files and I/O result codes
//   dos_text.h     text files: CR LF written, CR LF or LF read
//   dos_output.h   outputs renamed into place when complete, scratch files,
//                  temporaries removed on signals; directory locks
//   dos_dir.h      find first/next with masks and attributes, current dir
//   dos_process.h  the program's own path, environment, exit
//   dos_console.h  unbuffered console output
//   dos_serial.h   the BIOS serial service: host tty, resident handlers
//
// The console unit of the run-time library is a library of its own,
// korvet_dos_screen (it brings ncurses), with headers included one by one:
//
//   dos_screen.h   the 80 x 25 text screen: windows, colours, cursor, cells
//   dos_cp437.h    code page 437 against Unicode
//   dos_keyboard.h KeyPressed and ReadKey, decoded from the terminal or scripted
//   dos_timer.h    Delay, the BIOS tick count, the speaker (the terminal bell)
#pragma once

#include "dos/dos_console.h"
#include "dos/dos_dir.h"
#include "dos/dos_file.h"
#include "dos/dos_output.h"
#include "dos/dos_path.h"
#include "dos/dos_process.h"
#include "dos/dos_text.h"
