// Child processes started together, as clones of one machine image start: each child does its
// preparation (work that would otherwise spread the start, such as loading the name-service
// modules), then all wait on one barrier that the parent lifts once every child is waiting, and
// each runs the body and hands back one line of text. Children inherit the caller's namespaces.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace zeltest {

struct TogetherOptions {
  // The children see getrandom fail with ENOSYS, as on a kernel or sandbox without it.
  bool noKernelRandom = false;
  // The barrier is lifted just after a second begins, so that all children run in one second.
  bool atSecondStart = false;
};

// Runs n children and waits for them all; their texts (each one line, shorter than 4000 bytes)
// in no particular order. A child that fails (it dies, its filter cannot be set, its text is too
// long) leaves its text out, so the caller checks that n texts came back.
std::vector<std::string> runTogether(int n, const std::function<void()> &prepare,
                                     const std::function<std::string()> &body, TogetherOptions options = {});

}  // namespace zeltest
