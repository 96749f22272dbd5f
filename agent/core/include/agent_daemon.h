// The agent as a detached single-instance daemon: the -g start with its status pipe, the
// daemon's start (process runner, FIPS setting, security toolkit, scanner location), the lock on
// .agentpid.dat, the request loop, and the -f, -e, -i and -r handlers.
#pragma once
#include <ctime>
#include <sys/types.h>

#include "agent_channel.h"

// Status codes on the start-up pipe.
enum {
  DAEMON_STARTED = 0,
  DAEMON_START_FAILED = 2,
  DAEMON_ALREADY_RUNNING = 12,
  DAEMON_CONF_FAILED = 22,
  DAEMON_NO_BEX = 28,
  DAEMON_PREREQ_FAILED = 58,
  DAEMON_LOOP_ENDED = 20,
};

extern time_t agent_startup_time;

// Handler of -g, in the front end: the last status the daemon sent; 2 when the pipe closed
// with no message (the daemon died); 20 in a forked child that could not become the daemon.
int startAsDaemon(char args[][kCliParmSize], int count);
int dispatchService(void);
int startDaemon(void);
// Handler of -f: the daemon in this process, without status messages.
int serviceMainNotDeamon(char args[][kCliParmSize], int count);
// 20 after a normal stop; 12 another daemon holds the lock; 2, 28 or 58 on failure.
int startServiceCMD(int daemonFlag);
// 0 toolkit required (level 1 or 2), 21 not required (0), 1 error.
int isValloxRequired(void);
// Runs dir/private_checkinstall: 0 it exited 0, else 1.
int checkValloxPrerequisites(const char *dir);
// 20 after a normal stop, 12 the lock is held by another daemon (running or starting), 2 on
// failure.
int serviceMain(int daemonFlag);
// Handler of -e in the daemon: the stop sequence; 5.
int stopAgentCMD(char args[][kCliParmSize], int count);
// Handlers of -i and -r: 0 done, 12 a daemon runs, 1 error.
int serviceInstall(char args[][kCliParmSize], int count);
int serviceRemove(char args[][kCliParmSize], int count);
// 0 no daemon, 1 a daemon holds the lock, 2 error.
int isDaemonRunning(void);
// The lock file: baseDataDir + "/.agentpid.dat".
void lockFilePath(char path[1024]);

int lock_reg(int fd, int cmd, int type, off_t start, int whence, off_t len);
// 0 the lock could be taken, else the holder's pid; -1 the test failed.
pid_t lock_test(int fd, int type, off_t start, int whence, off_t len);
// One status message: 0, or 1 on a write failure.
int put_msg(int fd, int code, const char *text, int length);
// 0 one message read (its text printed), 1 end of data or failure.
int get_msg(int fd, int *code);
// Sends the code on descriptor 0, then puts /dev/null on descriptor 0.
void notifyFatherProc(int code);
