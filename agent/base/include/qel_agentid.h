// The agent's identity: the 4-byte node identifier taken from the host's address, the 64-bit
// agent identifier made of the creation time, the node identifier and the host name, and the
// expansion of the "%AGENT_ID" template of the configuration file.
#pragma once
#include "qel_int64.h"

// Seed of the random node identifier: the time of day (seconds, then microseconds, each 32 bits,
// most significant byte first) and the host name, zero-filled after its terminator.
struct RandomData {
  unsigned char seconds[4];
  unsigned char microseconds[4];
  char hostName[260];
};
static_assert(sizeof(RandomData) == 268, "the seed record is 268 bytes");

// Security level for which no agent identifier is generated.
constexpr int kQelIdNoneMode = 2;

// A new agent identifier: positive with bit 62 set; 0 for mode 2.
qel_int64 createID(int mode);
// Expands the template into buf (size bytes, always terminated): "%AGENT_ID" becomes a new
// identifier, "%%" one "%", a "<" is dropped. 1 expanded; 0 for a bad template, no room, or
// size 0.
int decodeAgentID(const char *tmpl, char *buf, int size, int mode);
// Fills nodeId with the host's first address folded to 4 bytes, loopback addresses (which
// clones of one image share) counting as none; random bytes when the host name or such an
// address cannot be found.
void getNodeID(unsigned char nodeId[4]);
// Fills out with 4 bytes of the kernel's random source; when it has none to give (yet), with
// the 268 bytes of a fresh seed record folded by exclusive or, mixed with the nanoseconds and
// the process id.
void createRandomID(unsigned char out[4]);
// Fills the seed record; the result of the host-name query (0, or -1 with the name empty).
int fillRandomData(RandomData *data);
