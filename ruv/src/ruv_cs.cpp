// Code-set handles: the built-in handles, handles built from table files, duplicates and the
// default handle.
#include "ruv_cs.h"

#include <cstdlib>
#include <cstring>

#include "ruv_cs_internal.h"
#include "ruv_cs_search.h"
#include "ruv_init.h"
#include "ruv_init_internal.h"
#include "ruv_table.h"

namespace {

ruv_cs_t make_builtin(uint16_t type, const char *name) {
  ruv_cs_t cs{};
  cs.type = type;
  // The struct starts zeroed and one byte is held back, so the name stays NUL-terminated even when
  // cut.
  strncpy(cs.name, name, sizeof cs.name - 1);
  return cs;
}

}  // namespace

ruv_cs_t utf8_uc_ch_t = make_builtin(RUV_CONV_UTF8, "UTF8");
ruv_cs_t os_uc_ch_t = make_builtin(RUV_CONV_INTERNAL, "OS");
ruv_cs_t *const utf8_cs = &utf8_uc_ch_t;
ruv_cs_t *const os_cs = &os_uc_ch_t;
ruv_cs_t *def_cs = &os_uc_ch_t;
ruv_cs_t *os_loc_cs = &os_uc_ch_t;

ruv_cs_t *ruv_resolve_cs(ruv_cs_t *cs) {
  if (cs != nullptr) return cs;
  if (!ruv_initialized) ruv_init();
  return def_cs;
}

ruv_cs_t *cs_new(const char *name) {
  if (strcmp(name, "UTF8") == 0) return utf8_cs;
  auto *cs = static_cast<ruv_cs_t *>(calloc(1, sizeof(ruv_cs_t)));
  if (cs == nullptr) return nullptr;
  if (strcmp(name, "INTERNAL37") == 0) {
    cs->type = RUV_CONV_INTERNAL;
    return cs;
  }
  unsigned size = 0;
  unsigned char *img = get_table(name, &size);
  if (img == nullptr) {
    free(cs);
    return nullptr;
  }
  // The handle now owns the image: tableShared is still 0 from calloc, so ruv_cs_free releases the
  // table with it.
  cs->table = img;
  cs->tableSize = size;
  cs->hdrParam2 = tab_le16(img + kTabParam2);
  memcpy(cs->hdrParamBytes, img + kTabParamBytes, sizeof cs->hdrParamBytes);
  cs->hdrParam1 = tab_le16(img + kTabParam1);
  cs->loaded = 1;
  cs->type = table_type(img);
  // Validation has found the NUL inside the name field.
  strncpy(cs->name, reinterpret_cast<const char *>(img + kTabName), sizeof cs->name - 1);
  return cs;
}

ruv_cs_t *ruv_cs_new(const char *name) {
  if (name == nullptr) return nullptr;
  // A name with a separator is a path and skips normalisation, which would strip the separators.
  if (strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr) return cs_new(name);
  char normal[kRuvMaxCsName + 1];
  // "iso-8859-1" becomes "ISO88591"; a name such as "KDN" leaves nothing and is refused.
  if (get_table_name(name, normal, sizeof normal) != 0 || normal[0] == '\0') return nullptr;
  return cs_new(normal);
}

int ruv_cs_free(ruv_cs_t *cs) {
  if (cs == nullptr || cs == utf8_cs || cs == os_cs) return 0;
  // Both globals are reset before the memory goes. When they share one handle, ruv_uninit's second
  // ruv_cs_free call thus gets os_cs and does nothing.
  if (cs == def_cs) def_cs = os_cs;
  if (cs == os_loc_cs) os_loc_cs = os_cs;
  if (!cs->tableShared) free(cs->table);
  free(cs);
  return 0;
}

ruv_cs_t *ruv_dup_handle(ruv_cs_t *cs) {
  cs = ruv_resolve_cs(cs);
  auto *dup = static_cast<ruv_cs_t *>(malloc(sizeof(ruv_cs_t)));
  if (dup == nullptr) return nullptr;
  *dup = *cs;
  // The copy starts in the initial shift state with its own substitution count, but borrows the
  // table, so the handle that owns the table must outlive it.
  dup->encodeState = dup->decodeState = 0;
  dup->subs = 0;
  dup->tableShared = 1;
  return dup;
}

unsigned char *ruv_cs_table(ruv_cs_t *cs, unsigned *size) {
  cs = ruv_resolve_cs(cs);
  if (size != nullptr) *size = cs->table != nullptr ? cs->tableSize : 0;
  return cs->table;
}

int ruv_set_def_cs(ruv_cs_t *cs) {
  // Start-up comes first, since a later ruv_init would overwrite the choice made here. ruv_init
  // sets its flag before calling this function, so the two do not recurse.
  if (!ruv_initialized) ruv_init();
  // The handle is stored, not copied, and the previous default is not released; ruv_uninit frees
  // whichever handle is the default by then.
  def_cs = cs != nullptr ? cs : os_cs;
  return 0;
}

ruv_cs_t *ruv_get_def_cs(void) { return ruv_resolve_cs(nullptr); }

const char *ruv_get_cs_name(ruv_cs_t *cs) { return ruv_resolve_cs(cs)->name; }
