// A fake SSL library bound into the loader's pointers: it records every call (function,
// handle kind, attribute, value) and fails the calls a test names, so that the TLS modules'
// sequences and failure paths can be checked without TLS.
#pragma once
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vallox_ssl.h"

namespace fakevlx {

struct Call {
  std::string fn;  // "env_open", "set_enum", "set_buffer", "set_number", "set_callback", "env_init",
                   // "get_enum", "get_buffer", "get_number", "cert_info", "env_close", "soc_open",
                   // "soc_init", "soc_read", "soc_write", "soc_close"
  void *handle;
  int attribute;
  int value;
  std::string text;
};

// A rule: the first call of fn (and attribute, unless -1) returns code; nth: which occurrence.
struct Failure {
  std::string fn;
  int attribute = -1;
  int code = 0;
  int nth = 1;
};

struct State {
  std::mutex mutex;
  std::vector<Call> calls;
  std::vector<Failure> failures;
  std::set<void *> openEnvs, closedEnvs, openConns;
  std::vector<std::pair<void *, void *>> connEnv;  // connection, the environment it was opened on
  std::vector<std::shared_ptr<void>> cells;  // every handle made, freed with the state
  int badOpens = 0;  // connections opened on a closed environment
  // What the queries give.
  int cipherV3 = VLX_CIPHER_V3_ON;
  std::string v3Specs = "0A0001090205";
  int certInfoRc = 0;
  int handshakeRc = 0;
  std::string peerIdAfter = "PEER-ID-A";
  std::string sessionId = "0011AA";
  int handshakeStatus = VLX_HANDSHAKE_NEW;
  int readRc = 0, readCount = 5;
};

State &state();
// Binds the fake into the loader's SSL pointers with a fresh state; unbind() empties them.
void bind();
void unbind();
// The calls recorded so far, and those of one function.
std::vector<Call> calls();
std::vector<Call> callsOf(const std::string &fn);

}  // namespace fakevlx
