// The generated source program of the compiler benchmark.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// Writes a DUAL unit-0 program of exactly `lines` lines (CR LF) that uses
// every statement group; false when the file cannot be written.
bool WriteProgram(const std::string& path, std::size_t lines);

// Lines of one repeated block of the main module.
std::size_t BlockLines();

}  // namespace bench
