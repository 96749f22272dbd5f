// Text and property files of the installer.
#include "bex_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bex_beneath.h"
#include "bex_replace_file.h"
#include "bex_text_replace.h"

// Loads text files into vectors of lines, edits them as key=value properties or by token, and
// writes them back whole. Both loaders feed loadTextStream, and saveTextFile joins the lines and
// hands them to bexReplaceFile once textFileWritten has settled which file is really rewritten.
// The editing functions change only the vector, so nothing reaches the disk until saveTextFile is
// called.
const char *const Blanks = " \t\n\r";

void trim(std::string &text) {
  const size_t last = text.find_last_not_of(Blanks);
  if (last == std::string::npos) return;
  text.erase(last + 1);
  text.erase(0, text.find_first_not_of(Blanks));
}

void replace(std::string &text, char from, char to) {
  for (char &c : text)
    if (c == from) c = to;
}

void replaceChar(std::string &text, char from, char to) { replace(text, from, to); }

// Removing "ab" from "aabb" counts 2: the match at 1 leaves "ab", the search backs up to 0 and
// finds the occurrence the removal created.
int bexReplaceAll(std::string &text, const std::string &token, const std::string &replacement) {
  // An empty token matches at every position, so the loop below would not end.
  if (token.empty()) return 0;
  const bool selfHolding = replacement.find(token) != std::string::npos;
  int count = 0;
  size_t from = 0;
  for (size_t at; (at = text.find(token, from)) != std::string::npos;) {
    text.replace(at, token.size(), replacement);
    ++count;
    // Nothing before `at` held the token, so a new occurrence starts at most token-1 earlier.
    from = selfHolding ? at + replacement.size() : (at >= token.size() - 1 ? at - (token.size() - 1) : 0);
  }
  return count;
}

namespace {

// The lines of an open file, which is closed; 0 or 1 as loadTextFile.
int loadTextStream(std::vector<std::string> &lines, FILE *f) {
  if (f == nullptr) return 1;
  std::string line;
  char buf[4096];
  // True while line holds text whose newline has not been read. A line longer than the buffer is
  // thus gathered over several reads, and a last line without a newline is still kept: "a\nb"
  // gives two lines, and so does "a\nb\n".
  bool pending = false;
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    const char *p = buf, *end = buf + n;
    while (p < end) {
      const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (nl == nullptr) {
        line.append(p, end);
        pending = true;
        break;
      }
      line.append(p, nl);
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified value, so it is emptied before it collects the next
      // line.
      line.clear();
      pending = false;
      p = nl + 1;
    }
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    // A read error drops the lines already gathered, so that a caller cannot save a truncated
    // file.
    lines.clear();
    return 1;
  }
  if (pending) lines.push_back(std::move(line));
  return 0;
}

}  // namespace

int loadTextFile(std::vector<std::string> &lines, const std::string path) {
  lines.clear();
  return loadTextStream(lines, std::fopen(path.c_str(), "re"));
}

int loadTextFileNoFollow(std::vector<std::string> &lines, const std::string &path) {
  lines.clear();
  const int fd = bexOpenFile(path, O_RDONLY, 0);
  FILE *f = fd >= 0 ? fdopen(fd, "r") : nullptr;
  // When fdopen succeeds the stream owns the descriptor and fclose releases it; when it fails the
  // descriptor is still ours to close.
  if (f == nullptr && fd >= 0) close(fd);
  return loadTextStream(lines, f);
}

// Each line gets a newline, so a file that lacked one at its end gains it.
int saveTextFile(const std::vector<std::string> &lines, const std::string path) {
  std::string data;
  for (const std::string &l : lines) {
    data += l;
    data += '\n';
  }
  const std::string target = textFileWritten(path);
  return !target.empty() && bexReplaceFile(target, data) == 0 ? 0 : 1;
}

// An empty result means that path is a link which cannot be resolved, and callers must then write
// nothing. A path whose status cannot be read is returned unchanged, which lets a new file be
// created.
std::string textFileWritten(const std::string &path) {
  // A link is the administrator's: the file it names is rewritten, in its own directory.
  struct stat st;
  if (bexStatus(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char *resolved = realpath(path.c_str(), nullptr);
  const std::string target = resolved != nullptr ? resolved : "";
  std::free(resolved);
  return target;
}

void dumpTextFile(const std::vector<std::string> &lines) {
  for (const std::string &l : lines) std::printf("%s\n", l.c_str());
  std::fflush(stdout);
}

size_t findKeyValSeparator(const std::string &line) { return line.find('='); }

namespace {

// Without "=" the separator is npos and the whole line counts as the key.
std::string keyOf(const std::string &line) {
  std::string key = line.substr(0, findKeyValSeparator(line));
  trim(key);
  return key;
}

}  // namespace

// Searches from the bottom, so the last of several equal keys is returned, whereas getValueForKey
// takes the first. The pointer goes into the vector and is invalid once a line is added.
std::string *findKeyInText(std::vector<std::string> &lines, const std::string &key) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (keyOf(*it) == key) return &*it;
  return nullptr;
}

int searchAndReplaceString(std::vector<std::string> &lines, const std::string &token, const std::string &replacement) {
  int count = 0;
  for (std::string &l : lines) count += bexReplaceAll(l, token, replacement);
  return count;
}

// Matches keyPart anywhere in the key, so one call can set the same property of several loggers.
// Matching lines are rebuilt from the trimmed key, which drops blanks around "=".
int searchStringInKeyAndReplaceValue(std::vector<std::string> &lines, const std::string &keyPart, const std::string &value) {
  int count = 0;
  for (std::string &l : lines) {
    const std::string key = keyOf(l);
    if (key.find(keyPart) == std::string::npos) continue;
    l = key + "=" + value;
    ++count;
  }
  return count;
}

// A missing key and a key with an empty value both give "".
std::string getValueForKey(std::vector<std::string> &lines, const std::string &key) {
  for (const std::string &l : lines) {
    const size_t sep = findKeyValSeparator(l);
    if (sep == std::string::npos || keyOf(l) != key) continue;
    std::string value = l.substr(sep + 1);
    trim(value);
    return value;
  }
  return "";
}

// Sets every line with this key and adds none: 0 means the key is absent and the text unchanged.
int setValueForKey(std::vector<std::string> &lines, const std::string &key, const std::string &value) {
  int count = 0;
  for (std::string &l : lines) {
    if (keyOf(l) != key) continue;
    l = key + "=" + value;
    ++count;
  }
  return count;
}
