// Tokenizer: a three-state scan (skipping delimiters, inside a plain stretch, inside quotes)
// from just behind the previous token's end.
#include "cx_tokenizer.h"

#include <cstring>

#include "bry_memory.h"

namespace {

// Splits a text into tokens, each held as the range from tokenStart up to but not including
// tokenEnd in the caller's string. Creating an iterator already steps to the first token, so
// callers loop over HasNext, Get and Next. The iterator keeps only pointers to text and
// delimiters, so both must outlive it. A NUL is refused as a delimiter because strchr would match
// the set's own terminator.
bool isDelimiter(const CxStringTok *it, char c) {
  return it->delimiters != nullptr && c != '\0' && std::strchr(it->delimiters, c) != nullptr;
}

void noToken(CxStringTok *it) { it->tokenStart = it->tokenEnd = CX_STRINGTOK_NONE; }

}  // namespace

CxStringTok CxStringTokIterator(const char *text, const char *delimiters, char quoteGrouping) {
  CxStringTok it{};
  it.text = text;
  const size_t len = text != nullptr ? std::strlen(text) : 0;
  it.length = len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
  it.delimiters = delimiters;
  it.quoteGrouping = quoteGrouping;
  // The first step begins at tokenEnd + 1, which is index 0 here; CX_STRINGTOK_NONE must differ
  // from -1 or that step would return at once.
  it.tokenStart = it.tokenEnd = -1;
  CxStringTokIterNext(&it);
  return it;
}

int CxStringTokIterHasNext(const CxStringTok *it) { return it != nullptr && it->tokenStart >= 0 ? 1 : 0; }

char *CxStringTokIterGet(const CxStringTok *it) {
  if (CxStringTokIterHasNext(it) == 0) return nullptr;
  const size_t span = static_cast<size_t>(it->tokenEnd - it->tokenStart);
  // Leaving out quotes can only shorten the copy, so the span plus a terminator is enough.
  auto *out = static_cast<char *>(BryMemoryMalloc(span + 1));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  for (int32_t i = it->tokenStart; i < it->tokenEnd; i++)
    if (!(it->quoteGrouping && it->text[i] == '"')) out[n++] = it->text[i];
  out[n] = '\0';
  return out;
}

void CxStringTokIterNext(CxStringTok *it) {
  if (it == nullptr || it->tokenEnd == CX_STRINGTOK_NONE) return;
  // Steps over the delimiter that ended the last token: in "a,b" the first token is 0 to 1 and the
  // scan resumes at 2.
  int32_t i = it->tokenEnd + 1;
  if (it->text == nullptr || i >= it->length) return noToken(it);
  const char *t = it->text;
  while (i < it->length && isDelimiter(it, t[i])) i++;
  if (i >= it->length || t[i] == '\0') return noToken(it);
  it->tokenStart = i;
  bool quoted = false;
  for (; i < it->length && t[i] != '\0'; i++) {
    if (it->quoteGrouping && t[i] == '"') quoted = !quoted;
    else if (!quoted && isDelimiter(it, t[i])) break;
  }
  it->tokenEnd = i;
}
