// The local command channel between the command-line front end and the daemon: a Unix-domain
// stream socket "clisock" in the data directory, one connection per command carrying one
// fixed-size request block and one int answer. The daemon serves it on its main thread; a stop
// pipe wakes every server-side wait. Every operation returns a channel code.
#pragma once
#include <cstdint>

// Channel codes.
enum {
  CLI_DONE = 3,
  CLI_ERROR = 4,
  CLI_STOP = 5,
  CLI_NOT_RUNNING = 6,
  CLI_CONNECT_TIMEOUT = 7,
  CLI_READ_TIMEOUT = 9,
  CLI_PEER_CLOSED = 67,
};

enum { kCliParmSlots = 10, kCliParmSize = 512 };
// A request block arrives whole within this many seconds of the daemon's first wait for it.
enum { kCliBlockSeconds = 5 };

// Exactly 5128 bytes on the socket, native byte order; slots at and above parm_num are zero.
struct CliServiceRequest {
  int32_t serviceId;
  int32_t parm_num;
  char parms[kCliParmSlots][kCliParmSize];
};
static_assert(sizeof(CliServiceRequest) == 5128, "the request block is 5128 bytes");

struct AgentCommandRequest;

// The socket path: baseDataDir + "/clisock", cut at 107 characters (both ends alike).
void cliSocketPath(char path[108]);

// Server side (daemon main thread). initServer: stop pipe and listening socket (mode 0600,
// backlog 5); a leftover at the path is removed only when it is a socket. 3 or 4.
int initServer(void);
// 3 a connection from uid 0 or the daemon's own uid is in clientFD (others are closed unserved
// and the wait goes on); 5 the stop pipe is readable (a pending connection goes first); 4 error.
int waitClientRequest(void);
// One whole block from clientFD within 5 s, however it is cut into pieces: 3; 9 nothing came;
// 67 the peer closed; 4 the block was still incomplete at the limit, a stop, or an error.
// clientFD is closed on anything but 3.
int readService(CliServiceRequest *block);
// Writes the answer and closes clientFD: 3 or 4.
int answService(int answer);
// Writes the int 1 into the stop pipe (never drained): 3, or 4.
int stopServer(void);
// Closes a connection left unanswered, the listening socket and both pipe ends: 3.
int closeServer(void);

// Client side (front end).
int initClient(void);
// Connects a new socket to the path: 3; 6 refused, or no socket file and no daemon; 7 timed
// out; 4 anything else (a daemon holding the lock without a socket file included).
int initClientOnChannel(int *fd);
// The block askService sends for the request: id, count, the first count slots, zeros after.
void buildServiceRequest(const AgentCommandRequest *req, CliServiceRequest *block);
// Sends the block built from the request (id, count, first count slots): 3 or 4.
int askService(AgentCommandRequest *req);
// Waits without limit for the answer: 3, 67 or 4.
int getServiceAnsw(int *answer);
int closeClient(void);

// One poll-based read of a block (block non-null) or of one int (stored in *value). stopFd -1:
// none; seconds negative: no limit, else the limit for the whole block. 3; 9 nothing arrived in
// time; 5 the stop descriptor is readable (checked first); 67 peer closed; 4 error, a block
// still incomplete at the limit, or a stop during one.
int readWithTimeOut(int fd, CliServiceRequest *block, int stopFd, int seconds, int *value);
// The raw transfers. readBuff gives the whole block 5 s from its call: 3, 67, 4.
// readInt: 3, 67, 4. writeBuff and writeInt write everything (MSG_NOSIGNAL): 3 or 4.
int readBuff(int fd, CliServiceRequest *block);
int readInt(int fd, int *value);
int writeBuff(int fd, CliServiceRequest *block);
int writeInt(int fd, int value);
