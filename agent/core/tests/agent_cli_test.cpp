// The front end's argument check and result messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_cli.h"

// An accepted row gives the command's id, and a refused one gives -1, which is not compared
// because the loop moves on once parse has returned 1. The two -param rows mark the length limit:
// 511 characters pass and 512 do not.
TEST(AgentCli, ArgumentCountsPerOption) {
  struct Case { std::vector<std::string> args; int want; int id; };
  const Case kCases[] = {
      {{"-g"}, 0, 0},
      {{"-g", "x"}, 1, -1},
      {{"-x"}, 1, -1},
      {{""}, 0, 4},
      {{"-set", "trace_level"}, 1, -1},
      {{"-set", "trace_level", "MAX"}, 0, 22},
      {{"-selfupdate"}, 0, 27},
      {{"-selfupdate", "force"}, 0, 27},
      {{"-selfupdate", "a", "b"}, 1, -1},
      {{"-read_parameters", "f"}, 1, -1},
      {{"-read_parameters", "f", "d", "3", "4", "5", "6", "7", "8"}, 0, 18},
      {{"-read_parameters", "f", "d", "3", "4", "5", "6", "7", "8", "9"}, 1, -1},
      {{"-param", std::string(511, 'p')}, 0, 17},
      {{"-param", std::string(512, 'p')}, 1, -1},
  };
  for (const Case &c : kCases) {
    // The vector is laid out like main's argv, with the program name first and a null pointer
    // last, so argc is its size minus 1: {"-g", "x"} gives 3. The pointers borrow the strings of
    // kCases.
    std::vector<char *> argv{const_cast<char *>("zelagent")};
    for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    AgentCommandRequest req{};
    EXPECT_EQ(parse(static_cast<int>(argv.size()) - 1, argv.data(), &req), c.want) << c.args[0] << " " << c.args.size();
    if (c.want != 0) continue;
    EXPECT_EQ(req.command.id, c.id) << c.args[0];
    EXPECT_EQ(req.parm_num, static_cast<int>(c.args.size()) - 1) << c.args[0];
    // Without arguments the first slot must still be the empty string it was zeroed to.
    const std::string first = c.args.size() > 1 ? c.args[1] : "";
    EXPECT_EQ(std::string(req.parms[0]), first) << c.args[0];
  }
}

TEST(AgentCli, ResultMessages) {
  struct Case { int rc; const char *option; int message; };
  // The option matters as well as the code: 6 is message 7 after -e but 16 after -s.
  const Case kCases[] = {{0, "-g", 1},  {0, "-reload", 14}, {5, "-e", 3},   {6, "-e", 7},   {6, "-s", 16},
                         {12, "-g", 6}, {20, "-f", 0},      {25, "-g", 15}, {67, "-p", 15}, {-3, "-p", 15},
                         {58, "-g", 31}, {63, "-hw", 17},   {28, "-g", 32}};
  for (const Case &c : kCases) EXPECT_EQ(cliResultMessage(c.rc, c.option), c.message) << c.rc << " " << c.option;
  // The table is in id order and the ids are the row indexes.
  for (int i = 0; i < kAgentCommandCount; ++i) EXPECT_EQ(agentCommands[i].id, i);
}
