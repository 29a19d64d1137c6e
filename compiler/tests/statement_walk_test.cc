// The whole instruction set: every row of the statement tables runs a
// handler of its own, and no statement line of a program passes through to
// the assembler file any more.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"
#include "dos/dos_console.h"
#include "dos/tests/temp_dir.h"

namespace kalora {
namespace {

std::vector<const Statement*> AllRows() {
  std::vector<const Statement*> rows;
  for (const Statement& s : kStatements) rows.push_back(&s);
  for (const Statement& s : kDualStatements) rows.push_back(&s);
  return rows;
}

TEST(InstructionSet, EveryRowHasAHandlerOfItsOwn) {
  // The only statements that are one another's: LOEQ is LAEQ, LONEQ is LANEQ.
  const std::map<std::string, std::string> shared = {{"LOEQ", "LAEQ"}, {"LONEQ", "LANEQ"}};
  std::map<Handler, std::string> owner;
  for (const Statement* s : AllRows()) {
    ASSERT_NE(s->handler, nullptr) << s->name << " passes its line through";
    auto [it, fresh] = owner.emplace(s->handler, s->name);
    if (fresh) continue;
    auto same = shared.find(s->name);
    EXPECT_TRUE(same != shared.end() && same->second == it->second)
        << s->name << " runs the handler of " << it->second;
  }
}

// Each name and alias on a line of its own, compiled for a target: the
// listing shows a handled line (marker blank or D) for every one of them,
// never the C of a line passed through. The PROC_ statements exist only
// with DUAL.
void ExpectNoLinePassedThrough(const std::vector<std::string>& params, bool dual) {
  std::vector<const Statement*> rows = AllRows();
  if (!dual) rows.resize(kStatements.size());
  std::vector<std::string> names;
  for (const Statement* s : rows) {
    if (std::string(s->name) == "STOP") continue;  // ends the loop: last
    names.push_back(s->name);
    if (s->alias != nullptr) names.push_back(s->alias);
  }
  names.push_back("STOP");
  std::string source;
  for (const std::string& n : names) source += "\t" + n + "\r\n";

  dos::testing::TempDir tmp;
  dos::testing::WriteHostFile(tmp.path() + "/ALL.PIS", source);
  std::string console;
  dos::ScopedConsoleSink sink(&console);
  KaloraRun(params);
  ResetCompileState();

  std::vector<std::string> listing =
      testing::SplitLines(dos::testing::ReadHostFile(tmp.path() + "/ALL.LS1"), "\r\n");
  std::size_t statement = 0;
  for (const std::string& line : listing) {
    if (line.rfind("###", 0) == 0) continue;  // an error line of the statement below
    ASSERT_LT(statement, names.size()) << line;
    ASSERT_GE(line.size(), 10u) << line;
    EXPECT_NE(line.substr(4, 6), std::string(kMarkC)) << names[statement] << " passed through";
    ++statement;
  }
  EXPECT_EQ(statement, names.size());
}

TEST(InstructionSet, NoStatementPassesThrough) {
  ExpectNoLinePassedThrough({"ALL.PIS"}, false);
  ExpectNoLinePassedThrough({"ALL.PIS", "EPROM", "X", "DUAL", "0"}, true);
}

// The driver's lookup, through the system's own names: every name and alias
// runs the row it stands in, a name given twice runs its first row, and a
// word that is no statement runs nothing. Each row of a copy of the tables
// gets a probe that records the row's index.
std::vector<std::size_t> gReached;
template <std::size_t I>
void Probe(Operands&, Emitter&) {
  gReached.push_back(I);
}
template <std::size_t... I>
constexpr std::array<Handler, sizeof...(I)> MakeProbes(std::index_sequence<I...>) {
  return {&Probe<I>...};
}
constexpr auto kProbes = MakeProbes(std::make_index_sequence<200>());

TEST(InstructionSet, EveryNameReachesItsOwnRow) {
  std::vector<Statement> rows, dualRows;
  std::string source;
  std::vector<std::size_t> expected, expectedDual;
  for (const Statement& s : kStatements) {
    std::size_t i = rows.size();
    rows.push_back({s.name, s.alias, Input::kNothing, kProbes[i]});
    for (const char* n : {s.name, s.alias}) {
      if (n == nullptr) continue;
      source += std::string("\t") + n + "\r\n";
      expected.push_back(i);
    }
  }
  rows.push_back({"LDR", nullptr, Input::kNothing, kProbes[rows.size()]});  // never reached
  source += "\tNO_STATEMENT\r\n";
  expectedDual = expected;
  for (const Statement& s : kDualStatements) {
    std::size_t i = rows.size() + dualRows.size();
    dualRows.push_back({s.name, s.alias, Input::kNothing, kProbes[i]});
    source += std::string("\t") + s.name + "\r\n";
    expectedDual.push_back(i);
  }
  ASSERT_LE(rows.size() + dualRows.size(), kProbes.size());

  for (bool dual : {false, true}) {
    dos::testing::TempDir tmp;
    dos::testing::WriteHostFile(tmp.path() + "/ALL.PIS", source);
    std::string console;
    dos::ScopedConsoleSink sink(&console);
    gReached.clear();
    std::vector<std::string> params = {"ALL.PIS"};
    if (dual) params = {"ALL.PIS", "EPROM", "X", "DUAL", "0"};
    KaloraRun(params, rows, dualRows);
    ResetCompileState();
    EXPECT_EQ(gReached, dual ? expectedDual : expected) << (dual ? "DUAL" : "CPU02");
  }
}

}  // namespace
}  // namespace kalora
