// The installer's text and property helpers: the input's first line gives a key and a value,
// the rest is the text. It is loaded from a file (which must give the same lines as a split in
// memory), and every lookup, rewrite and token replacement runs on the lines in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "bex_installer.h"
#include "bex_text.h"
#include "fuzz_util.h"

namespace {

std::vector<std::string> split(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = zel_fuzz::scratch_dir() + "/text";
  const std::string input = zel_fuzz::as_text(data, size);
  const size_t nl = input.find('\n');
  const std::string head = input.substr(0, nl);
  const std::string body = nl == std::string::npos ? "" : input.substr(nl + 1);
  const size_t eq = head.find('=');
  std::string key = head.substr(0, eq), value = eq == std::string::npos ? "" : head.substr(eq + 1);

  zel_fuzz::write_file(path, reinterpret_cast<const uint8_t *>(body.data()), body.size());
  std::vector<std::string> lines;
  if (loadTextFile(lines, path) != 0) zel_fuzz::fail("load");
  if (lines != split(body)) zel_fuzz::fail("file and memory split differ");

  trim(key);
  (void)getValueForKey(lines, key);
  std::string *found = findKeyInText(lines, key);
  const int set = setValueForKey(lines, key, value);
  if ((found != nullptr) != (set > 0)) zel_fuzz::fail("find and set disagree");
  (void)searchStringInKeyAndReplaceValue(lines, key, value);
  for (const char *token : {"$(BEX_DestinationDir)", "$(BEX_ConfigRootDirectory)", "$(OrvaneCommonDir)",
                            "$(FileSeparator)"})
    (void)searchAndReplaceString(lines, token, value);

  Installer inst;
  inst.setVariable(key, value);
  inst.setVariable("HOME", value);
  std::string text = body;
  (void)inst.resolveVariables(&text);
  return 0;
}
