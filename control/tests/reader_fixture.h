// A fixture that runs the reader and the messages inside a program's end
// sequence, with every run state reset.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "control/sintax.h"
#include "control/tests/test_grammars.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "dos/tests/temp_dir.h"

namespace control::testing {

// A fresh run: every run state reset, a temporary current directory, the
// console captured, the program path inside the directory.
class ReaderTest : public ::testing::Test {
 protected:
  ReaderTest();
  ~ReaderTest() override;

  // Runs the work inside the end sequence; returns the exit code.
  int Run(const std::function<void()>& work);
  // Reads one plain file with a grammar inside Run.
  int Read(const Grammar& grammar, const std::string& name, const std::string& text);

  std::string console_;
  dos::testing::TempDir tmp_;
  dos::ScopedConsoleSink sink_{&console_};
  dos::ScopedProgramPath path_{tmp_.path() + "/bin/sumka"};
};

// The console line ends and totals that every run ends with.
std::string Totals(int errors, int warnings);

}  // namespace control::testing
