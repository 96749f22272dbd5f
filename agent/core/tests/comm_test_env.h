// Test environment of the handlers that talk to a server: the network library's scripted
// python3 server on loopback (one reply per service request, GETs answered from a file table,
// every request recorded), and a zelagent.ini for it from which the communication starts.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "agent_comm.h"
#include "qel_config.h"
#include "qel_confchange.h"
#include "zel_loopback_peer.h"
#include "zel_tempdir.h"

namespace commtest {

inline std::string json(const std::string &bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    char buf[8];
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

inline std::string hex(const std::string &bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) std::snprintf(buf, sizeof buf, "%02x", c), out += buf;
  return out;
}

// The scripted server: replies in order to the service requests; files (path to bytes) answer
// GETs of those paths, any other GET gets 404 when a file table is given.
struct Server {
  zeltest::TempDir dir{"commserver"};
  zeltest::LoopbackPeer peer;
  explicit Server(const std::vector<std::string> &replies, const std::map<std::string, std::string> &files = {}) {
    std::string s = "{\"replies\": [";
    for (size_t i = 0; i < replies.size(); ++i)
      s += std::string(i > 0 ? ", " : "") + "{\"steps\": [[\"send\", " + json(replies[i]) + "]]}";
    s += "], \"files\": {";
    bool first = true;
    for (const auto &[path, bytes] : files) {
      s += std::string(first ? "" : ", ") + json(path) + ": \"" + hex(bytes) + "\"";
      first = false;
    }
    dir.write("scenario.json", s + "}}");
    dir.mkdir("rec");
    peer.start({"python3", KTP_SERVER_SCRIPT, "--host", "{host}", "--port", "{port}", "--scenario",
                dir.file("scenario.json"), "--record-dir", dir.file("rec")});
  }
  int requests() const {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.file("rec")))
      if (e.path().extension() == ".req") ++n;
    return n;
  }
  std::string request(int n) const { return zeltest::readFile(dir.file("rec/" + std::to_string(n) + ".req")); }
};

// A service answer that is only the control line with that code.
inline std::string control(int code, const std::string &value = "0") {
  return "HTTP/1.0 200 OK\r\n\r\n<response:0," + std::to_string(code) + "," + value + ":m>";
}

// Writes <dir>/zelagent.ini for a server on 127.0.0.1 and loads it; true when loaded.
// proxyPort set: through the HTTP proxy on 127.0.0.1 at that port.
inline bool loadAgentIni(const zeltest::TempDir &dir, int port, int secure, int clientAuth, const char *level = "0",
                         const char *id = "7", int proxyPort = 0) {
  std::string ini = std::string("agent_version=7.5.0.111\nagentid=") + id +
                    "\nscan_group=g\norganization=ACME\nserver=127.0.0.1\nport=" + std::to_string(port) +
                    "\npath=/servlet/ktp\nsecurity_level=" + level + "\nsecure_port=" + std::to_string(secure) +
                    "\nclient_auth_secure_port=" + std::to_string(clientAuth) +
                    "\nfips_enabled=n\n" +
                    (proxyPort > 0 ? "use_proxy=y\nproxy=127.0.0.1\nproxy_port=" + std::to_string(proxyPort)
                                   : std::string("use_proxy=n\nproxy=none\nproxy_port=4")) +
                    "\ntrace_level=MIN\ntrace_size=65536\n"
                    "trace_files=2\nmsglog_size=65536\nmsglog_files=2\nagent_base_dir=" + dir.path() +
                    "\nagent_base_data_dir=" + dir.path() + "\norvane_common_dir=" + dir.path() +
                    "\nagent_temp_dir=" + dir.mkdir("tmp") + "\n";
  dir.write("zelagent.ini", ini);
  return qel_conf_init(dir.path().c_str()) == 1 && loadConfFile(dir.file("zelagent.ini").c_str(), 0, 3) == 1;
}

// Signatures made and checked with openssl (SHA-1, RSA): the signature check the manager calls
// in tests. key and pub are PEM files, work a directory for the scratch files.
struct OpensslSignature {
  static constexpr int kKeyBytes = 64;  // the 512-bit test keys' signature length
  static inline std::string key, pub, work;
  static int verify(FILE *file, const unsigned char *signature) {
    std::string data, sig(reinterpret_cast<const char *>(signature), kKeyBytes);
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) data.append(block, n);
    zeltest::writeFile(work + "/check.data", data);
    zeltest::writeFile(work + "/check.sig", sig);
    std::string cmd = "openssl dgst -sha1 -verify " + pub + " -signature " + work + "/check.sig " + work +
                      "/check.data >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? 0 : -1;
  }
  static std::string sign(const std::string &content) {
    zeltest::writeFile(work + "/in.data", content);
    std::string cmd = "openssl dgst -sha1 -sign " + key + " -out " + work + "/in.sig " + work + "/in.data";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return zeltest::readFile(work + "/in.sig");
  }
};

}  // namespace commtest
