// The security toolkit's SSL library (libvlx7ssl.so): TLS client environments and connections,
// configured through numbered attributes and moving their bytes through the caller's I/O
// callbacks. Every call returns 0 or one of the codes below; vlx_strerror gives its text.
//
// Handles: an environment handle is opened, configured with attributes, initialised once and
// closed; connections are opened on an initialised environment, configured, handshaken with
// vlx_secure_soc_init, read and written, and closed. Both kinds are opaque vlx_handle values.
// A text attribute is handed with its length; length 0 means a zero-terminated text. A text
// read back (vlx_attribute_get_buffer) and a certificate information list belong to the handle:
// they stay valid until the attribute changes, the next query of the same kind, or the close.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *vlx_handle;

// Return codes.
enum {
  VLX_OK = 0,
  VLX_ERR_BAD_ARGUMENT = 401,   // an argument is missing or out of range
  VLX_ERR_NO_MEMORY = 402,
  VLX_ERR_BAD_HANDLE = 403,     // empty handle, or a handle of the other kind
  VLX_ERR_BAD_ATTRIBUTE = 404,  // attribute unknown, or not one of this handle kind or call
  VLX_ERR_BAD_VALUE = 405,      // enumeration value or number not accepted for the attribute
  VLX_ERR_BAD_STATE = 406,      // set after init, init twice, I/O before the handshake
  VLX_ERR_NO_CERTIFICATE = 407, // no private entry under the own certificate's label
  VLX_ERR_KEYRING = 408,        // key database missing, damaged or not opened by the password
  VLX_ERR_STASH = 409,          // stash file missing or damaged
  VLX_ERR_IO = 410,             // I/O callback failure, time-out or stop
  VLX_ERR_NO_CIPHERS = 411,     // the cipher lists leave no usable suite
  VLX_ERR_INTERNAL = 412,       // failure inside the TLS library
  VLX_ERR_UNTRUSTED = 413,      // peer certificate not trusted, or its name does not match
  VLX_ERR_CERT_DATES = 414,     // a certificate has expired or is not yet valid
  VLX_ERR_PROTOCOL = 415,       // the peer sent something that is not valid TLS
  VLX_ERR_OWN_CERTIFICATE = 416,// the own certificate or its key cannot be used
  VLX_ERR_REFUSED = 417,        // refused by the peer, no common protocol or cipher suite
  VLX_ERR_CLOSED = 420          // the peer ended the stream
};

// Attribute numbers. E: environment handle, C: connection handle.
enum {
  VLX_IOCALLBACK_USERDATA = 200,  // C text: handed to both callbacks as their user data (settable any time)
  VLX_KEYRING_FILE = 201,         // E text: key database path
  VLX_KEYRING_LABEL = 203,        // E text: label of the own (client) certificate
  VLX_KEYRING_STASH_FILE = 204,   // E text: stash file of the key database's password
  VLX_V2_CIPHER_SPECS = 205,      // E text: always empty, SSL V2 is not supported
  VLX_V3_CIPHER_SPECS = 206,      // E text: two hex digits per suite 0x00,0xNN (TLS 1.2)
  VLX_SESSION_ID = 212,           // C text, read: session id in hex, after the handshake
  VLX_PEER_ID = 217,              // C text: peer id (set: cached one to offer; get: this peer's)
  VLX_TLS_CIPHER_SPECS = 218,     // E text: four hex digits per ECDHE or TLS 1.3 suite
  VLX_SERVER_HOST = 219,          // C text: server host, sent as SNI and checked in its cert
  VLX_FD = 300,                   // C number: socket descriptor handed to the callbacks
  VLX_V2_SESSION_TIMEOUT = 301,   // E number, seconds
  VLX_V3_SESSION_TIMEOUT = 302,   // E number, seconds
  VLX_V2_SID_CACHE_SIZE = 304,    // E number: accepted, unused
  VLX_V3_SID_CACHE_SIZE = 305,    // E number: sessions kept by the environment (0 = none)
  VLX_CIPHER_V2 = 403,            // E enum: VLX_CIPHER_V2_ON / _OFF (always off)
  VLX_CIPHER_V3 = 404,            // E enum: VLX_CIPHER_V3_ON / _OFF
  VLX_HANDSHAKE_STATUS = 406,     // C enum, read: VLX_HANDSHAKE_NEW / _RESUMED
  VLX_PROTOCOL_TLSV1 = 407,       // E enum: VLX_PROTOCOL_TLSV1_ON / _OFF
  VLX_CLOSE_OPTION = 411,         // E enum: VLX_CLOSE_IMMEDIATE / VLX_CLOSE_DELAYED
  VLX_FIPS_MODE = 415,            // E enum: VLX_FIPS_ON / VLX_FIPS_OFF
  VLX_CRYPTO_PROVIDER = 416,      // E enum: VLX_PROVIDER_DEFAULT / VLX_PROVIDER_NAX
  VLX_DES_DEPRECATED = 432,       // E enum: 1 deprecated DES algorithms not used, 0 allowed
  VLX_OWN_CERT_INFO = 701,        // E cert info, after init: the own certificate
  VLX_IO_CALLBACK = 800           // E callback: a VlxIoCallbacks record
};

// Enumeration values.
enum {
  VLX_CIPHER_V2_ON = 510,
  VLX_CIPHER_V2_OFF = 511,
  VLX_CIPHER_V3_ON = 512,
  VLX_CIPHER_V3_OFF = 513,
  VLX_HANDSHAKE_NEW = 516,
  VLX_HANDSHAKE_RESUMED = 517,
  VLX_PROTOCOL_TLSV1_ON = 518,
  VLX_PROTOCOL_TLSV1_OFF = 519,
  VLX_CLOSE_IMMEDIATE = 535,  // close refuses while connections are open
  VLX_CLOSE_DELAYED = 536,    // close frees the environment after its last connection
  VLX_FIPS_ON = 544,
  VLX_FIPS_OFF = 545,
  VLX_PROVIDER_DEFAULT = 546,
  VLX_PROVIDER_NAX = 547
};

// Element ids of a certificate information list.
enum {
  VLX_CERT_SUBJECT = 600,        // the whole subject, one line
  VLX_CERT_ISSUER = 601,         // the whole issuer, one line
  VLX_CERT_COMMON_NAME = 610,
  VLX_CERT_COUNTRY = 613,
  VLX_CERT_ORGANIZATION = 614,
  VLX_CERT_ORG_UNIT = 615,
  VLX_CERT_VALIDITY_START = 662, // "YYYY-MM-DD hh:mm:ss" UTC
  VLX_CERT_VALIDITY_END = 663
};

// One element of a certificate information list: value_length bytes (zero-terminated too).
typedef struct VlxCertInfoElement {
  int element_id;
  char *value;
  int value_length;
  struct VlxCertInfoElement *next;
} VlxCertInfoElement;

// I/O callbacks (attribute 800). receive: bytes received, 0 when the peer closed, -1 on a
// failure, time-out or stop. send: bytes sent (the toolkit repeats short sends), -1 on failure.
// user_data is the connection's attribute 200 text (or null).
typedef int (*VlxReceiveCallback)(int fd, void *buffer, int length, char *user_data);
typedef int (*VlxSendCallback)(int fd, const void *buffer, int length, char *user_data);
typedef struct VlxIoCallbacks {
  VlxReceiveCallback receive;
  VlxSendCallback send;
  void *reserved1;  // must be empty
  void *reserved2;  // must be empty
} VlxIoCallbacks;

int vlx_environment_open(vlx_handle *environment);
int vlx_environment_init(vlx_handle environment);
// Empties *environment. With VLX_CLOSE_DELAYED the environment lives on until its last
// connection is closed.
int vlx_environment_close(vlx_handle *environment);
int vlx_secure_soc_open(vlx_handle environment, vlx_handle *connection);
// The TLS handshake, as a client, over the connection's descriptor and callbacks.
int vlx_secure_soc_init(vlx_handle connection);
// Sends close_notify when the connection is up, frees it and empties *connection.
int vlx_secure_soc_close(vlx_handle *connection);
// Up to length bytes; *bytes_read is their count. VLX_ERR_CLOSED at the end of the stream.
int vlx_secure_soc_read(vlx_handle connection, char *buffer, int length, int *bytes_read);
// Sends all length bytes or fails; *bytes_written is length on success.
int vlx_secure_soc_write(vlx_handle connection, const char *buffer, int length, int *bytes_written);
int vlx_attribute_set_buffer(vlx_handle handle, int attribute, const char *buffer, int length);
// *buffer is empty and *length 0 for an unset text.
int vlx_attribute_get_buffer(vlx_handle handle, int attribute, char **buffer, int *length);
int vlx_attribute_set_numeric_value(vlx_handle handle, int attribute, int value);
int vlx_attribute_get_numeric_value(vlx_handle handle, int attribute, int *value);
int vlx_attribute_set_enum(vlx_handle handle, int attribute, int value);
int vlx_attribute_get_enum(vlx_handle handle, int attribute, int *value);
// VLX_ERR_NO_CERTIFICATE when the environment has no own certificate.
int vlx_attribute_get_cert_info(vlx_handle handle, int attribute, VlxCertInfoElement **list);
int vlx_attribute_set_callback(vlx_handle handle, int attribute, const void *callbacks);
// Text of a code; never null (unknown codes have a text too).
const char *vlx_strerror(int code);

#ifdef __cplusplus
}
#endif
