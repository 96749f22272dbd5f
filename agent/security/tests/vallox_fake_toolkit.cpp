// The fake SSL library: handles are heap cells tagged with their kind.
#include "vallox_fake_toolkit.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "vallox_loader.h"

namespace fakevlx {

namespace {

// Stands in for the SSL library by filling the loader's function pointers with local functions
// that share one State. The functions that take a handle lock the state's mutex and log themselves
// through record(), which also looks for a matching failure rule. A test calls bind() first, sets
// rules and answers on state(), runs the code under test and then reads calls() or callsOf().
// Handles point into cells owned by the state, so one from before a new bind() must not be used
// after it.
struct Handle {
  bool env;
  std::string text;  // a connection's last text read back
};

void *make(State &s, bool env) {
  auto cell = std::make_shared<Handle>(Handle{env, ""});
  // The list keeps the cell alive after its handle is closed, so no later handle of the same state
  // can get the same address and be mistaken for it in the sets.
  s.cells.push_back(cell);
  return cell.get();
}

std::unique_ptr<State> g_state = std::make_unique<State>();

// Records the call and gives the failure code a rule names, else 0. Caller holds the mutex.
int record(State &s, const char *fn, void *h, int attribute, int value, const std::string &text) {
  // Logged before the rules are looked at, so a call that is made to fail shows in the list too.
  s.calls.push_back({fn, h, attribute, value, text});
  for (Failure &f : s.failures) {
    // The count goes down on each match and the rule fires on reaching 0: with nth = 2 the first
    // match passes (2 to 1) and the second fails (1 to 0). After that the rule is spent.
    if (f.fn == fn && (f.attribute < 0 || f.attribute == attribute) && f.nth > 0 && --f.nth == 0) return f.code;
  }
  return 0;
}

int envOpen(vlx_handle *h) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  int rc = record(s, "env_open", nullptr, -1, 0, "");
  // A failed open makes no cell and leaves the caller's handle as it was.
  if (rc != 0) return rc;
  *h = make(s, true);
  s.openEnvs.insert(*h);
  return 0;
}

int envClose(vlx_handle *h) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  // An error from a rule is only returned: the environment still moves to the closed set and the
  // handle is still emptied.
  int rc = record(s, "env_close", *h, -1, 0, "");
  s.openEnvs.erase(*h);
  s.closedEnvs.insert(*h);  // never freed: connections of a delayed close may still name it
  *h = nullptr;
  return rc;
}

int envInit(vlx_handle h) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  return record(s, "env_init", h, -1, 0, "");
}

int setEnum(vlx_handle h, int a, int v) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  return record(s, "set_enum", h, a, v, "");
}

int getEnum(vlx_handle h, int a, int *v) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  int rc = record(s, "get_enum", h, a, 0, "");
  // An attribute not named here leaves the caller's value untouched.
  if (a == VLX_CIPHER_V3) *v = s.cipherV3;
  else if (a == VLX_CIPHER_V2) *v = VLX_CIPHER_V2_OFF;
  else if (a == VLX_PROTOCOL_TLSV1) *v = VLX_PROTOCOL_TLSV1_ON;
  else if (a == VLX_HANDSHAKE_STATUS) *v = s.handshakeStatus;
  return rc;
}

int setBuffer(vlx_handle h, int a, const char *b, int length) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  // A length of 0 means a terminated string; otherwise exactly that many bytes are taken. The log
  // keeps the length as it was given.
  std::string text = length == 0 ? std::string(b) : std::string(b, static_cast<size_t>(length));
  return record(s, "set_buffer", h, a, length, text);
}

int getBuffer(vlx_handle h, int a, char **b, int *length) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  int rc = record(s, "get_buffer", h, a, 0, "");
  // The text is kept in the handle's own cell, so the pointer given out lasts until the next
  // get_buffer on that handle. An empty text is given as null with length 0.
  auto *handle = static_cast<Handle *>(h);
  if (a == VLX_V3_CIPHER_SPECS) handle->text = s.v3Specs;
  else if (a == VLX_PEER_ID) handle->text = s.peerIdAfter;
  else if (a == VLX_SESSION_ID) handle->text = s.sessionId;
  else if (a == VLX_TLS_CIPHER_SPECS) handle->text = "C02F";
  else handle->text.clear();
  *b = handle->text.empty() ? nullptr : handle->text.data();
  *length = static_cast<int>(handle->text.size());
  return rc;
}

int setNumber(vlx_handle h, int a, int v) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  return record(s, "set_number", h, a, v, "");
}

int getNumber(vlx_handle h, int a, int *v) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  *v = 300;
  return record(s, "get_number", h, a, 0, "");
}

int setCallback(vlx_handle h, int a, const void *cb) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  const auto *record_ = static_cast<const VlxIoCallbacks *>(cb);
  // The log holds 1 only for a table with both callbacks set and both reserved fields null, so a
  // test can check the table by its value.
  bool ok = record_ != nullptr && record_->receive != nullptr && record_->send != nullptr && record_->reserved1 == nullptr &&
            record_->reserved2 == nullptr;
  return record(s, "set_callback", h, a, ok ? 1 : 0, "");
}

int certInfo(vlx_handle h, int a, VlxCertInfoElement **list) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  static char cn[] = "12345";
  static VlxCertInfoElement element = {VLX_CERT_COMMON_NAME, cn, 5, nullptr};
  int rc = record(s, "cert_info", h, a, 0, "");
  // A rule's code goes before certInfoRc, and the list is set only when both are 0. The element is
  // static, so it outlives the call.
  if (rc == 0) rc = s.certInfoRc;
  if (rc == 0) *list = &element;
  return rc;
}

int socOpen(vlx_handle env, vlx_handle *c) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  int rc = record(s, "soc_open", env, -1, 0, "");
  if (rc != 0) return rc;
  // Counted and not refused, so the sequence runs on and the test reads the count afterwards.
  if (s.openEnvs.count(env) == 0) ++s.badOpens;
  *c = make(s, false);
  s.openConns.insert(*c);
  s.connEnv.emplace_back(*c, env);
  return 0;
}

int socInit(vlx_handle c) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  int rc = record(s, "soc_init", c, -1, 0, "");
  return rc != 0 ? rc : s.handshakeRc;
}

int socClose(vlx_handle *c) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  int rc = record(s, "soc_close", *c, -1, 0, "");
  s.openConns.erase(*c);
  *c = nullptr;
  return rc;
}

int socRead(vlx_handle c, char *b, int length, int *n) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  // The outcome is taken from readRc and readCount in the state, not from record().
  record(s, "soc_read", c, -1, length, "");
  *n = s.readCount;
  if (s.readCount > 0) std::memset(b, 'x', static_cast<size_t>(std::min(length, s.readCount)));
  return s.readRc;
}

int socWrite(vlx_handle c, const char *b, int length, int *n) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  int rc = record(s, "soc_write", c, -1, length, std::string(b, static_cast<size_t>(length)));
  *n = rc == 0 ? length : 0;
  return rc;
}

const char *strError(int code) { return code == 0 ? "ok" : "fake failure"; }

}  // namespace

State &state() { return *g_state; }

void bind() {
  // Starts over, so that no call, rule or answer of an earlier test carries on.
  g_state = std::make_unique<State>();
  vlx_env_open = envOpen;
  vlx_env_init = envInit;
  vlx_env_close = envClose;
  vlx_sec_soc_open = socOpen;
  vlx_sec_soc_init = socInit;
  vlx_sec_soc_close = socClose;
  vlx_sec_soc_read = socRead;
  vlx_sec_soc_write = socWrite;
  vlx_attr_set_buffer = setBuffer;
  vlx_attr_get_buffer = getBuffer;
  vlx_attr_set_numeric_value = setNumber;
  vlx_attr_get_numeric_value = getNumber;
  vlx_attr_set_enum = setEnum;
  vlx_attr_get_enum = getEnum;
  vlx_attr_get_cert_info = certInfo;
  vlx_attr_set_callback = setCallback;
  vlx_str_error = strError;
}

void unbind() {
// Expands each entry of the symbol list to one assignment, so a symbol added to the list is
// emptied here without further change, while bind() needs a line of its own.
#define VLX_SYMBOL(symbol, pointer, message) pointer = nullptr;
#include "vallox_ssl_symbols.def"
#undef VLX_SYMBOL
}

std::vector<Call> calls() {
  std::lock_guard lock(state().mutex);
  return state().calls;
}

std::vector<Call> callsOf(const std::string &fn) {
  std::vector<Call> out;
  // calls() takes the mutex and returns a copy. The lock must not be held here already, as
  // std::mutex is not recursive.
  for (const Call &c : calls()) {
    if (c.fn == fn) out.push_back(c);
  }
  return out;
}

}  // namespace fakevlx
