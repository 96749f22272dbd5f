// The problem-determination XML formatter class vlg_xmlformatter: one Message or Trace element
// per event, with the time, product elements, text, attributes, source, thread and process,
// and the catalog reference of messages. Every inserted value is escaped, so that outside text
// can neither forge nor break a record.
#pragma once
#include "vlg_event.h"
#include "vlg_handles.h"

// Class variables (seven bytes).
struct VlgPDXMLFormatterVars {
  uint8_t docInfoPending;    // 1: the next record starts with the document-level elements
  uint8_t singleComponent;   // 1: Component once per document
  uint8_t singleProduct;     // 1: ProductId once per document
  uint8_t singleProductId;   // 1: ProductInstance once per document
  uint8_t singleServer;      // 1: Server once per document
  uint8_t forceAsMessage;
  uint8_t forceAsTrace;
};

void *VlgPDXMLFormatterFAllocVars(void);
void VlgPDXMLFormatterFFreeVars(void *vars);
// The record; NULL for a missing formatter, event or class variables.
char *VlgPDXMLFormatterFFormat(VlgObject formatter, VlgEvent event);
// No text; the header request marks the document-level elements pending.
char *VlgPDXMLFormatterFGetHeader(VlgObject formatter);
char *VlgPDXMLFormatterFGetTrailer(VlgObject formatter);
// The six single/force flags ("true"/"false" in any case, else 0); other names go to
// VlgBasicFormatterFCfgChange.
void VlgPDXMLFormatterFCfgChange(VlgObject formatter, const char *name);
// Stores the id derived from the bound text in an event that has none ("" when none is found).
void vlgPDXMLFormatterCacheMessageID(VlgObject formatter, VlgEvent event);
