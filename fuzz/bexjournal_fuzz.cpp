// The installer's journal file: the input is loaded as a journal, and the entries read must be
// exactly the well-formed lines before the first bad one.
#include <cstdint>
#include <string>

#include "bex_installer.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = zel_fuzz::scratch_dir() + "/journal";
  zel_fuzz::write_file(path, data, size);
  Installer inst;
  const int rc = inst.loadEventLogFromFile(path.c_str());
  if (rc != 0 && rc != 4) zel_fuzz::fail("load result");
  const std::string text = zel_fuzz::as_text(data, size);
  size_t start = 0, index = 0;
  while (start < text.size() && index < inst.eventLog.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const EventLogEntry &e = inst.eventLog[index++];
    const char letter = e.op == EVENT_BACKUP ? 'B' : e.op == EVENT_FILE_CREATED ? 'C' : e.op == EVENT_DIR_CREATED ? 'D' : 0;
    if (letter != text[start] || text.compare(start + 2, nl - start - 2, e.path) != 0) zel_fuzz::fail("entry differs from its line");
    start = nl + 1;
  }
  if (index != inst.eventLog.size()) zel_fuzz::fail("more entries than lines");
  return 0;
}
