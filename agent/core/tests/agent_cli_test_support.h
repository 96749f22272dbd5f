// Test helpers for the front end and the daemon options: the message and console loggers bound
// to one file, and a channel peer in a thread that answers each request with a chosen value.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent_channel.h"
#include "qel_dirs.h"
#include "qel_logsetup.h"
#include "qel_trace.h"
#include "vlg_object.h"
#include "vlg_toolkit.h"
#include "zel_tempdir.h"

namespace agent_test {

// A level-0 zelagent.ini every key of which is valid.
inline const char kGoodIni[] =
    "agent_version=7.5.0.111\nagentid=1\nscan_group=g\norganization=o\nserver=s\nport=1\npath=/p\n"
    "security_level=0\nsecure_port=2\nclient_auth_secure_port=3\nfips_enabled=n\nuse_proxy=n\nproxy=none\n"
    "proxy_port=4\ntrace_level=MIN\ntrace_size=65536\ntrace_files=2\nmsglog_size=65536\nmsglog_files=2\n"
    "agent_base_dir=/b\nagent_base_data_dir=/d\norvane_common_dir=/c\nagent_temp_dir=/t\n";

// Binds messageLogger and consoleLogger (and the trace loggers) to dir/messages.log for the
// guard's life.
class MessageCapture {
 public:
  explicit MessageCapture(const zeltest::TempDir &dir) : file_(dir.file("messages.log")) {
    const std::string props = dir.file("capture.properties");
    zeltest::writeFile(props,
                       "plain.className=vlg_basicformatter\nplain.dateTimeFormat=D\nplain.separator=|\n"
                       "msgFile.className=vlg_filehandler\nmsgFile.formatterName=plain\nmsgFile.fileName=" +
                           file_ +
                           "\nagentLogger.className=vlg_pdlogger\nagentLogger.level=INFO\n"
                           "agentLogger.agentMessageLogger.listenerNames=msgFile\n"
                           "agentLogger.agentConsoleLogger.listenerNames=msgFile\n");
    open_ = VlgOpenToolkit(props.c_str()) == 1;
    if (open_) assignAgentComponentHandlers();
  }
  ~MessageCapture() {
    if (!open_) return;
    shutDownLogger(0);
  }
  MessageCapture(const MessageCapture &) = delete;
  MessageCapture &operator=(const MessageCapture &) = delete;
  bool ok() const { return open_ && messageLogger != nullptr && consoleLogger != nullptr; }
  // Everything written so far, and forgets it.
  std::string take() {
    std::string text = zeltest::readFile(file_);
    zeltest::writeFile(file_, "");
    return text;
  }

 private:
  std::string file_;
  bool open_ = false;
};

// A daemon stand-in on baseDataDir's channel: serves one request per answer in order (kClose:
// read the block and close without answering), records the ids, then closes its socket, so
// that a further client is refused (6).
class ChannelPeer {
 public:
  static constexpr int kClose = -1000;
  explicit ChannelPeer(std::vector<int> answers) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    cliSocketPath(a.sun_path);
    unlink(a.sun_path);
    ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd_, 5) == 0;
    thread_ = std::thread([this, answers] {
      for (int answer : answers) {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) break;
        CliServiceRequest block{};
        if (readBuff(c, &block) == CLI_DONE) {
          ids_.push_back(block.serviceId);
          counts_.push_back(block.parm_num);
          if (answer != kClose) writeInt(c, answer);
        }
        close(c);
      }
      std::lock_guard<std::mutex> hold(lock_);
      close(fd_);
      fd_ = -1;
    });
  }
  ~ChannelPeer() { join(); }
  ChannelPeer(const ChannelPeer &) = delete;
  ChannelPeer &operator=(const ChannelPeer &) = delete;
  bool ok() const { return ok_; }
  // The ids received; call once every client is done.
  const std::vector<int> &ids() {
    join();
    return ids_;
  }

 private:
  // A peer left with answers unused stops waiting for clients.
  void join() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
  }
  std::mutex lock_;
  int fd_ = -1;
  bool ok_ = false;
  std::thread thread_;
  std::vector<int> ids_, counts_;
};

}  // namespace agent_test
