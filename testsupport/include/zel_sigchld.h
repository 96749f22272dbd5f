// A SIGCHLD listener as the daemon has one: the test thread blocks SIGCHLD, and one listener
// thread takes it and runs the given child-exit work (e.g. the child runner's reaping). Created
// in SetUp, destroyed in TearDown; the previous handler and mask come back.
#pragma once
#include <atomic>
#include <csignal>
#include <pthread.h>

namespace zeltest {

class ChildListener {
 public:
  explicit ChildListener(void (*onChild)()) {
    work() = onChild;
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &chld, &savedMask_);
    struct sigaction action {};
    action.sa_handler = [](int) { work()(); };
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &savedAction_);
    stop() = false;
    pthread_create(&thread_, nullptr, listen, nullptr);
  }
  ~ChildListener() {
    stop() = true;
    pthread_kill(thread_, SIGCHLD);
    pthread_join(thread_, nullptr);
    sigaction(SIGCHLD, &savedAction_, nullptr);
    pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
  }
  ChildListener(const ChildListener &) = delete;
  ChildListener &operator=(const ChildListener &) = delete;

 private:
  static void (*&work())() {
    static void (*fn)() = nullptr;
    return fn;
  }
  static std::atomic<bool> &stop() {
    static std::atomic<bool> flag{false};
    return flag;
  }
  static void *listen(void *) {
    sigset_t open;
    pthread_sigmask(SIG_SETMASK, nullptr, &open);
    sigdelset(&open, SIGCHLD);
    while (!stop()) sigsuspend(&open);
    return nullptr;
  }
  sigset_t savedMask_{};
  struct sigaction savedAction_ {};
  pthread_t thread_{};
};

}  // namespace zeltest
