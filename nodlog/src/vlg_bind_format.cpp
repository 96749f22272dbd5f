// The formatting step of message binding: a format parsed by the toolkit's printing engine,
// each argument position checked against the marker of the parameter that fills it, and the
// directives emitted with those values.
#include <cstring>

#include "bry_string.h"
#include "cx_strbuff.h"
#include "vlg_bind_intl.h"
#include "vlg_print.h"
#include "vlg_print_conv.h"

namespace {

constexpr const char *kNullText = "(null)";

// Argument kinds that take a whole number: integer and character conversions of any width,
// and the '*' width and precision positions (kind int).
constexpr uint8_t kWholeKinds[] = {
    CX_PRINTF_ARG_INT,   CX_PRINTF_ARG_SHORT,  CX_PRINTF_ARG_LONG,      CX_PRINTF_ARG_LONGLONG,
    CX_PRINTF_ARG_INTMAX, CX_PRINTF_ARG_UINT,  CX_PRINTF_ARG_USHORT,    CX_PRINTF_ARG_ULONG,
    CX_PRINTF_ARG_ULONGLONG, CX_PRINTF_ARG_UINTMAX, CX_PRINTF_ARG_SCHAR, CX_PRINTF_ARG_UCHAR,
    CX_PRINTF_ARG_WCHAR, CX_PRINTF_ARG_SSIZE,  CX_PRINTF_ARG_SIZE,      CX_PRINTF_ARG_PTRDIFF};

// Unsigned kinds that the engine takes from 32 bits: a 32-bit parameter goes in as printf
// would see it (-1 under %u is 4294967295).
constexpr uint8_t kUnsigned32Kinds[] = {CX_PRINTF_ARG_UINT, CX_PRINTF_ARG_USHORT,
                                        CX_PRINTF_ARG_UCHAR, CX_PRINTF_ARG_WCHAR};

template <size_t N>
bool among(uint8_t kind, const uint8_t (&kinds)[N]) {
  for (uint8_t k : kinds)
    if (k == kind) return true;
  return false;
}

// Fills one position from a parameter; false when the parameter's type does not fit the kind.
// A position that no conversion uses takes any parameter and is never read.
bool fill(CxPrintfArg &arg, const VlgParm *parm) {
  if (arg.kind == CX_PRINTF_ARG_NONE) return true;
  switch (parm->marker) {
    case VLG_PARM_BOOL:
    case VLG_PARM_CHAR:
    case VLG_PARM_INT:
    case VLG_PARM_LONG: {
      if (!among(arg.kind, kWholeKinds)) return false;
      int64_t v = parm->marker == VLG_PARM_LONG  ? parm->value.longValue
                  : parm->marker == VLG_PARM_INT ? parm->value.intValue
                                                 : parm->value.byteValue;
      if (parm->marker != VLG_PARM_LONG && among(arg.kind, kUnsigned32Kinds))
        arg.value.u = static_cast<uint32_t>(v);
      else
        arg.value.i = v;
      return true;
    }
    case VLG_PARM_FLOAT:
    case VLG_PARM_DOUBLE:
      if (arg.kind != CX_PRINTF_ARG_DOUBLE && arg.kind != CX_PRINTF_ARG_LONGDOUBLE) return false;
      arg.value.f = parm->marker == VLG_PARM_FLOAT ? parm->value.floatValue : parm->value.doubleValue;
      return true;
    case VLG_PARM_STRING:
      if (arg.kind != CX_PRINTF_ARG_STRING) return false;
      arg.value.p = parm->value.stringValue != nullptr ? parm->value.stringValue : kNullText;
      return true;
    default:
      return false;
  }
}

// The parameters by position, NULL when the list has fewer than count.
bool fillAll(CxPrintfArgList &args, VlgParmList parms) {
  VlgParmListIter link = parms != nullptr ? parms->first : nullptr;
  for (int32_t i = 0; i < args.count; ++i, link = link->next) {
    if (link == nullptr || !fill(args.items[i], link->element)) return false;
  }
  return true;
}

// The parameters in order, for the printing engine's single pass. A '*' is left to the two
// phases, which check it against its parameter the way they check every position.
struct ParmSource {
  VlgParmListIter next;
};

bool parmStar(void *, int *) { return false; }

bool parmValue(void *ctx, uint8_t kind, CxPrintfArgValue *value) {
  auto *src = static_cast<ParmSource *>(ctx);
  if (src->next == nullptr) return false;
  CxPrintfArg arg{};
  arg.kind = kind;
  if (!fill(arg, src->next->element)) return false;
  *value = arg.value;
  src->next = src->next->next;
  return true;
}

// Formats without positions or '*' (nearly all messages) go through in one pass; whatever
// that pass gives up on is decided by the two phases, so the result is theirs either way.
char *formatInOnePass(const char *format, VlgParmList parms) {
  ParmSource source{parms != nullptr ? parms->first : nullptr};
  const VlgPrintSource ops{&source, parmStar, parmValue};
  CxStringBuff buffer{};
  int count = 0;
  if (!vlgIntlPrintSequentialFrom(nullptr, &buffer, format, ops, &count)) return nullptr;
  char *text = buffer.data != nullptr ? CxStringBuffTakeStr(&buffer) : BryStringDup("");
  CxStringBuffDiscard(&buffer);
  return text;
}

}  // namespace

char *vlgIntlFormatParms(const char *format, VlgParmList parms) {
  if (format == nullptr) return nullptr;
  if (char *text = formatInOnePass(format, parms); text != nullptr) return text;
  return vlgIntlFormatParmsInTwoPhases(format, parms);
}

char *vlgIntlFormatParmsInTwoPhases(const char *format, VlgParmList parms) {
  if (format == nullptr) return nullptr;
  // Room in place for typical messages, as the printing drivers have: no list allocations.
  CxPrintfFmtItem fmtRoom[16];
  CxPrintfArg argRoom[8];
  CxPrintfFmtList fmts{};
  fmts.items = fmts.inlineItems = fmtRoom;
  fmts.capacity = 16;
  CxPrintfArgList args{};
  args.items = args.inlineItems = argRoom;
  args.capacity = 8;
  char *text = nullptr;
  if (CxPrintfProcessFmts(format, &fmts, &args) == 0 && fillAll(args, parms)) {
    CxStringBuff buffer{};
    int error = 0;
    cxPrintfEmitAll(nullptr, &buffer, &fmts, &args, &error);
    if (error == 0) text = buffer.data != nullptr ? CxStringBuffTakeStr(&buffer) : BryStringDup("");
    CxStringBuffDiscard(&buffer);
  }
  cxPrintfFmtListDiscard(&fmts);
  cxPrintfArgListDiscard(&args);
  return text;
}

// The parameter as the only member of a list, so that it gets the same type check.
char *vlgIntlFormatOneParm(const char *format, const VlgParm *parm) {
  if (format == nullptr || parm == nullptr) return nullptr;
  VlgParmList list = vlgIntlAllocParmList();
  if (list == nullptr) return nullptr;
  char *text = vlgIntlParmListAppend(list, parm) != 0 ? vlgIntlFormatParms(format, list) : nullptr;
  vlgIntlFreeParmList(list);
  return text;
}
