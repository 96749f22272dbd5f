// The properties reader's state machine: one handler per state, each classifying the byte and
// giving the next state, driven by a loop that drops a line end following another line end.
#include "vlg_propreader.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>

#include "bry_memory.h"
#include "bry_string.h"
#include "cx_file.h"
#include "cx_strbuff.h"
#include "vlg_bind.h"
#include "vlg_i18msg.h"
#include "vlg_logmgr.h"
#include "vlg_msgtable.h"
#include "vlg_selflog.h"

namespace {

// The numbers index vlgRdprSTATE_HANDLER_FUNCS, and the loop in vlgDoReadProps runs while the
// state lies between kStartLine and kUU3. A new reading state must go inside that range with its
// handler at the same place in the table, and kEnd and kError must stay outside it.
enum State {
  kStartLine = 1,
  kStartLineBlanks = 2,
  kCommentLine = 3,
  kKeyChars = 4,
  kKeyCharEscape = 5,
  kKeyEndBlanksFirst = 6,
  kKeyEndBlanksFinal = 7,
  kValChars = 8,
  kValEscape = 9,
  kMultiLineVal = 10,
  kUU0 = 11,
  kUU1 = 12,
  kUU2 = 13,
  kUU3 = 14,
  kEnd = 15,
  kError = 16,
};

// What one read carries from byte to byte. The destructor discards both buffers, so each return
// from the read releases them.
struct ReaderCtx {
  CxStringBuff key{};
  CxStringBuff value{};
  uint32_t accumulator = 0;
  // Where entries go: into this list, or to the log manager's configuration when it is null.
  CxPropList *list = nullptr;
  ~ReaderCtx() {
    CxStringBuffDiscard(&key);
    CxStringBuffDiscard(&value);
  }
};

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool isLineEnd(int c) { return c == '\n' || c == '\r'; }
bool isSeparator(int c) { return c == '=' || c == ':'; }
bool isComment(int c) { return c == '#' || c == '!'; }

// The digit's value, or -1 when the byte is no hexadecimal digit.
int vlgRdprHexConv(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Gives next if the byte was stored and kError if the append returned 0, so a failed append ends
// the read.
int toKey(ReaderCtx *ctx, int c, int next) {
  return CxStringBuffAppendChar(&ctx->key, static_cast<char>(c)) != 0 ? next : kError;
}
int toValue(ReaderCtx *ctx, int c, int next) {
  return CxStringBuffAppendChar(&ctx->value, static_cast<char>(c)) != 0 ? next : kError;
}

// Stores the entry; the buffers are emptied so that the end of the file emits nothing twice.
int vlgRdprEmitCfg(ReaderCtx *ctx) {
  const char *key = CxStringBuffPeekStr(&ctx->key);
  const char *value = CxStringBuffPeekStr(&ctx->value);
  if (value == nullptr) value = "";
  int ok = 0;
  if (key == nullptr) {
    ok = 0;
  } else if (ctx->list != nullptr) {
    ok = CxPropListPutStr(ctx->list, key, value);
  } else {
    // The last dot divides the key: "a.b.level" becomes object "a.b" and attribute "level". With
    // no dot, or nothing before or after it, ok stays 0 and the read ends in kError.
    const char *dot = BryStringRChr(key, '.');
    if (dot != nullptr && dot != key && dot[1] != '\0') {
      std::string object(key, static_cast<size_t>(dot - key));
      ok = vlgLogMgrAddCfgFromFile(object.c_str(), dot + 1, value);
    }
  }
  CxStringBuffRestart(&ctx->key);
  CxStringBuffRestart(&ctx->value);
  return ok != 0 ? kStartLine : kError;
}

// VLG0052E with the key read so far, on standard error in the local code set.
void reportBadEscape(ReaderCtx *ctx) {
  VlgI18Msg msg = vlgIntlAllocI18Msg(kVlgMessages[0], kVlgMessageSet, 52, kVlgMessages[52]);
  // Even when no message can be made, the caller still returns kError.
  if (msg == nullptr) return;
  const char *key = CxStringBuffPeekStr(&ctx->key);
  vlgIntlAddI18MsgParmString(msg, key != nullptr ? key : "");
  char *text = vlgIntlBindI18Msg(msg);
  if (text != nullptr) {
    vlgI18PrintUTF8AsLocal(stderr, text);
    std::fputc('\n', stderr);
  }
  BryMemoryFree(text);
  vlgIntlFreeI18Msg(msg);
}

int vlgRdprDoStartLineState(int c, ReaderCtx *ctx) {
  CxStringBuffRestart(&ctx->key);
  CxStringBuffRestart(&ctx->value);
  if (isBlank(c)) return kStartLineBlanks;
  if (isLineEnd(c)) return kStartLine;
  // A comment mark counts only before the key; later in the line '#' and '!' are ordinary
  // characters.
  if (isComment(c)) return kCommentLine;
  return toKey(ctx, c, kKeyChars);
}

int vlgRdprDoStartLineBlanksState(int c, ReaderCtx *ctx) {
  if (isBlank(c)) return kStartLineBlanks;
  if (isLineEnd(c)) return kStartLine;
  if (isSeparator(c)) return kError;
  if (isComment(c)) return kCommentLine;
  return toKey(ctx, c, kKeyChars);
}

// A backslash has no meaning here, so a comment never continues on the next line.
int vlgRdprDoCommentLineState(int c, ReaderCtx *) { return isLineEnd(c) ? kStartLine : kCommentLine; }

int vlgRdprDoKeyCharsState(int c, ReaderCtx *ctx) {
  if (isBlank(c)) return kKeyEndBlanksFirst;
  if (isLineEnd(c)) return kError;
  if (isSeparator(c)) return kKeyEndBlanksFinal;
  if (c == '\\') return kKeyCharEscape;
  return toKey(ctx, c, kKeyChars);
}

// Lets a key hold characters that would end it: "a\=b=1" gives key "a=b" and value "1".
int vlgRdprDoKeyCharEscapeState(int c, ReaderCtx *ctx) {
  if (isBlank(c) || isSeparator(c) || c == '\\') return toKey(ctx, c, kKeyChars);
  return kError;
}

// Blanks after the key, with no separator so far. One may still follow, as in "a = 1"; any other
// character starts the value, so "a 1" means the same.
int vlgRdprDoKeyEndBlanksFirstState(int c, ReaderCtx *ctx) {
  if (isBlank(c)) return kKeyEndBlanksFirst;
  if (isLineEnd(c)) return kError;
  if (isSeparator(c)) return kKeyEndBlanksFinal;
  if (c == '\\') return kValEscape;
  return toValue(ctx, c, kValChars);
}

// The separator has been passed, so a second one belongs to the value: "a==b" gives "=b". A line
// end here stores an empty value.
int vlgRdprDoKeyEndBlanksFinalState(int c, ReaderCtx *ctx) {
  if (isBlank(c)) return kKeyEndBlanksFinal;
  if (isLineEnd(c)) return vlgRdprEmitCfg(ctx);
  if (c == '\\') return kValEscape;
  return toValue(ctx, c, kValChars);
}

int vlgRdprDoValCharsState(int c, ReaderCtx *ctx) {
  if (isLineEnd(c)) return vlgRdprEmitCfg(ctx);
  if (c == '\\') return kValEscape;
  return toValue(ctx, c, kValChars);
}

int vlgRdprDoValEscapeState(int c, ReaderCtx *ctx) {
  if (isBlank(c) || c == '\\' || c == '"' || c == '\'') return toValue(ctx, c, kValChars);
  if (isLineEnd(c)) return kMultiLineVal;
  if (c == 'u' || c == 'U') {
    ctx->accumulator = 0;
    return kUU0;
  }
  reportBadEscape(ctx);
  return kError;
}

// Start of a continuation line, whose leading blanks are dropped: "a=b\" followed by "  c" gives
// "bc". The loop drops a line end directly after another, so one arrives here only after blanks,
// and it ends the entry.
int vlgRdprDoMultiLineValState(int c, ReaderCtx *ctx) {
  if (isBlank(c)) return kMultiLineVal;
  if (isLineEnd(c)) return vlgRdprEmitCfg(ctx);
  if (c == '\\') return kValEscape;
  return toValue(ctx, c, kValChars);
}

int hexDigit(int c, ReaderCtx *ctx, uint32_t weight, int next) {
  int d = vlgRdprHexConv(c);
  if (d < 0) return kError;
  ctx->accumulator += static_cast<uint32_t>(d) * weight;
  return next;
}
int vlgRdprDoUU0State(int c, ReaderCtx *ctx) { return hexDigit(c, ctx, 4096, kUU1); }
int vlgRdprDoUU1State(int c, ReaderCtx *ctx) { return hexDigit(c, ctx, 256, kUU2); }
int vlgRdprDoUU2State(int c, ReaderCtx *ctx) { return hexDigit(c, ctx, 16, kUU3); }
int vlgRdprDoUU3State(int c, ReaderCtx *ctx) {
  if (hexDigit(c, ctx, 1, kValChars) == kError) return kError;
  return CxStringBuffAppendUTF32Char(&ctx->value, static_cast<int32_t>(ctx->accumulator)) != 0
             ? kValChars
             : kError;
}

typedef int (*StateHandler)(int c, ReaderCtx *ctx);

// Indexed by state; 0, END and ERROR have no handler.
const StateHandler vlgRdprSTATE_HANDLER_FUNCS[17] = {
    nullptr,
    vlgRdprDoStartLineState,
    vlgRdprDoStartLineBlanksState,
    vlgRdprDoCommentLineState,
    vlgRdprDoKeyCharsState,
    vlgRdprDoKeyCharEscapeState,
    vlgRdprDoKeyEndBlanksFirstState,
    vlgRdprDoKeyEndBlanksFinalState,
    vlgRdprDoValCharsState,
    vlgRdprDoValEscapeState,
    vlgRdprDoMultiLineValState,
    vlgRdprDoUU0State,
    vlgRdprDoUU1State,
    vlgRdprDoUU2State,
    vlgRdprDoUU3State,
    nullptr,
    nullptr,
};

}  // namespace

int vlgDoReadProps(const char *path, CxPropList *list) {
  CxFile file = -1;
  CxStatus st = CxFileOpen(&file, path, O_RDONLY);
  if (!cxStatusIsOk(st)) {
    VlgReportPlatformErr(st);
    return 0;
  }
  ReaderCtx ctx;
  ctx.list = list;
  int state = kStartLine;
  int previous = 0;
  unsigned char chunk[4096];
  long have = 0, at = 0;
  while (state >= kStartLine && state <= kUU3) {
    // Both start at 0, so the first pass also reads a chunk.
    if (at == have) {
      at = 0;
      st = CxFileRead(&file, chunk, sizeof chunk, &have);
      if (!cxStatusIsOk(st)) {
        // A read that fails is no end of file: the entries after it would be lost unnoticed.
        VlgReportPlatformErr(st);
        state = kError;
        break;
      }
      if (have <= 0) {
        // A last line without a line end still has its key in the buffer and is stored now. After
        // a stored entry the key is empty, so nothing is added.
        state = CxStringBuffPeekStr(&ctx.key) != nullptr && ctx.key.length > 0
                    ? (vlgRdprEmitCfg(&ctx) == kError ? kError : kEnd)
                    : kEnd;
        break;
      }
    }
    int c = chunk[at++];
    // Makes "\r\n" one line end. Without this, the '\n' after a continued line's '\r' would end
    // the value in kMultiLineVal.
    bool skip = isLineEnd(previous) && isLineEnd(c);
    previous = c;
    if (skip) continue;
    state = vlgRdprSTATE_HANDLER_FUNCS[state](c, &ctx);
  }
  // Reached after errors too. A failed close is reported but does not change the result.
  st = CxFileClose(&file);
  if (!cxStatusIsOk(st)) VlgReportPlatformErr(st);
  // Entries are stored as their lines end, so those before an error stay stored although the
  // result is 0.
  return state == kEnd ? 1 : 0;
}

uint8_t VlgLogMgrReadProps(const char *path) {
  return static_cast<uint8_t>(vlgDoReadProps(path, nullptr));
}

int CxPropListRead(const char *path, CxPropList *list) {
  // A null list is refused here because vlgDoReadProps would take it to mean the log manager's
  // configuration.
  return list != nullptr ? vlgDoReadProps(path, list) : 0;
}
