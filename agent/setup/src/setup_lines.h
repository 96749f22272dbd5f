// The output of a child program cut into lines as it arrives in blocks: a line ends at "\n"
// and is never longer than kSetupLineMax bytes (a longer one is handed on in pieces of that
// size). What is left at the end without a line end is handed on by finish().
#pragma once
#include <cstddef>
#include <functional>
#include <string>

constexpr size_t kSetupLineMax = 1023;

class OutputLines {
 public:
  using Sink = std::function<void(const std::string &)>;
  explicit OutputLines(Sink sink) : sink_(std::move(sink)) {}

  void feed(const char *bytes, size_t count) {
    for (size_t i = 0; i < count; i++) {
      if (bytes[i] == '\n') {
        emit();
        continue;
      }
      if (line_.size() == kSetupLineMax) emit();
      line_ += bytes[i];
    }
  }
  void finish() {
    if (!line_.empty()) emit();
  }

 private:
  void emit() {
    sink_(line_);
    line_.clear();
  }
  Sink sink_;
  std::string line_;
};

// Reads the descriptor to its end in blocks of 4096 bytes and hands every line to the sink.
// 0 at the end of the output; the errno of a failed read otherwise (the lines read before it
// are handed on).
int readOutputLines(int fd, const OutputLines::Sink &sink);
