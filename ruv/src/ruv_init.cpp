// Library start-up and end, the code-set name rule, and the NLSPATH / RUVDIR setters.
#include "ruv_init.h"

#include <langinfo.h>
#include <clocale>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ruv_cs.h"
#include "ruv_cs_internal.h"
#include "ruv_init_internal.h"

unsigned char ruv_initialized = 0;

namespace {

constexpr size_t kNameBuf = kRuvMaxCsName + 1;

// The strings this library last handed to putenv.
char *nls_path = nullptr;
char *ruvdir = nullptr;

// Builds "<var>=<a><b><c>", hands it to the environment and keeps it in *slot, releasing the
// string held before only afterwards. Returns 0, -1 when out of memory (nothing changes).
int put_env_string(char **slot, const char *var, const char *a, const char *b, const char *c) {
  size_t len = strlen(var) + 1 + strlen(a) + strlen(b) + strlen(c) + 1;
  char *s = static_cast<char *>(malloc(len));
  if (s == nullptr) return -1;
  snprintf(s, len, "%s=%s%s%s", var, a, b, c);
  if (putenv(s) != 0) {
    free(s);
    return -1;
  }
  free(*slot);
  *slot = s;
  return 0;
}

// While the environment still holds our string, it is given its own copy of the value before
// the string is released, so that it never points at freed memory and the value stays visible.
// A variable the process has set or removed since no longer refers to the string and is left
// as the process made it.
void release_env_string(char **slot, const char *var) {
  if (*slot == nullptr) return;
  const char *value = strchr(*slot, '=') + 1;
  if (getenv(var) == value && setenv(var, value, 1) != 0) unsetenv(var);
  free(*slot);
  *slot = nullptr;
}

bool is_os_alias(const char *upper) {
  return strcmp(upper, "DOS") == 0 || strcmp(upper, "WIN") == 0 || strcmp(upper, "OS") == 0;
}

void upper_into(char *buf, const char *src) {
  size_t i = 0;
  for (; src[i] != '\0' && i < kRuvMaxCsName; ++i) buf[i] = char(toupper(static_cast<unsigned char>(src[i])));
  buf[i] = '\0';
}

}  // namespace

int get_cs_name(void *, char *out, size_t size) {
  if (size == 0) return 1;
  out[0] = '\0';
  setlocale(LC_ALL, "");
  const char *cs = nl_langinfo(CODESET);
  if (cs == nullptr || *cs == '\0') cs = "ISO88591";
  strncpy(out, cs, size - 1);
  out[size - 1] = '\0';
  return 0;
}

int get_alias(char *, size_t) { return 1; }

int get_table_name(const char *name, char *out, size_t size) {
  if (size == 0) return 1;
  out[0] = '\0';
  if (strlen(name) > kRuvMaxCsName) return 1;  // refused rather than cut
  char work[kNameBuf];
  upper_into(work, name);
  if (is_os_alias(work)) {
    char os[kNameBuf];
    get_cs_name(nullptr, os, sizeof os);
    upper_into(work, os);
  }
  const char *p = strncmp(work, "KDN", 3) == 0 ? work + 3 : work;
  size_t n = 0;
  for (; *p != '\0' && n + 1 < size; ++p)
    if ((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) out[n++] = *p;
  out[n] = '\0';
  get_alias(out, size);
  return 0;
}

int ruv_os_cs_name(char *out, size_t size) {
  if (size == 0) return 0;
  get_table_name("OS", out, size);
  return 0;
}

int ruv_init(void) {
  if (ruv_initialized) return 0;
  ruv_initialized = 1;

  const char *wanted = getenv("RUV_CODESET");
  if (wanted == nullptr || *wanted == '\0') wanted = "OS";
  char name[kNameBuf];
  ruv_cs_t *cs = nullptr;
  if (get_table_name(wanted, name, sizeof name) == 0) cs = ruv_cs_new(name);
  if (cs == nullptr) cs = ruv_cs_new("DEFAULT");
  if (cs != nullptr) ruv_set_def_cs(cs);

  ruv_os_cs_name(name, sizeof name);
  cs = ruv_cs_new(name);
  if (cs == nullptr) cs = ruv_cs_new("OSDEFAULT");
  if (cs != nullptr) os_loc_cs = cs;
  return 0;
}

int ruv_uninit(void) {
  if (!ruv_initialized) return 0;
  ruv_initialized = 0;
  ruv_cs_free(def_cs);
  ruv_cs_free(os_loc_cs);
  // The built-in UTF-8 handle is never freed, so freeing does not reset a pointer to it: a
  // later start that finds no table must begin from the pass-through handles again.
  def_cs = os_cs;
  os_loc_cs = os_cs;
  release_env_string(&nls_path, "NLSPATH");
  release_env_string(&ruvdir, "RUVDIR");
  return 0;
}

int ruv_set_nlspath(const char *value) {
  put_env_string(&nls_path, "NLSPATH", value, "", "");
  return 0;
}

int ruv_prepend_nlspath(const char *value) {
  char *copy = strdup(ruv_get_nlspath());
  if (copy == nullptr) return -1;
  int rc = put_env_string(&nls_path, "NLSPATH", value, ":", copy);
  free(copy);
  return rc;
}

const char *ruv_get_nlspath(void) {
  const char *v = getenv("NLSPATH");
  return v != nullptr ? v : "";
}

int ruv_set_dir(const char *dir) {
  put_env_string(&ruvdir, "RUVDIR", dir, "", "");
  return 0;
}

const char *ruv_get_dir(void) {
  const char *v = getenv("RUVDIR");
  return v != nullptr ? v : "";
}
