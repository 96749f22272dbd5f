// Helpers of the toolkit's tests beside the shared ones: shell commands run in a directory and
// the test PKI.
#pragma once
#include <string>

namespace vlxtest {

// Runs a shell command in dir with its output discarded; the exit status (-1 when it died).
int run(const std::string &dir, const std::string &command);
// The command's standard output.
std::string output(const std::string &dir, const std::string &command);

// Test PKI made at build time (data/make_pki.sh), read only: root CA, intermediate CA, client
// leaf (CN 12345, OU "UVOR AGENT") and server leaf (DNS localhost, IP 127.0.0.1), both signed by
// the intermediate; an expired server leaf and an unrelated self-signed server; PKCS #12 files.
struct Pki {
  std::string dir;
  std::string path(const std::string &name) const { return dir + "/" + name; }
};
const Pki &testPki();

}  // namespace vlxtest
