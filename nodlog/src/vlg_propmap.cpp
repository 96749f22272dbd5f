// Typed property text in the C locale and the delimiter tokenizer.
#include "vlg_propmap.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "bry_memory.h"
#include "bry_string.h"

namespace {

void setValid(uint8_t *valid, bool ok) {
  if (valid != nullptr) *valid = ok ? 1 : 0;
}

// The blanks sscanf skips before a number.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A C locale made once, for the floating-point parsers.
locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Reads a leading integer as sscanf "%d" / "%lld" would, but with a range check: blanks, an
// optional sign, at least one digit; the rest of the text is ignored.
template <class T>
T parseInteger(const char *text, uint8_t *valid) {
  setValid(valid, false);
  if (text == nullptr) return 0;
  while (isBlank(*text)) ++text;
  if (*text == '+') {
    ++text;
    if (*text == '-') return 0;
  }
  T value = 0;
  const char *end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, value, 10);
  if (ec != std::errc() || ptr == text) return 0;
  setValid(valid, true);
  return value;
}

template <class T, class Parse>
T parseFloating(const char *text, uint8_t *valid, Parse parse) {
  setValid(valid, false);
  if (text == nullptr) return 0;
  locale_t loc = cLocale();
  if (loc == static_cast<locale_t>(nullptr)) return 0;
  char *end = nullptr;
  T value = parse(text, &end, loc);
  if (end == text) return 0;
  setValid(valid, true);
  return value;
}

// A new copy of the first n bytes of text.
char *dupRange(const char *text, size_t n) {
  auto *copy = static_cast<char *>(BryMemoryMalloc(n + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// The text form of value in room: decimal for an integer, printf "%f" in the C locale (fixed
// notation, six digits after the point) for a double; false when it does not fit (it always does).
template <class T, size_t N>
bool textIn(T value, char (&room)[N]) {
  std::to_chars_result r;
  if constexpr (std::is_integral_v<T>)
    r = std::to_chars(room, room + N - 1, value);
  else
    r = std::to_chars(room, room + N - 1, value, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return false;
  *r.ptr = '\0';
  return true;
}

// Room for the text of any integer, and for "%f" of any double (309 digits before the point).
template <class T>
constexpr size_t kTextRoom = std::is_integral_v<T> ? 32 : 400;

// use(text) with the text form of value made on the stack; use's empty result when it cannot
// be made. The typed setters store that text as the single copy: no text block in between.
template <class T, class Use>
auto withText(T value, Use use) {
  char room[kTextRoom<T>];
  return textIn(value, room) ? use(room) : decltype(use(room)){};
}

template <class T>
char *dupText(T value) {
  return withText(value, BryStringDup);
}

template <class T>
int putText(VlgStringToStringMap map, const char *name, T value) {
  return withText(value, [map, name](const char *text) {
    return vlgIntlStringToStringMapPut(map, name, text);
  });
}

bool isDelimiter(const char *delimiters, char c) {
  return c != '\0' && std::strchr(delimiters, c) != nullptr;
}

bool noDelimiters(const VlgStrTok &it) {
  return it.delimiters == nullptr || it.delimiters[0] == '\0';
}

const char *skipDelimiters(const VlgStrTok &it) {
  const char *p = it.position;
  while (isDelimiter(it.delimiters, *p)) ++p;
  return p;
}

const char *tokenEnd(const VlgStrTok &it, const char *start) {
  const char *p = start;
  while (*p != '\0' && !isDelimiter(it.delimiters, *p)) ++p;
  return p;
}

}  // namespace

uint8_t vlgPropStrToBool(const char *text, uint8_t *valid) {
  setValid(valid, false);
  if (text == nullptr) return 0;
  if (BryStringICmp(text, "true") == 0) {
    setValid(valid, true);
    return 1;
  }
  if (BryStringICmp(text, "false") == 0) setValid(valid, true);
  return 0;
}

char vlgPropStrToChar(const char *text, uint8_t *valid) {
  setValid(valid, text != nullptr);
  return text != nullptr ? text[0] : 0;
}

int32_t vlgPropStrToInt32(const char *text, uint8_t *valid) {
  return parseInteger<int32_t>(text, valid);
}
int64_t vlgPropStrToInt64(const char *text, uint8_t *valid) {
  return parseInteger<int64_t>(text, valid);
}

float vlgPropStrToFloat32(const char *text, uint8_t *valid) {
  return parseFloating<float>(
      text, valid, [](const char *t, char **e, locale_t l) { return strtof_l(t, e, l); });
}

double vlgPropStrToFloat64(const char *text, uint8_t *valid) {
  return parseFloating<double>(
      text, valid, [](const char *t, char **e, locale_t l) { return strtod_l(t, e, l); });
}

char *vlgPropBoolToStr(int value) { return BryStringDup(value == 1 ? "true" : "false"); }
char *vlgPropCharToStr(char value) { return dupRange(&value, value != '\0' ? 1 : 0); }
char *vlgPropInt32ToStr(int32_t value) { return dupText(value); }
char *vlgPropInt64ToStr(int64_t value) { return dupText(value); }
char *vlgPropFloat32ToStr(float value) { return dupText(static_cast<double>(value)); }
char *vlgPropFloat64ToStr(double value) { return dupText(value); }

char *VlgGetMapProp(VlgStringToStringMap map, const char *name, uint8_t *found) {
  char *value = nullptr;
  if (vlgIntlStringToStringMapGetNode(map, name) != nullptr)
    value = vlgIntlStringToStringMapGet(map, name);
  if (found != nullptr) *found = value != nullptr ? 1 : 0;
  return value;
}

namespace {

template <class T, class Convert>
T getTyped(VlgStringToStringMap map, const char *name, uint8_t *valid, Convert convert) {
  char *text = VlgGetMapProp(map, name, nullptr);
  T value = convert(text, valid);
  BryMemoryFree(text);
  return value;
}

}  // namespace

uint8_t VlgGetMapPropBool(VlgStringToStringMap m, const char *n, uint8_t *v) {
  return getTyped<uint8_t>(m, n, v, vlgPropStrToBool);
}
char VlgGetMapPropChar(VlgStringToStringMap m, const char *n, uint8_t *v) {
  return getTyped<char>(m, n, v, vlgPropStrToChar);
}
int32_t VlgGetMapPropInt(VlgStringToStringMap m, const char *n, uint8_t *v) {
  return getTyped<int32_t>(m, n, v, vlgPropStrToInt32);
}
int64_t VlgGetMapPropLong(VlgStringToStringMap m, const char *n, uint8_t *v) {
  return getTyped<int64_t>(m, n, v, vlgPropStrToInt64);
}
float VlgGetMapPropFloat(VlgStringToStringMap m, const char *n, uint8_t *v) {
  return getTyped<float>(m, n, v, vlgPropStrToFloat32);
}
double VlgGetMapPropDouble(VlgStringToStringMap m, const char *n, uint8_t *v) {
  return getTyped<double>(m, n, v, vlgPropStrToFloat64);
}

int VlgSetMapProp(VlgStringToStringMap map, const char *name, const char *value) {
  return vlgIntlStringToStringMapPut(map, name, value);
}

int VlgSetMapPropBool(VlgStringToStringMap m, const char *n, int v) {
  return vlgIntlStringToStringMapPut(m, n, v == 1 ? "true" : "false");
}
int VlgSetMapPropChar(VlgStringToStringMap m, const char *n, char v) {
  const char text[2] = {v, '\0'};
  return vlgIntlStringToStringMapPut(m, n, text);
}
int VlgSetMapPropInt(VlgStringToStringMap m, const char *n, int32_t v) {
  return putText(m, n, v);
}
int VlgSetMapPropLong(VlgStringToStringMap m, const char *n, int64_t v) {
  return putText(m, n, v);
}
int VlgSetMapPropFloat(VlgStringToStringMap m, const char *n, float v) {
  return putText(m, n, static_cast<double>(v));
}
int VlgSetMapPropDouble(VlgStringToStringMap m, const char *n, double v) {
  return putText(m, n, v);
}

VlgStrTok VlgStrTokIterator(const char *text, const char *delimiters) {
  return VlgStrTok{text, delimiters};
}

int VlgStrTokIterHasNext(VlgStrTok it) {
  if (it.position == nullptr || it.position[0] == '\0') return 0;
  if (noDelimiters(it)) return 1;
  return *skipDelimiters(it) != '\0' ? 1 : 0;
}

char *VlgStrTokIterGet(VlgStrTok it) {
  if (VlgStrTokIterHasNext(it) == 0) return nullptr;
  if (noDelimiters(it)) return dupRange(it.position, 1);
  const char *start = skipDelimiters(it);
  return dupRange(start, static_cast<size_t>(tokenEnd(it, start) - start));
}

VlgStrTok VlgStrTokIterNext(VlgStrTok it) {
  if (VlgStrTokIterHasNext(it) == 0) return it;
  if (noDelimiters(it)) return VlgStrTok{it.position + 1, it.delimiters};
  return VlgStrTok{tokenEnd(it, skipDelimiters(it)), it.delimiters};
}
