// The two steps of message binding that rest on the i18n library's catalogs and on the
// toolkit's printing engine.
#pragma once
#include "vlg_i18msg.h"
#include "vlg_instances.h"
#include "vlg_parm.h"

// A new copy of the text the message stands for in UTF-8: the catalog text of (set, key) in
// the message's locale when it has a catalog and the catalog holds the message, else its default
// text; NULL when there is none or no memory.
char *vlgIntlCatalogText(VlgI18Msg msg);

// VlgAprintf's work: the parameters formatted into format, NULL when the format is refused.
char *vlgIntlFormatParms(const char *format, VlgParmList parms);
// The same by parsing the whole format before anything is emitted, the way every format can
// take; vlgIntlFormatParms uses it for what a single pass gives up on.
char *vlgIntlFormatParmsInTwoPhases(const char *format, VlgParmList parms);

// One parameter formatted with a caller's format (bool and char as int, float as double); NULL
// when the format does not take exactly that parameter.
char *vlgIntlFormatOneParm(const char *format, const VlgParm *parm);
