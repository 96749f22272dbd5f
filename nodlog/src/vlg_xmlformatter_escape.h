// Escaping of text inserted into XML records: attribute values, element text and CDATA
// sections. Characters XML does not allow become '?'.
#pragma once
#include <string>

// Appends s (NULL: nothing) with '&', '<', '>' and '"' written as entities.
void vlgXmlAppendEscaped(std::string &out, const char *s);
// Appends s for the inside of a CDATA section: "]]>" is split across two sections.
void vlgXmlAppendCData(std::string &out, const char *s);
