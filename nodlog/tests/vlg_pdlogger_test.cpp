// The problem-determination logger: the properties it stamps on each event and the message
// id it derives, as its listener sees them.
#include "vlg_pdlogger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bry_memory.h"
#include "cx_system.h"
#include "vlg_filter_fixture.h"
#include "vlg_log.h"

using vlg_test::setCfg;

namespace {

// The properties read back from each event. One that is not listed here is never recorded, so a
// new stamp has to be added before a test can check it.
constexpr const char *kStamped[] = {"organization", "product",  "component", "client",
                                    "server",       "serverFormat", "productInstance",
                                    "processId",    "threadId"};

struct Stamped {
  // Only properties found on the event are entered, so a count of 0 means the logger did not stamp
  // that name.
  std::map<std::string, std::string> props;
  std::string messageId;
};
std::vector<Stamped> gStamped;

void captureProcess(VlgObject, VlgEvent event) {
  Stamped s;
  for (const char *name : kStamped) {
    uint8_t found = 0;
    char *v = VlgGetEventProp(event, name, &found);
    if (found != 0) s.props[name] = v;
    BryMemoryFree(v);
  }
  char *id = VlgGetEventMessageId(event);
  // A null id gets a text of its own, which keeps it apart from an id that is present but empty.
  s.messageId = id != nullptr ? id : "(none)";
  BryMemoryFree(id);
  gStamped.push_back(s);
}

class PDLogger : public vlg_test::FilterToolkit {
 protected:
  void SetUp() override {
    // The base setup comes first because registering a class and writing configuration need the
    // toolkit it builds.
    vlg_test::FilterToolkit::SetUp();
    gStamped.clear();
    VlgAddHandlerClass("test_capture", nullptr, nullptr, nullptr, nullptr, captureProcess,
                       nullptr, nullptr);
    // pd.out lies below pd in the configuration tree, so without a class name of its own it would
    // inherit the logger class set in the next line.
    setCfg("pd.out", "className", "test_capture");
    setCfg("pd", "className", "vlg_pdlogger");
    setCfg("pd", "listenerNames", "pd.out");
  }
};

TEST_F(PDLogger, StampsDefaultsProcessAndThread) {
  VlgObject logger = VlgGetObject("pd", nullptr);
  ASSERT_NE(logger, nullptr);
  VlgLogError(logger, "c", 1, 1, "KARAG071E Something failed", VLG_PARM_END);
  VlgLogText(logger, "plain trace", VLG_PARM_END);
  ASSERT_EQ(gStamped.size(), 2u);
  const auto &p = gStamped[0].props;
  // A string that was not configured leaves no property at all, rather than an empty one.
  EXPECT_EQ(p.count("organization"), 0u);
  EXPECT_EQ(p.count("product"), 0u);
  EXPECT_EQ(p.at("serverFormat"), "IP");
  // The array is one byte longer than the length passed and starts zeroed, so even a name of 256
  // characters stays terminated. If the host name cannot be found, the server check is skipped.
  char host[257] = "";
  if (cxStatusIsOk(CxSystemGetFQHostname(host, 256)))
    EXPECT_EQ(p.at("server"), host);
  EXPECT_EQ(p.at("processId"), std::to_string(getpid()));
  EXPECT_EQ(p.count("threadId"), 1u);
  EXPECT_EQ(gStamped[0].messageId, "KARAG071E");
  EXPECT_EQ(gStamped[1].messageId, "");  // no id in the text: the empty id is cached
  VlgReleaseObject(logger);
}

TEST_F(PDLogger, ConfiguredStringsReplaceAndClear) {
  // These values are set before the look-up that creates the logger, so it picks them up when it
  // is created.
  setCfg("pd", "organization", "Org");
  setCfg("pd", "product", "agent");
  setCfg("pd", "server", "10.0.0.1");
  setCfg("pd", "level", "WARN");
  VlgObject logger = VlgGetObject("pd", nullptr);
  ASSERT_NE(logger, nullptr);
  VlgLogInfo(logger, "c", 1, 1, "KARAG001I dropped by level", VLG_PARM_END);
  VlgLogWarn(logger, "c", 1, 1, "KARAG002W kept", VLG_PARM_END);
  // A null value removes the property from a live logger. Only later events are affected: the
  // first record still has "agent", the second has no product.
  VlgSetObjProp(logger, "product", nullptr);
  VlgLogWarn(logger, "c", 1, 1, "KARAG003W kept", VLG_PARM_END);
  // The level WARN drops the info event, so the records are those of KARAG002W and KARAG003W.
  ASSERT_EQ(gStamped.size(), 2u);
  EXPECT_EQ(gStamped[0].props.at("organization"), "Org");
  EXPECT_EQ(gStamped[0].props.at("product"), "agent");
  // A configured server takes the place of the host name used by default.
  EXPECT_EQ(gStamped[0].props.at("server"), "10.0.0.1");
  EXPECT_EQ(gStamped[1].props.count("product"), 0u);
  EXPECT_EQ(gStamped[1].messageId, "KARAG003W");
  VlgReleaseObject(logger);
}

}  // namespace
