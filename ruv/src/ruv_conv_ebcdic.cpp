// EBCDIC converters: single-byte code sets (type 8) and stateful double-byte ones (type 4),
// where 0x0E shifts out to two-byte characters and 0x0F back in. Invariant characters go
// through the built-in tables, everything else through the handle's table image.
#include "ruv_conv_family.h"
#include "ruv_conv_table_parts.h"

using namespace ruv_conv;

namespace {

constexpr uint32_t kFirstLead = 0x40;  // inside a run, bytes from here (but 0xFF) lead two bytes

bool invariant_value(uint32_t u) { return u < 256 && invar_ucs_to_eb[u]; }

// A value into EBCDIC: the substitute stands for the EBCDIC question mark, which is invariant.
uint32_t value_or_question(uint32_t u) { return u == kNoValue ? kQuestionMark : u; }

struct dec_ebcdic_sbcs {
  using unit = unsigned char;
  sbcs_map map;
  explicit dec_ebcdic_sbcs(ruv_cs_t *cs) : map(cs) {}
  [[gnu::always_inline]] int decode(ruv_cs_t *, const unit *&p, const unit *, uint32_t &value) const {
    uint32_t b = *p++;
    if (invar_eb_to_ucs[b]) {
      value = def_eb_to_ucs[b];
    } else {
      map.lookup(b, value);
    }
    return kDecChar;
  }
};

struct enc_ebcdic_sbcs {
  using unit = unsigned char;
  sbcs_reverse reverse;
  explicit enc_ebcdic_sbcs(ruv_cs_t *cs) : reverse(cs) {}
  [[gnu::always_inline]] int encode(ruv_cs_t *, uint32_t u, unit *o, unit *end) const {
    u = value_or_question(u);
    if (invariant_value(u)) {
      *o = def_ucs_to_eb[u];
      return 1;
    }
    if (u > 0xFFFF) return kNoMap;
    return reverse.encode(u, o, end);
  }
};

struct dec_ebcdic_dbcs {
  using unit = unsigned char;
  dbcs_rows rows;
  explicit dec_ebcdic_dbcs(ruv_cs_t *cs) : rows(cs) {}
  [[gnu::always_inline]] int decode(ruv_cs_t *cs, const unit *&p, const unit *end, uint32_t &value) const {
    uint32_t b = *p;
    uint16_t v;
    if (cs->decodeState == 0) {
      if (b == kEbcdicShiftOut) {
        cs->decodeState = 1;
        ++p;
        return kDecShift;
      }
      ++p;
      if (invar_eb_to_ucs[b]) {
        value = def_eb_to_ucs[b];
        return kDecChar;
      }
      v = rows.single(b);
    } else if (b < kFirstLead || b == 0xFF) {
      ++p;
      if (b == kEbcdicShiftIn) {
        cs->decodeState = 0;
        return kDecShift;
      }
      value = def_eb_to_ucs[b];
      return kDecChar;
    } else {
      if (end - p < 2) return kDecCut;
      v = rows.pair(b, p[1]);
      p += 2;
    }
    set_table_value(value, v);
    return kDecChar;
  }
};

struct enc_ebcdic_dbcs {
  using unit = unsigned char;
  table_ref t;
  explicit enc_ebcdic_dbcs(ruv_cs_t *cs) : t(cs->table) {}
  [[gnu::always_inline]] int encode(ruv_cs_t *cs, uint32_t u, unit *o, unit *end) const {
    u = value_or_question(u);
    const bool inRun = cs->encodeState != 0;
    if (invariant_value(u)) {
      // U+000E is the shift-out byte itself: after it the output is inside a run.
      unsigned char b = def_ucs_to_eb[u];
      if (!inRun) {
        *o = b;
        if (u == kEbcdicShiftOut) cs->encodeState = 1;
        return 1;
      }
      if (end - o < 2) return kNoRoom;
      o[0] = kEbcdicShiftIn;
      o[1] = b;
      cs->encodeState = u == kEbcdicShiftOut;
      return 2;
    }
    if (u > 0xFFFF) return kNoMap;
    uint16_t code = dbcs_code(t, u);
    if (code == kTabNone) return kNoMap;
    if (inRun) {
      if (end - o < 2) return kNoRoom;
      if (code < 256) {
        o[0] = kEbcdicShiftIn;
        o[1] = unit(code);
        cs->encodeState = 0;
      } else {
        o[0] = unit(code >> 8);
        o[1] = unit(code);
      }
      return 2;
    }
    if (code < 256) {
      *o = unit(code);
      return 1;
    }
    if (end - o < 3) return kNoRoom;
    o[0] = kEbcdicShiftOut;
    o[1] = unit(code >> 8);
    o[2] = unit(code);
    cs->encodeState = 1;
    return 3;
  }
};

// Closing call out of Unicode: a pending shift-out run ends with a shift-in.
struct close_ebcdic_shift {
  template <class Out> static int close(ruv_cs_t *cs, Out **out, Out *end) {
    if (cs->encodeState == 0) return RUV_CONV_DONE;
    if (*out >= end) return RUV_CONV_OUT_FULL;
    *(*out)++ = kEbcdicShiftIn;
    cs->encodeState = 0;
    return RUV_CONV_DONE;
  }
};

}  // namespace

RUV_CONV_DEFINE_FAMILY(ebcdic_sbcs, dec_ebcdic_sbcs, enc_ebcdic_sbcs, close_encode_state, dec_utf8_basic, dec_unit)
RUV_CONV_DEFINE_FAMILY(ebcdic_dbcs, dec_ebcdic_dbcs, enc_ebcdic_dbcs, close_ebcdic_shift, dec_utf8_basic, dec_unit)
