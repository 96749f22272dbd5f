// Scope guards: each gives back what it holds exactly once, at the end of its scope or earlier
// on request, and a failed take leaves nothing to give back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "qel_scoped.h"

namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(QelScoped, MutexHoldGivesTheMutexBackOnce) {
  Mutex m = createMutex();
  ASSERT_NE(m, nullptr);
  {
    QelMutexHold hold(m);
    EXPECT_TRUE(hold.held());
    EXPECT_NE(pthread_mutex_trylock(m), 0);  // taken
  }
  ASSERT_EQ(pthread_mutex_trylock(m), 0);  // given back at the end of the scope
  pthread_mutex_unlock(m);
  {
    QelMutexHold hold(m);
    EXPECT_EQ(hold.unlock(), 0);
    EXPECT_FALSE(hold.held());
    EXPECT_EQ(hold.unlock(), 0);  // nothing held: no second unlock
    ASSERT_EQ(pthread_mutex_trylock(m), 0);
  }
  // The test holds it now; the hold above ended without unlocking it a second time.
  EXPECT_NE(pthread_mutex_trylock(m), 0);
  pthread_mutex_unlock(m);
  deleteMutex(m);

  QelMutexHold none(nullptr);
  EXPECT_FALSE(none.held());
}

TEST(QelScoped, DescriptorAndFileOwnersCloseWhatTheyHold) {
  int kept;
  int closedFd;
  {
    QelFd a(open("/dev/null", O_RDONLY | O_CLOEXEC));
    QelFd b(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(a.ok());
    closedFd = a.get();
    kept = b.release();
    EXPECT_FALSE(b.ok());
    QelFd moved(std::move(a));
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(moved.get(), closedFd);
    EXPECT_TRUE(isOpen(closedFd));
  }
  EXPECT_FALSE(isOpen(closedFd));
  EXPECT_TRUE(isOpen(kept));
  QelFd again(kept);
  EXPECT_EQ(again.close(), 0);
  EXPECT_FALSE(isOpen(kept));
  EXPECT_EQ(again.close(), 0);  // nothing open: nothing closed

  int fileFd;
  {
    QelFile f(std::fopen("/dev/null", "re"));
    ASSERT_TRUE(f);
    fileFd = fileno(f.get());
    EXPECT_TRUE(isOpen(fileFd));
  }
  EXPECT_FALSE(isOpen(fileFd));
  QelFile empty;  // a null file is fine to drop
}

}  // namespace
