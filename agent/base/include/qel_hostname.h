// A name or address for this host that the server communication sends with its requests: the
// host name, or when that is empty the first IPv4 interface address other than 127.0.0.1.
#pragma once

// Fills buf (size bytes) with the host name or a dotted IPv4 address; 0, or -1 when the host
// name cannot be read. 0 with an empty buffer when the name is empty and no address qualifies.
int qel_get_hostname(char *buf, int size);
// -1 when text begins with "127.0.0.1"; otherwise clears buf and copies at most size-1
// characters of text into it, 0.
int is_ip_ok(char *buf, int size, const char *text);
