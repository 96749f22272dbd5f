// Response file and defaults: the typed reading of every key with its checks, the renaming of
// older key names, the certificate choices, the refusal of values too long for their fields,
// and which response file is read.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "setup_params.h"
#include "setup_test_env.h"

using namespace setuptest;

namespace {

struct SetupParams : ::testing::Test {
  TempDir dir;
  std::string response;
  EnvGuard env{"QPF_RESPONSE_FILE_PATH"};
  // The variable is cleared so that a value from the environment the tests run in cannot choose
  // the response file.
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    resetTool();
    env.unset("QPF_RESPONSE_FILE_PATH");
    response = dir / "resp.txt";
  }
  // Overwrites the one response file and passes its path as the argument. setParametersNew also
  // sets the defaults, which is why a test can zero everything with resetTool and still find 9988
  // after a refused port.
  int readResponse(const std::string &text) {
    writeFile(response, text);
    return setParametersNew("/opt/agent", "/var/agent/", response.c_str());
  }
};

// Both helpers return std::string, so the checks compare text by content and one table can hold
// text and number cases.
std::string text(const char *field) { return field; }
std::string number(int32_t value) { return std::to_string(value); }

TEST_F(SetupParams, DefaultsFollowThePaths) {
  setDefaultInstParams("/opt/agent", "/var/agent/");
  const InstParams &p = inst_params;
  EXPECT_STREQ(destdir, "/opt/agent/");
  EXPECT_STREQ(p.installPath, "/opt/agent/");
  EXPECT_STREQ(p.dataPath, "/var/agent/");
  // The staging directory and the source files derive from the install path, the key directories
  // from the data path: /var/agent/ gives /var/agent/keydb/ and then /var/agent/keydb/private/.
  EXPECT_STREQ(p.stagingDir, "/opt/agent/utilities/default/");
  EXPECT_STREQ(inst_srcfiles[kSlotAgentIni], "/opt/agent/utilities/default/zelagent.ini");
  EXPECT_STREQ(inst_srcfiles[kSlotLogProps], "/opt/agent/utilities/default/zellog.properties");
  EXPECT_STREQ(inst_srcfiles[kSlotServerCert], "");
  EXPECT_STREQ(inst_srcfiles[kSlotPrivateCert], "");
  EXPECT_STREQ(certdir, "/var/agent/keydb/");
  EXPECT_STREQ(privatedir, "/var/agent/keydb/private/");
  EXPECT_STREQ(p.organization, "DEFAULT_CUSTOMER");
  EXPECT_STREQ(p.server, "localhost");
  EXPECT_STREQ(p.scanGroup, "DEFAULT");
  EXPECT_STREQ(p.servletPath, "/msghandler/service");
  EXPECT_STREQ(p.useProxy, "n");
  EXPECT_STREQ(p.proxyName, "none");
  EXPECT_STREQ(p.fipsEnabled, "n");
  EXPECT_STREQ(p.dsd, "n");
  EXPECT_STREQ(p.agentTempDir, "/tmp/uvor/");
  EXPECT_STREQ(p.bexDestinationDir, "");
  EXPECT_STREQ(p.bexPrivateInstance, "");
  EXPECT_EQ(p.port, 9988);
  EXPECT_EQ(p.securePort, 9999);
  EXPECT_EQ(p.clientAuthSecurePort, 9977);
  EXPECT_EQ(p.proxyPort, 3128);
  EXPECT_EQ(p.securityLevel, 0);
  EXPECT_EQ(p.bexSingleUserMode, 0);
  EXPECT_STREQ(getAgentFilesPath(), "/opt/agent/");
}

TEST_F(SetupParams, EachKeyIsCheckedAndTyped) {
  // Too long for both fields it is tried on; such a value is dropped whole and the default stays,
  // with no truncated copy.
  const std::string longText(600, 'a');
  struct Case {
    std::string lines;
    std::function<std::string()> got;
    const char *want;
  };
  const InstParams &p = inst_params;
  // Percent escapes need upper-case digits: my%2Dhost gives my-host, while my%2dhost is refused
  // and leaves localhost. A plus becomes a space and %21 an exclamation mark, but %0A, a line
  // feed, is refused. Switches differ as well: TRUE sets useProxy to y, yet leaves
  // BEXSingleUserMode at 0, which does accept yes.
  const Case kCases[] = {
      {"Port=1234\nport=80\n", [&] { return number(p.port); }, "1234"},  // both renamed, the first wins
      {"port=99999\n", [&] { return number(p.port); }, "9988"},
      {"port=80a\n", [&] { return number(p.port); }, "9988"},
      {"port=\n", [&] { return number(p.port); }, "9988"},  // no digit is no number
      {"SecureAuth=443\n", [&] { return number(p.securePort); }, "443"},
      {"secureall=8443\n", [&] { return number(p.clientAuthSecurePort); }, "8443"},
      {"proxyPort=8080\n", [&] { return number(p.proxyPort); }, "8080"},
      {"security_level=3\n", [&] { return number(p.securityLevel); }, "0"},
      {"SecurityLevel=2\n", [&] { return number(p.securityLevel); }, "2"},
      {"useProxy=TRUE\n", [&] { return text(p.useProxy); }, "y"},
      {"useProxy=maybe\n", [&] { return text(p.useProxy); }, "n"},
      {"FipsEnabled=Yes\n", [&] { return text(p.fipsEnabled); }, "y"},
      {"dsd=Y\n", [&] { return text(p.dsd); }, "y"},
      {"InstallOnDD=no\n", [&] { return text(p.dsd); }, "n"},
      {"BEXSingleUserMode=TRUE\n", [&] { return number(p.bexSingleUserMode); }, "0"},
      {"BEXSingleUserMode=yes\n", [&] { return number(p.bexSingleUserMode); }, "1"},
      {"BEX_PrivateInstance=y\n", [&] { return text(p.bexPrivateInstance); }, "y"},
      {"BEXInstallPath=/opt/bex\n", [&] { return text(p.bexDestinationDir); }, "/opt/bex"},
      {"BEX_DestinationDirectory=/opt/b x\n", [&] { return text(p.bexDestinationDir); }, ""},
      {"temp_dir=/opt/stage\n", [&] { return text(p.stagingDir); }, "/opt/stage/"},
      {"temp_dir=/opt/stage\n", [&] { return text(inst_srcfiles[kSlotAgentIni]); }, "/opt/stage/zelagent.ini"},
      {"agt_tmp_path=/var/t\n", [&] { return text(p.agentTempDir); }, "/var/t"},
      {"AgentTempPath=/var/a\tb\n", [&] { return text(p.agentTempDir); }, "/tmp/uvor/"},
      {"scanGroup=a;b\n", [&] { return text(p.scanGroup); }, "DEFAULT"},
      {"SCANGROUP=Lab 7\n", [&] { return text(p.scanGroup); }, "Lab 7"},
      {"server=my%2Dhost\n", [&] { return text(p.server); }, "my-host"},
      {"server=my%2dhost\n", [&] { return text(p.server); }, "localhost"},
      {"MessageHandlerAddress=srv.example\n", [&] { return text(p.server); }, "srv.example"},
      {"organization=ACME+Corp%21\n", [&] { return text(p.organization); }, "ACME Corp!"},
      {"organization=bad%0Aline\n", [&] { return text(p.organization); }, "DEFAULT_CUSTOMER"},
      {"ProxyAddress=proxy.example\n", [&] { return text(p.proxyName); }, "proxy.example"},
      {"uri=/svc\n", [&] { return text(p.servletPath); }, "/svc"},
      {"uri=/" + longText + "\n", [&] { return text(p.servletPath); }, "/msghandler/service"},
      {"zellog_properties_path=/opt/log.properties\n", [&] { return text(inst_srcfiles[kSlotLogProps]); },
       "/opt/log.properties"},
      {"zellog_properties_path=/" + longText + "\n", [&] { return text(inst_srcfiles[kSlotLogProps]); },
       "/opt/agent/utilities/default/zellog.properties"},
  };
  for (const Case &c : kCases) {
    resetTool();
    // A refused value is no failure of the whole file: the result is 0 in those cases too, and the
    // field keeps its default.
    ASSERT_EQ(readResponse(c.lines), 0) << c.lines;
    EXPECT_EQ(c.got(), c.want) << c.lines;
  }
}

TEST_F(SetupParams, CertificatesFollowTheirSwitches) {
  const std::string cert = dir / "cacert.arm";
  // The file has to exist, since a certificate_path to a missing file leaves the server slot
  // empty.
  writeFile(cert, "certificate");
  struct Case {
    std::string lines;
    // These point into cert and staged for some cases, so both strings must outlive the table and
    // stay unchanged.
    const char *serverSlot, *privateSlot;
  };
  const std::string staged = "/opt/agent/utilities/default/cert.arm";
  // installCertificate has to be on before the other keys count. Then
  // ServerCustomSSLCertificate=no selects cert.arm from the staging directory; otherwise
  // certificate_path is used if its file exists. The private path is taken as given, although the
  // test does not create /opt/a.kdb, and none leaves that slot empty.
  const Case kCases[] = {
      {"certificate_path=" + cert + "\n", "", ""},  // no installCertificate: nothing installed
      {"installCertificate=no\ncertificate_path=" + cert + "\n", "", ""},
      {"installCertificate=yes\n", "", ""},
      {"installCertificate=yes\nServerCustomSSLCertificate=no\n", staged.c_str(), ""},
      {"installCertificate=yes\ncertificate_path=" + cert + "\n", cert.c_str(), ""},
      {"installCertificate=yes\ncertificate_path=" + dir / "missing.arm" + "\n", "", ""},
      {"InstallServerCertificate=true\nServerCertFilePath=" + cert + "\nAgentCertFilePath=/opt/a.kdb\n", cert.c_str(),
       "/opt/a.kdb"},
      {"installCertificate=y\nServerCustomSSLCertificate=N\nprivate_certificate_path=none\n", staged.c_str(), ""},
  };
  for (const Case &c : kCases) {
    resetTool();
    ASSERT_EQ(readResponse(c.lines), 0) << c.lines;
    EXPECT_STREQ(inst_srcfiles[kSlotServerCert], c.serverSlot) << c.lines;
    EXPECT_STREQ(inst_srcfiles[kSlotPrivateCert], c.privateSlot) << c.lines;
  }
}

TEST_F(SetupParams, TheResponseFileIsChosenAndMustHoldEntries) {
  // Sets the port to 1, so the later check for 9988 shows that setParametersNew puts the defaults
  // back even when the file it is given is missing.
  EXPECT_EQ(readResponse("port=1\n"), 0);
  EXPECT_EQ(readResponse(""), -1);
  EXPECT_EQ(readResponse("# only a comment\n\n"), -1);
  // A missing file named by the argument gives 1, whereas one named by the variable gives -1
  // further down, so a caller can tell the two apart.
  EXPECT_EQ(setParametersNew("/opt/agent", "/var/agent/", (dir / "missing.txt").c_str()), 1);
  EXPECT_EQ(inst_params.port, 9988);  // defaults stand

  writeFile(response, "port=4321\n");
  env.set("QPF_RESPONSE_FILE_PATH", response);
  EXPECT_EQ(setParametersNew("/opt/agent", "/var/agent/", ""), 0);
  EXPECT_EQ(inst_params.port, 4321);
  env.set("QPF_RESPONSE_FILE_PATH", dir / "missing.txt");
  EXPECT_EQ(setParametersNew("/opt/agent", "/var/agent/", ""), -1);
  // The argument goes before the variable.
  EXPECT_EQ(setParametersNew("/opt/agent", "/var/agent/", response.c_str()), 0);
}

TEST_F(SetupParams, OlderKeyNamesAreRenamed) {
  EXPECT_EQ(mapPropNames(nullptr), -1);
  PropList *list = createList(sizeof(PropEntry));
  EXPECT_EQ(mapPropNames(list), -1);
  // The two name arrays run in parallel: an old name is replaced by the new name at the same
  // index, so they must be changed together.
  for (int i = 0; i < kOldPropNames; i++) addPropToList(&list, oldPropNames[i], "v");
  addPropToList(&list, "MACHINETYPE", "v");
  addPropToList(&list, "port", "v");
  addPropToList(&list, "Unrelated", "v");
  ASSERT_EQ(mapPropNames(list), 0);
  int i = 0;
  std::vector<std::string> keys;
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e))
    keys.push_back(static_cast<PropEntry *>(e)->key);
  // This must hold before the indexing below. The count also shows that renaming neither drops nor
  // merges entries, even where two end up with the same key.
  ASSERT_EQ(keys.size(), static_cast<size_t>(kOldPropNames) + 3);
  // The index is declared outside the loop because it goes on to the three extra entries: one
  // renamed, one already current, one unknown and left as it is.
  for (i = 0; i < kOldPropNames; i++) EXPECT_EQ(keys[i], newPropNames[i]);
  EXPECT_EQ(keys[i++], "machine_type");
  EXPECT_EQ(keys[i++], "port");
  EXPECT_EQ(keys[i++], "Unrelated");
  deletePropList(list);
}

TEST_F(SetupParams, PlatformHooks) {
  setDefaultInstParams("/opt/agent", "/var/agent/");
  initParameters();
  // The default staging directory was set just before, so it is initParameters that must have
  // emptied it.
  EXPECT_STREQ(inst_params.stagingDir, "");
  EXPECT_EQ(setMoreParameters(), 0);
  EXPECT_EQ(writeAdditionalConfFiles(), 1);
  // Two bytes copy the x and its terminator; the hook called next must leave this target as it is.
  std::memcpy(inst_destfiles[4], "x", 2);
  setMoreAgentFilesTargets();
  EXPECT_STREQ(inst_destfiles[4], "x");
}

}  // namespace
