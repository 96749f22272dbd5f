// Splitting a string into tokens at delimiter characters, optionally keeping double-quoted
// stretches (delimiters included) inside one token; runs of delimiters never give empty tokens.
#pragma once
#include <cstdint>

// An iterator over the tokens of a text. Neither the text nor the delimiter set is copied:
// both must outlive the iterator.
struct CxStringTok {
  const char *text;
  int32_t length;          // of the text
  const char *delimiters;  // NUL-ended set of delimiter characters
  char quoteGrouping;      // 1: '"' groups, 0: '"' is an ordinary character
  int32_t tokenStart;      // the token is [tokenStart, tokenEnd); CX_STRINGTOK_NONE when none is
  int32_t tokenEnd;        // left, -1 before the first search
};

inline constexpr int32_t CX_STRINGTOK_NONE = -2;

// An iterator positioned on the first token of text (none for NULL or empty text).
CxStringTok CxStringTokIterator(const char *text, const char *delimiters, char quoteGrouping);
// 1 while the iterator holds a token; 0 after the last one and for NULL.
int CxStringTokIterHasNext(const CxStringTok *iter);
// A copy of the current token, its '"' characters left out when grouping is on; the caller
// frees it with BryMemoryFree. NULL when no token is held or memory runs out.
char *CxStringTokIterGet(const CxStringTok *iter);
// Moves to the next token, or into the no-token state.
void CxStringTokIterNext(CxStringTok *iter);
