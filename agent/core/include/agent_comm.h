// Communication manager: the daemon core's one gate to the server. Starts the communication
// control from the configuration, owns services_lock (service calls read, settings changes and
// close write), runs each service and converts its result for the command handlers (re-plugging
// an unknown agent, running the rescan the server asked for), and fetches files for the daemon:
// from the server with their signature, or from the local staging directory.
#pragma once
#include <cstdint>
#include <cstdio>

#include "agent_channel.h"
#include "ktp_comm.h"
#include "qel_rwl.h"

extern Rwl services_lock;

// Service 1's input: whether a ping is needed at all.
struct PingInput {
  int32_t pingNeeded;
};
// Service 20's input: the value sent, then the files uploaded.
struct HwScanUploadInput {
  qel_int64 value;
  List *files;  // of UploadFile
};
// Service 22's input: the files first.
struct RemoteInventoryUploadInput {
  List *files;  // of RemoteInventoryUploadFile
};

// Replaceable calls into the rest of the daemon (tests replace them): the re-plug after an
// unknown-agent answer, the two rescans, and the signature check of a downloaded file (0 valid)
// with the length of a ".sign2" signature (the built-in key's size in bytes, -1 without a key).
typedef void (*PluginUnknownAgentFn)(void);
typedef int (*SyncScanFn)(char args[][kCliParmSize], int count);
typedef int (*VerifySignatureFn)(FILE *file, const unsigned char *signature);
typedef int (*SignatureLengthFn)(void);
extern PluginUnknownAgentFn commPluginUnknownAgent;
extern SyncScanFn commSyncHwScan;
extern SyncScanFn commSyncSwScan;
extern VerifySignatureFn commVerifySignature;
extern SignatureLengthFn commSignatureLength;

// 0, or 2; *pollingNeeded is set when certificate polling must be scheduled.
int initCommunication(int *pollingNeeded);
// One service (null server: the default address); the ServiceResult the handlers see.
int ctrlCommService(ServerRecord *server, int serviceId, void *input, void *output, int16_t timeout);
int changeCommSettings(CommSettings *settings);
// Wakes every socket wait; 0, or -1.
int stopCommunication(void);
int closeCommunication(void);
// source 1: from the server with its signature; 2: from the staging directory. 0, or 2.
int qelGetSignedFile(ServerRecord *server, char *path, int size, int source);
int qelGetSignedFileFromServer(ServerRecord *server, char *path, int size);
// 0, 1 connection problem, 2 failure.
int qelGetFile(ServerRecord *server, char *path, int size, int appendName);
int qelMoveFile(ServerRecord *server, char *path);
