// Command lines as a user may type them: the input cut at NUL bytes into an argument vector (the
// first piece is the option), parsed, and the request block that would go to the daemon built
// from the result. A parsed request must name a row of the option table, hold exactly the given
// arguments, each terminated, and give a block the daemon accepts as well formed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "agent_channel.h"
#include "agent_cli.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> pieces{"zelagent"};
  std::string current;
  for (size_t i = 0; i < size && pieces.size() < 16; ++i) {
    if (data[i] == '\0') {
      pieces.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (pieces.size() < 16) pieces.push_back(current);
  std::vector<char *> argv;
  for (std::string &p : pieces) argv.push_back(p.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(pieces.size());

  AgentCommandRequest req{};
  if (parse(argc, argv.data(), &req) != 0) return 0;
  if (req.command.id < 0 || req.command.id >= kAgentCommandCount) zel_fuzz::fail("parsed id out of range");
  if (std::strcmp(req.command.name, argv[1]) != 0) zel_fuzz::fail("parsed a different option");
  if (req.parm_num != argc - 2 || req.parm_num > 8) zel_fuzz::fail("argument count differs");
  CliServiceRequest block;
  buildServiceRequest(&req, &block);
  if (block.serviceId != req.command.id || block.parm_num != req.parm_num) zel_fuzz::fail("block header differs");
  for (int i = 0; i < kCliParmSlots; ++i) {
    const char *slot = block.parms[i];
    if (i < block.parm_num) {
      if (std::memchr(slot, '\0', kCliParmSize) == nullptr) zel_fuzz::fail("unterminated slot");
      if (pieces[static_cast<size_t>(i) + 2] != slot) zel_fuzz::fail("argument cut or changed");
    } else {
      for (int j = 0; j < kCliParmSize; ++j)
        if (slot[j] != 0) zel_fuzz::fail("bytes after the arguments");
    }
  }
  return 0;
}
