// Deriving and caching an event's message id.
#include "vlg_filter_msgid.h"

#include "bry_memory.h"
#include "cx_kmvid.h"
#include "vlg_bind.h"

// Works on owned copies: an id already in the event is only fetched, freed and kept, otherwise the
// bound text is parsed and freed after the id found is stored.
void vlgIntlCacheEventMessageId(VlgEvent event) {
  if (event == nullptr) return;
  char *id = VlgGetEventMessageId(event);
  if (id != nullptr) {
    BryMemoryFree(id);
    return;
  }
  char *text = VlgBindEventMsg(event, vlgIntlBindI18Msg);
  CxKMVID found = CxParseKMVID(text);
  VlgSetEventMessageId(event, found.length > 0 ? found.identifier : "");
  BryMemoryFree(text);
}
