// Mutex create, lock, unlock and destroy.
#include "cx_mutex.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <thread>

// Two threads add to one plain counter under a CxMutex, so a lock that fails to exclude can lose
// increments, and null arguments must be refused with EINVAL.
TEST(CxMutex, SerialisesThreadsAndLeavesTheHandleClosed) {
  CxMutex m = nullptr;
  ASSERT_EQ(CxMutexCreate(&m).kind, '-');
  ASSERT_NE(m, nullptr);
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      CxMutexLock(&m);
      ++counter;
      CxMutexUnlock(&m);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
  EXPECT_EQ(CxMutexDestroy(&m).kind, '-');
  EXPECT_EQ(m, nullptr);
}

TEST(CxMutex, NullArgumentsGiveEinval) {
  CxMutex m = nullptr;
  // &m is a valid address holding a null handle, a different case from a null address.
  for (CxStatus st : {CxMutexCreate(nullptr), CxMutexLock(nullptr), CxMutexLock(&m),
                      CxMutexUnlock(&m), CxMutexDestroy(&m), CxMutexDestroy(nullptr)}) {
    EXPECT_EQ(st.kind, 'p');
    EXPECT_EQ(st.code, EINVAL);
  }
}
