// Helpers of golden tests: reading a tree of files, telling where a text or
// a binary file first differs from its expectation, and building binary
// fixtures from a readable description.
//
// A binary description (a ".hex" file) is a list of items separated by
// blanks and line ends; ";" starts a comment to the end of the line:
//
//   01 02 FF          bytes, two hexadecimal digits each
//   FF*300            a byte repeated, the count in decimal
//   ramp:100..70000   the bytes i mod 251 for i = 100 .. 69999 (a pattern
//                     in which a lost, doubled or shifted byte shows)
//   "AB;C"            the characters as they stand (no escapes)
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dos/tests/temp_dir.h"

namespace dos::testing {

// Every regular file below dir, by path relative to it. A case may hold a
// link to a file elsewhere (the example program): it counts by its own name,
// so the name is taken from the path as listed, not from where it leads.
inline std::map<std::string, std::string> ReadTree(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file())
      files[e.path().lexically_relative(dir).string()] = ReadHostFile(e.path());
  }
  return files;
}

// The cases of a golden test: the folders of dir, sorted.
inline std::vector<std::string> CaseNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_directory()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The files of a case folder that a run starts from: all but its command
// line and its expected/ folder.
inline std::map<std::string, std::string> CaseInputs(const std::filesystem::path& caseDir) {
  std::map<std::string, std::string> inputs = ReadTree(caseDir);
  for (auto it = inputs.begin(); it != inputs.end();) {
    it = it->first == "cmdline" || it->first.rfind("expected/", 0) == 0 ? inputs.erase(it)
                                                                        : std::next(it);
  }
  return inputs;
}

// The command lines of a case (its cmdline file, one run a line), each
// split into its words.
inline std::vector<std::vector<std::string>> CaseCommandLines(
    const std::filesystem::path& caseDir) {
  std::vector<std::vector<std::string>> runs;
  std::istringstream lines(ReadHostFile(caseDir / "cmdline"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string>& words = runs.emplace_back();
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
  }
  return runs;
}

// An expectation that is no file of the run (the console output, the exit
// codes): taken out of the expected tree; empty when the case has none.
inline std::string TakeExpectation(std::map<std::string, std::string>* expected,
                                   const std::string& name) {
  std::string bytes;
  auto it = expected->find(name);
  if (it != expected->end()) {
    bytes = std::move(it->second);
    expected->erase(it);
  }
  return bytes;
}

// A case folder's name as a test name.
inline std::string CaseTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// A line with CR and other control bytes made visible.
inline std::string Visible(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Empty when equal; else the first differing line (lines end with LF).
inline std::string FirstDifferentLine(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  auto split = [](const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < s.size()) {
      std::size_t end = s.find('\n', start);
      end = end == std::string::npos ? s.size() : end + 1;
      lines.push_back(s.substr(start, end - start));
      start = end;
    }
    return lines;
  };
  std::vector<std::string> e = split(expected), a = split(actual);
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    std::string el = i < e.size() ? e[i] : "(end of file)";
    std::string al = i < a.size() ? a[i] : "(end of file)";
    if (el != al) {
      return "line " + std::to_string(i + 1) + "\n  expected: " + Visible(el) +
             "\n  actual:   " + Visible(al);
    }
  }
  return "differs";
}

// Empty when equal; else the sizes and the bytes around the first
// difference, in hexadecimal.
inline std::string FirstDifferentByte(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  auto around = [i](const std::string& s) {
    std::string out;
    std::size_t from = i < 4 ? 0 : i - 4;
    for (std::size_t k = from; k < std::min(s.size(), i + 8); ++k) {
      char buf[8];
      std::snprintf(buf, sizeof buf, k == i ? "[%02X]" : " %02X", static_cast<unsigned char>(s[k]));
      out += buf;
    }
    return out.empty() ? std::string("(end)") : out;
  };
  char at[32];
  std::snprintf(at, sizeof at, "%zXh", i);
  return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
         ", first difference at " + at + "\n  expected:" + around(expected) +
         "\n  actual:  " + around(actual);
}

// The bytes of a binary description; *error says what could not be read.
inline std::string BytesFromHex(const std::string& text, std::string* error) {
  std::string out;
  error->clear();
  std::size_t i = 0;
  auto hexDigit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == ';') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      std::size_t end = text.find('"', i + 1);
      if (end == std::string::npos) {
        *error = "unclosed quote";
        return out;
      }
      out += text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      std::size_t end = text.find_first_of(" \t\r\n;", i);
      std::string item = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? text.size() : end;
      unsigned long from = 0, to = 0;
      int used = 0;
      if (std::sscanf(item.c_str(), "ramp:%lu..%lu%n", &from, &to, &used) == 2 &&
          static_cast<std::size_t>(used) == item.size() && from <= to) {
        for (unsigned long k = from; k < to; ++k) out += static_cast<char>(k % 251);
        continue;
      }
      if (item.size() < 2 || hexDigit(item[0]) < 0 || hexDigit(item[1]) < 0) {
        *error = "bad item " + item;
        return out;
      }
      char b = static_cast<char>(hexDigit(item[0]) * 16 + hexDigit(item[1]));
      unsigned long count = 1;
      if (item.size() > 2) {
        if (item[2] != '*' || std::sscanf(item.c_str() + 3, "%lu%n", &count, &used) != 1 ||
            static_cast<std::size_t>(used) != item.size() - 3) {
          *error = "bad item " + item;
          return out;
        }
      }
      out.append(count, b);
    }
  }
  return out;
}

// What a run left against what it must leave: every expected file must be
// there and equal (diff tells how it is not), and every other file must be
// an input that is still unchanged. Each fault is a test failure.
template <typename Diff>
void ExpectLeftFiles(const std::map<std::string, std::string>& expected,
                     const std::map<std::string, std::string>& left,
                     const std::map<std::string, std::string>& inputs, Diff diff) {
  for (const auto& [name, bytes] : expected) {
    auto it = left.find(name);
    if (it == left.end()) {
      ADD_FAILURE() << name << " was expected but is not there";
      continue;
    }
    EXPECT_EQ(diff(bytes, it->second), "") << name;
  }
  for (const auto& [name, bytes] : left) {
    if (expected.count(name)) continue;
    auto in = inputs.find(name);
    EXPECT_TRUE(in != inputs.end() && in->second == bytes)
        << name << " is left but not expected (nor an unchanged input)";
  }
}

}  // namespace dos::testing
