// KTP service bodies: the service table, the request body writers and the reply body readers.
#include "ktp_bodies.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "net_owners.h"
#include "net_replaced_file.h"
#include "net_stream_io.h"
#include "qel_proptext.h"
#include "qel_trace.h"

using netown::BufferPtr;
using netown::ListPtr;

namespace {

auto logger() { return traceLoggers[TRACE_SERVICES]; }

constexpr char kControlPrefix[] = "<response:";
constexpr int kCatalogLineSize = 2098176;
constexpr int kSelfUpdateLineSize = 1024;
constexpr size_t kGenericLineLimit = 1023;


// The prefix is 10 characters, sizeof less its terminator. The length test comes first so that
// memcmp does not compare beyond a shorter line. Only the start counts: "<response:0>" is a
// control line, while "<response>" is not, as its tenth character differs.
bool isControlLine(const StringBuffer *b) {
  return b->length >= static_cast<int>(sizeof kControlPrefix - 1) &&
         std::memcmp(b->data, kControlPrefix, sizeof kControlPrefix - 1) == 0;
}

// Reads the lines of one body. A line cut short by the end of the stream is still handed out
// (and judged by its content); after it, no more lines come.
class LineReader {
 public:
  LineReader(Stream *stream, StringBuffer *buffer) : stream_(stream), buffer_(buffer) {}
  // KTP_OK with a line in the buffer, 4 when the body has no more lines, 6 when the buffer
  // cannot grow.
  int next() {
    // Once the stream has ended, each further call fails here without touching the stream, so a
    // table loop whose end line never came stops with an error instead of spinning.
    if (ended_) return KTP_DATA_FORMAT_ERROR;
    int rc = fetchLine(stream_, buffer_);
    if (rc == 0) return KTP_INTERNAL_ERROR;
    if (rc < 0) ended_ = true;
    return KTP_OK;
  }
  StringBuffer *line() const { return buffer_; }

 private:
  Stream *stream_;
  StringBuffer *buffer_;
  bool ended_ = false;
};

// Decodes a field in place: false when malformed; *isNull tells "&nil;" (out then "").
bool decodeField(char *field, std::string &out, bool *isNull = nullptr) {
  // The decoder gets the address of a second pointer because it may move it or set it to null, and
  // null is how "&nil;" shows itself. A caller that passes no isNull cannot tell that token from
  // an empty text.
  char *text = field;
  if (decodeKtpToken(&text, static_cast<int>(std::strlen(field))) < 0) return false;
  if (isNull != nullptr) *isNull = text == nullptr;
  out = text != nullptr ? text : "";
  return true;
}

// Decodes a copy, because decodeField writes into its argument and the buffer's own bytes should
// stay as received. The "&nil;" token comes out as an empty string here.
bool decodeLine(StringBuffer *b, std::string &out) {
  std::string copy(b->data, static_cast<size_t>(b->length));
  return decodeField(copy.data(), out);
}

// Copies at most `limit` bytes and always terminates, so a char[256] keeps 255 bytes of a longer
// text. A caller that gives its own limit must keep it at N - 1 or less, or the terminator lands
// outside the array.
template <size_t N>
void copyCut(char (&out)[N], const std::string &text, size_t limit = N - 1) {
  size_t n = text.size() < limit ? text.size() : limit;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Splits the line at "|" into exactly `count` fields.
bool splitRow(StringBuffer *line, size_t count, std::vector<char *> &fields) {
  ListPtr list(createList(sizeof(char *)));
  if (list == nullptr || tokenizeBuffer(line, '|', list.get()) != 1 || entries(list.get()) != count) return false;
  fields.clear();
  for (void *e = getNext(list.get(), nullptr); e != nullptr; e = getNext(list.get(), e))
    fields.push_back(*static_cast<char **>(e));
  return true;
}

// Folds the negative results of the stream writers into KTP_IO_ERROR; zero and positive results
// count as success.
int writeOrFail(int rc) { return rc < 0 ? KTP_IO_ERROR : KTP_OK; }

int writePlainLine(Stream *stream, const std::string &text) { return writeOrFail(writeLine(stream, text.c_str())); }

std::string decimal(qel_int64 value) { return std::to_string(value); }

// The table's rows: id, writer, reader (names are in servicesNames).
struct ServiceRow {
  int id;
  KtpSendFunction send;
  KtpReceiveFunction receive;
};
const ServiceRow kServiceRows[] = {
    {SERVICE_PLUGIN, sendGenericData, nullptr},
    {SERVICE_DOWNLOAD_CATALOG, sendDownloadCatalogData, receiveDownloadCatalogData},
    {SERVICE_DOWNLOAD_PARAMETERS, nullptr, receiveGenericData},
    {SERVICE_SELF_UPDATE, sendSelfUpdateData, receiveSelfUpdateData},
    {SERVICE_UPLOAD_INVENTORY, sendUploadInventoryData, nullptr},
    {SERVICE_UPLOAD_HW_SCAN, sendUploadHwScanData, nullptr},
    {SERVICE_DOWNLOAD_REMOTE_INVENTORY, sendDownloadRemoteInventoryData, receiveDownloadRemoteInventoryData},
    {SERVICE_DOWNLOAD_FILE, sendGenericData, receiveDownloadFileData},
};

// The empty initialisers matter: a slot without a row in kServiceRows must read as null and not as
// a stray pointer.
struct ServiceTable {
  KtpSendFunction send[kServiceSlots] = {};
  KtpReceiveFunction receive[kServiceSlots] = {};
};

// Filled from the rows on first use; setSendFunction and setReceiveFunction change it after.
ServiceTable &table() {
  // The lambda runs once, on the first call from any of the four accessors below. Each row's id
  // indexes the arrays directly, so an id added to kServiceRows must be below kServiceSlots.
  static ServiceTable t = [] {
    ServiceTable filled;
    for (const ServiceRow &r : kServiceRows) {
      filled.send[r.id] = r.send;
      filled.receive[r.id] = r.receive;
    }
    return filled;
  }();
  return t;
}

// Valid ids run from 0 to kServiceSlots - 1. All four accessors test this before they index the
// table.
bool validId(int id) { return id >= 0 && id < kServiceSlots; }

// Frees what the entry owns but not the entry itself, which lives on the stack or in a list.
// Nulling both pointers keeps a second call from freeing the same memory again.
void freeCatalogFile(CatalogFile *f) {
  std::free(f->allocatedText);
  deleteList(f->values);
  f->allocatedText = nullptr;
  f->values = nullptr;
}

// Expects "id|a|b|c": the row "17|1|2|3" gives id 17 and values {1, 2, 3}. The id is 64 bits wide,
// the other three are plain ints.
int parseCatalogComponent(StringBuffer *line, CatalogComponent &c) {
  std::vector<char *> f;
  if (!splitRow(line, 4, f) || stringToQelInt64(f[0], &c.id) != 1) return KTP_DATA_FORMAT_ERROR;
  for (int i = 0; i < 3; ++i)
    if (stringToInt(f[static_cast<size_t>(i) + 1], &c.values[i]) != 1) return KTP_DATA_FORMAT_ERROR;
  return KTP_OK;
}

// One files row into `file` (its allocated parts to be freed by the caller on every path).
int parseCatalogFile(StringBuffer *line, CatalogFile &file) {
  std::vector<char *> f;
  // The eight fields are id, name, value, two numbers, the optional text, the allocated text and
  // the list of values. sendCatalogToFile writes the same order, so a change here has to be made
  // there too.
  if (!splitRow(line, 8, f)) return KTP_DATA_FORMAT_ERROR;
  std::string name, optional, allocated;
  bool optionalNull = false, allocatedNull = false;
  if (stringToQelInt64(f[0], &file.id) != 1 || !decodeField(f[1], name) || stringToQelInt64(f[2], &file.value) != 1 ||
      stringToInt(f[3], &file.numbers[0]) != 1 || stringToInt(f[4], &file.numbers[1]) != 1 ||
      !decodeField(f[5], optional, &optionalNull) || !decodeField(f[6], allocated, &allocatedNull))
    return KTP_DATA_FORMAT_ERROR;
  copyCut(file.name, name);
  // The null token and an empty text both leave an empty string in the array; only optionalTextSet
  // keeps them apart, 0 for null and 1 for empty.
  setNullableString(optionalNull ? nullptr : optional.c_str(), file.optionalText, sizeof file.optionalText,
                    &file.optionalTextSet);
  if (allocateAndSetNullableString(allocatedNull ? nullptr : allocated.c_str(), &file.allocatedText) != 0)
    return KTP_INTERNAL_ERROR;
  file.values = createList(sizeof(qel_int64));
  if (file.values == nullptr) return KTP_INTERNAL_ERROR;
  // A failure here leaves allocatedText and values already allocated. readCatalogTable releases
  // the row after a failed parse as well, so no cleanup is needed at this point.
  if (readQelInt64List(f[7], file.values) != 1) return KTP_DATA_FORMAT_ERROR;
  return KTP_OK;
}

// Rows of one catalog table up to its end line; each row parsed by `parse` and appended.
template <typename Row, typename Parse, typename Append, typename Release>
int readCatalogTable(LineReader &in, const char *name, List *list, int32_t &count, Parse parse, Append add,
                     Release release) {
  for (;;) {
    if (int rc = in.next(); rc != KTP_OK) return rc;
    // The end line is looked for before the row is parsed, since it would fail as a row. An empty
    // table therefore returns KTP_OK with count unchanged.
    if (parseEndTable(in.line(), name)) return KTP_OK;
    // The braces zero the row, so release finds null pointers when parse gives up before it has
    // allocated anything.
    Row row{};
    int rc = parse(in.line(), row);
    if (rc == KTP_OK) rc = add(list, &row);
    // Release runs after success and failure alike. This requires `add` to store its own copies of
    // whatever the row points to, as appendToModulesList does.
    release(&row);
    if (rc != KTP_OK) return rc;
    // Only rows that reached the list are counted. After an error the earlier rows stay in the
    // list, and count still covers them.
    ++count;
  }
}

}  // namespace

// parseAndCheckHeader compares this with the decoded first line of a reply header, byte for byte.
const char DOWNLOAD_SERVICE_SUBJECT_TYPE_H[] = "QELAdmin";
const char DOWNLOAD_SERVICE_KTPVERSION_H[] = "2.2";

// The position is the service id, counted from 0: "Download Catalog" is at 3 and "Download File"
// at 26. The empty strings hold places, so removing one would shift every later name. A name does
// not imply functions; "Ping", for one, has no row in kServiceRows.
const char *const servicesNames[kServiceSlots] = {
    "", "Ping", "Plugin", "Download Catalog", "Send Parameters", "", "", "Upload Unknown Files",
    "Download Parameters", "Download System Info", "Download Division Info", "", "SelfUpdate", "", "", "", "", "",
    "", "Upload Inventory", "Upload HW Scan", "", "Upload Remote Inventory", "Download Remote Inventory",
    "Upload Native Inventory", "Upload Data", "Download File",
};

// Returns 0 even when the slot is empty, so the caller has to test the pointer it receives before
// calling it. On -1, *out is left untouched.
int getSendFunction(int id, KtpSendFunction *out) {
  if (!validId(id) || out == nullptr) return -1;
  *out = table().send[id];
  return 0;
}

int getReceiveFunction(int id, KtpReceiveFunction *out) {
  if (!validId(id) || out == nullptr) return -1;
  *out = table().receive[id];
  return 0;
}

// Accepts null, which clears the slot. The change holds for every later getSendFunction call in
// the process, as there is a single table.
int setSendFunction(int id, KtpSendFunction function) {
  if (!validId(id)) return -1;
  table().send[id] = function;
  return 0;
}

int setReceiveFunction(int id, KtpReceiveFunction function) {
  if (!validId(id)) return -1;
  table().receive[id] = function;
  return 0;
}

// Writes one "key=value" line per entry, in list order. A null key or value is written as empty
// text, and a null list gives an empty body, which counts as success.
int sendGenericData(Stream *stream, void *propList) {
  auto *list = static_cast<PropList *>(propList);
  if (list == nullptr) return KTP_OK;
  for (void *e = getNext(list, nullptr); e != nullptr; e = getNext(list, e)) {
    auto *p = static_cast<PropEntry *>(e);
    std::string line = std::string(p->key != nullptr ? p->key : "") + "=" + (p->value != nullptr ? p->value : "");
    // The limit covers key, "=" and value together: with a 10-byte key, 1012 bytes of value
    // remain. The cut is made before encoding, so it cannot split an escape sequence, and the
    // encoded line may be longer than the limit.
    if (line.size() > kGenericLineLimit) line.resize(kGenericLineLimit);
    if (writeLineEncoded(stream, line.c_str()) < 0) return KTP_IO_ERROR;
  }
  return KTP_OK;
}

int sendSelfUpdateData(Stream *stream, void *selfUpdateRequest) {
  auto *request = static_cast<SelfUpdateRequest *>(selfUpdateRequest);
  return sendGenericData(stream, request != nullptr ? request->properties : nullptr);
}

// Writes three lines: the text, the number and the timestamp. The request must not be null, as it
// is read without a check.
int sendDownloadCatalogData(Stream *stream, void *catalogRequest) {
  auto *r = static_cast<CatalogRequest *>(catalogRequest);
  // strnlen bounds the read to the array, so a text that fills it completely without a terminator
  // is still handled. The other writers of fixed arrays do the same.
  std::string text(r->text, strnlen(r->text, sizeof r->text));
  if (int rc = writePlainLine(stream, text); rc != KTP_OK) return rc;
  if (int rc = writePlainLine(stream, std::to_string(r->number)); rc != KTP_OK) return rc;
  return writePlainLine(stream, decimal(r->timestamp));
}

// Sends the fixed values one per line, then the records between their tags. Both tags are written
// even when records is null, so the receiver still gets a complete, empty table.
int sendUploadInventoryData(Stream *stream, void *inventoryUpload) {
  auto *u = static_cast<InventoryUpload *>(inventoryUpload);
  for (qel_int64 v : u->values)
    if (int rc = writePlainLine(stream, decimal(v)); rc != KTP_OK) return rc;
  if (int rc = writePlainLine(stream, "<inventory_records>"); rc != KTP_OK) return rc;
  if (u->records != nullptr) {
    for (void *e = getNext(u->records, nullptr); e != nullptr; e = getNext(u->records, e)) {
      auto *r = static_cast<InventoryRecord *>(e);
      std::string text(r->text, strnlen(r->text, sizeof r->text));
      // The row is id, text, value, secondValue and number. When present is 0, text is passed as
      // null and value becomes "&nil;", while the other three are still sent. The && chain stops
      // at the first failed write, so a failed row may already be partly on the stream.
      bool ok = netWriteAll(stream, std::to_string(r->id) + "|") >= 0 &&
                writeChunkEncoded(stream, r->present != 0 ? text.c_str() : nullptr) >= 0 &&
                netWriteAll(stream, "|" + (r->present != 0 ? std::to_string(r->value) : std::string("&nil;")) + "|" +
                                        std::to_string(r->secondValue) + "|" + std::to_string(r->number) + "\r\n") >= 0;
      if (!ok) return KTP_IO_ERROR;
    }
  }
  return writePlainLine(stream, "</inventory_records>");
}

// The argument points to a single 64-bit integer, not to a structure, and must not be null.
int sendUploadHwScanData(Stream *stream, void *int64Value) {
  return writePlainLine(stream, decimal(*static_cast<qel_int64 *>(int64Value)));
}

// Each item becomes "name|path|number". Name and path go through the encoder separately, and the
// separators are written raw between them. A null list sends just the two tags.
int sendDownloadRemoteInventoryData(Stream *stream, void *itemList) {
  auto *items = static_cast<List *>(itemList);
  if (int rc = writePlainLine(stream, "<remoteInventories>"); rc != KTP_OK) return rc;
  if (items != nullptr) {
    for (void *e = getNext(items, nullptr); e != nullptr; e = getNext(items, e)) {
      auto *item = static_cast<RemoteInventoryItem *>(e);
      std::string name(item->name, strnlen(item->name, sizeof item->name));
      std::string path(item->path, strnlen(item->path, sizeof item->path));
      bool ok = writeChunkEncoded(stream, name.c_str()) >= 0 && netWriteAll(stream, "|", 1) >= 0 &&
                writeChunkEncoded(stream, path.c_str()) >= 0 &&
                netWriteAll(stream, "|" + std::to_string(item->number) + "\r\n") >= 0;
      if (!ok) return KTP_IO_ERROR;
    }
  }
  return writePlainLine(stream, "</remoteInventories>");
}

// Reads lines from the stream into the list until a control line arrives. That line is left in the
// buffer, where the caller can still read it.
int receiveGenericData(Stream *stream, void *propList, StringBuffer *buffer) {
  if (buffer == nullptr) return KTP_INTERNAL_ERROR;
  auto *list = static_cast<PropList *>(propList);
  for (;;) {
    if (fetchLine(stream, buffer) == 0) return KTP_DATA_FORMAT_ERROR;
    // The control line ends the body whatever it holds, "=" included.
    if (isControlLine(buffer)) return KTP_OK;
    // parselnStrict gets a copy to split, so the buffer still holds the full line for the trace
    // below.
    std::string copy(buffer->data, static_cast<size_t>(buffer->length));
    char *key = nullptr, *value = nullptr;
    if (parselnStrict(copy.data(), &key, &value) != 0) {
      QEL_TRACE_ERROR(logger(), "Unexpected line in the parameters reply: %s", VLG_PARM_STRING, buffer->data,
                      VLG_PARM_END);
      return KTP_DATA_FORMAT_ERROR;
    }
    std::string k, v;
    // Key and value are decoded after the split, so an "=" that only appears through decoding
    // cannot be mistaken for the separator.
    if (!decodeField(key, k) || !decodeField(value, v)) return KTP_DATA_FORMAT_ERROR;
    int rc = addPropToList(&list, k.c_str(), v.c_str());
    // Result 5 of addPropToList is reported as a processing error, any other non-zero result as an
    // internal one.
    if (rc == 5) return KTP_PROCESSING_ERROR;
    if (rc != 0) return KTP_INTERNAL_ERROR;
  }
}

// Copies body lines to the file until a control line or the end of the stream. The control line is
// not written and stays in the buffer. Every error inside the loop returns before commit, so
// commit is reached only after all writes have succeeded.
int qelWriteStreamToFile(const char *path, Stream *stream, StringBuffer *buffer) {
  if (buffer == nullptr || path == nullptr) return KTP_INTERNAL_ERROR;
  netio::ReplacedFile out(path);
  if (out.file() == nullptr) {
    QEL_TRACE_ERROR(logger(), "ERROR - Couldn't open file %s for saving (errno=%d)", VLG_PARM_STRING, path,
                    VLG_PARM_INT, errno, VLG_PARM_END);
    return KTP_INTERNAL_ERROR;
  }
  long long written = 0;
  for (;;) {
    int rc = fetchLine(stream, buffer);
    if (rc == 0) return KTP_INTERNAL_ERROR;
    if (rc != 1 || isControlLine(buffer)) break;
    size_t n = static_cast<size_t>(buffer->length);
    // Every line is stored with a single "\n" after it, whatever ended it on the stream. `written`
    // counts that byte too: a line of 5 bytes adds 6.
    if (std::fwrite(buffer->data, 1, n, out.file()) != n || std::fputc('\n', out.file()) == EOF) {
      QEL_TRACE_ERROR(logger(), "ERROR - Saving %s, retval %d", VLG_PARM_STRING, path, VLG_PARM_INT, errno,
                      VLG_PARM_END);
      return KTP_INTERNAL_ERROR;
    }
    written += static_cast<long long>(n) + 1;
  }
  if (!out.commit(0644)) {
    QEL_TRACE_ERROR(logger(), "ERROR - Saving %s, retval %d", VLG_PARM_STRING, path, VLG_PARM_INT, errno, VLG_PARM_END);
    return KTP_INTERNAL_ERROR;
  }
  QEL_TRACE_MID(logger(), "OK - Wrote %d bytes from stream to output file %s", VLG_PARM_LONG, written, VLG_PARM_STRING,
                path, VLG_PARM_END);
  return KTP_OK;
}

// Here the property list is input: it must already hold "fileDestinationPath", or the function
// returns before reading from the stream. All failures are reported as KTP_INTERNAL_ERROR; the
// traces tell them apart.
int receiveDownloadFileData(Stream *stream, void *propList, StringBuffer *buffer) {
  const char *path = getPropValue(static_cast<PropList *>(propList), "fileDestinationPath");
  if (path == nullptr) {
    QEL_TRACE_ERROR(logger(), "Cannot get FILE_DESTINATION_PATH for downloaded file. Internal error!", VLG_PARM_END);
    return KTP_INTERNAL_ERROR;
  }
  if (qelWriteStreamToFile(path, stream, buffer) != KTP_OK) {
    QEL_TRACE_ERROR(logger(), "Cannot save downloaded file to disk.", VLG_PARM_END);
    return KTP_INTERNAL_ERROR;
  }
  return KTP_OK;
}

// The caller has already read the first line into `buffer`. A control line there is the whole
// reply; otherwise the line is firstText, followed by the files table, the file name and the file
// content. An empty controlLine tells the caller that the second form came.
int receiveSelfUpdateData(Stream *stream, void *selfUpdateReply, StringBuffer *buffer) {
  auto *reply = static_cast<SelfUpdateReply *>(selfUpdateReply);
  if (buffer == nullptr || reply == nullptr) return KTP_INTERNAL_ERROR;
  if (isControlLine(buffer)) {
    copyCut(reply->controlLine, std::string(buffer->data, static_cast<size_t>(buffer->length)));
    reply->firstText[0] = '\0';
    return KTP_OK;
  }
  reply->controlLine[0] = '\0';
  std::string text;
  if (!decodeLine(buffer, text)) return KTP_DATA_FORMAT_ERROR;
  copyCut(reply->firstText, text);
  // installFiles has to be created by the caller, since this function only appends to it. The
  // control-line form above does not need it.
  if (reply->installFiles == nullptr) return KTP_INTERNAL_ERROR;

  // The remaining lines go into a separate buffer, so the caller's buffer keeps the first line.
  BufferPtr own(newStringBuffer(kSelfUpdateLineSize));
  if (own == nullptr) return KTP_INTERNAL_ERROR;
  LineReader in(stream, own.get());
  if (int rc = in.next(); rc != KTP_OK) return rc;
  if (!parseStartTable(own.get(), "files")) return KTP_DATA_FORMAT_ERROR;
  for (;;) {
    if (int rc = in.next(); rc != KTP_OK) return rc;
    if (parseEndTable(own.get(), "files")) break;
    if (!decodeLine(own.get(), text)) return KTP_DATA_FORMAT_ERROR;
    char name[256];
    copyCut(name, text);
    if (append(reply->installFiles, name) != 0) return KTP_INTERNAL_ERROR;
  }
  if (int rc = in.next(); rc != KTP_OK) return rc;
  if (!decodeLine(own.get(), text)) return KTP_DATA_FORMAT_ERROR;
  copyCut(reply->fileName, text);
  if (int rc = in.next(); rc != KTP_OK) return rc;
  if (!decodeLine(own.get(), text)) return KTP_DATA_FORMAT_ERROR;
  copyCut(reply->fileContent, text);
  return KTP_OK;
}

// The caller's buffer holds the first number. The timestamp, the components table, the files table
// and the final value are then read from the stream in that fixed order.
int receiveDownloadCatalogData(Stream *stream, void *catalogReply, StringBuffer *buffer) {
  auto *reply = static_cast<CatalogReply *>(catalogReply);
  if (buffer == nullptr || reply == nullptr) return KTP_INTERNAL_ERROR;
  reply->count = 0;
  int32_t first = 0;
  if (stringToInt(buffer->data, &first) != 1) return KTP_DATA_FORMAT_ERROR;

  BufferPtr own(newStringBuffer(kCatalogLineSize));
  if (own == nullptr) return KTP_INTERNAL_ERROR;
  LineReader in(stream, own.get());
  if (int rc = in.next(); rc != KTP_OK) return rc;
  qel_int64 timestamp = 0;
  if (stringToQelInt64(own->data, &timestamp) != 1) return KTP_DATA_FORMAT_ERROR;
  // An equal timestamp also counts as not newer: with 100 in the reply, 100 stops here and 101
  // goes on. The return comes before the lists, firstNumber and timestamp are touched, so the
  // catalog already held survives; only count has been reset.
  if (timestamp <= reply->timestamp) {
    QEL_TRACE_MIN(logger(),
                  "Catalog timestamp mismatch because new timestamp is: %lu and the one saved in cache is: %lu",
                  VLG_PARM_LONG, timestamp, VLG_PARM_LONG, reply->timestamp, VLG_PARM_END);
    return KTP_CATALOG_NOT_NEWER;
  }
  reply->firstNumber = first;
  reply->timestamp = timestamp;
  // Lists that already exist are reused and new rows go after their entries. A caller that wants a
  // fresh catalog calls freeCatalogReplyLists first.
  if (reply->components == nullptr) reply->components = createList(sizeof(CatalogComponent));
  if (reply->files == nullptr) reply->files = createList(sizeof(CatalogFile));
  if (reply->components == nullptr || reply->files == nullptr) return KTP_INTERNAL_ERROR;

  if (int rc = in.next(); rc != KTP_OK) return rc;
  if (!parseStartTable(own.get(), "components")) return KTP_DATA_FORMAT_ERROR;
  // A component owns no memory, so its release step does nothing.
  int rc = readCatalogTable<CatalogComponent>(
      in, "components", reply->components, reply->count, parseCatalogComponent, appendToComponentsList,
      [](CatalogComponent *) {});
  if (rc != KTP_OK) return rc;

  if (rc = in.next(); rc != KTP_OK) return rc;
  if (!parseStartTable(own.get(), "files")) return KTP_DATA_FORMAT_ERROR;
  QEL_TRACE_MID(logger(), "Download catalog: %d components successfully parsed ", VLG_PARM_INT, reply->count,
                VLG_PARM_END);
  // The counter is reused, so after a successful return reply->count is the number of files rows,
  // not of components.
  reply->count = 0;
  rc = readCatalogTable<CatalogFile>(in, "files", reply->files, reply->count, parseCatalogFile, appendToModulesList,
                                     freeCatalogFile);
  if (rc != KTP_OK) return rc;
  QEL_TRACE_MID(logger(), "Download catalog: %d signatures successfully parsed ", VLG_PARM_INT, reply->count,
                VLG_PARM_END);

  if (rc = in.next(); rc != KTP_OK) return rc;
  if (stringToQelInt64(own->data, &reply->finalValue) != 1) return KTP_DATA_FORMAT_ERROR;
  return KTP_OK;
}

int receiveDownloadRemoteInventoryData(Stream *stream, void *fileList, StringBuffer *buffer) {
  auto *files = static_cast<List *>(fileList);
  if (buffer == nullptr || files == nullptr) return KTP_INTERNAL_ERROR;
  std::string first;
  // The first line is already in the buffer and must be checked before the reader is used, because
  // this function reads its rows into that same buffer.
  if (!decodeLine(buffer, first) || first != "<inventoryFiles>") return KTP_DATA_FORMAT_ERROR;
  LineReader in(stream, buffer);
  for (;;) {
    if (int rc = in.next(); rc != KTP_OK) return rc;
    if (parseEndTable(buffer, "inventoryFiles")) return KTP_OK;
    std::vector<char *> f;
    qel_int64 fourth = 0;
    if (!splitRow(buffer, 4, f) || stringToQelInt64(f[3], &fourth) != 1) return KTP_DATA_FORMAT_ERROR;
    RemoteInventoryFile file{};
    // The fields are copied into the entry at once, since the next in.next() call overwrites the
    // buffer that the row came from.
    copyCut(file.first, f[0]);
    copyCut(file.second, f[1]);
    copyCut(file.third, f[2]);
    // Keeps the low 32 bits of the 64-bit number: 4294967301 becomes 5, and 4294967295 becomes -1.
    file.fourth = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(fourth)));
    if (append(files, &file) != 0) return KTP_PROCESSING_ERROR;
  }
}

// The header has four lines: subject type, one line that is not checked, version and service id. A
// line that is absent or unreadable gives KTP_DATA_FORMAT_ERROR; a well-formed line with another
// value than expected gives 5.
int parseAndCheckHeader(Stream *stream, StringBuffer *buffer, const char *version, int serviceId) {
  if (buffer == nullptr) return KTP_INTERNAL_ERROR;
  LineReader in(stream, buffer);
  std::string text;
  if (in.next() != KTP_OK || !decodeLine(buffer, text)) return KTP_DATA_FORMAT_ERROR;
  if (text != DOWNLOAD_SERVICE_SUBJECT_TYPE_H) return 5;
  // The first next() steps over the unchecked second line, the second one fetches the version.
  // Dropping either call would compare the wrong line.
  if (in.next() != KTP_OK || in.next() != KTP_OK || !decodeLine(buffer, text)) return KTP_DATA_FORMAT_ERROR;
  if (version == nullptr || text != version) return 5;
  int id = 0;
  if (in.next() != KTP_OK || stringToInt(buffer->data, &id) != 1) return KTP_DATA_FORMAT_ERROR;
  return id == serviceId ? KTP_OK : 5;
}

// Writes the catalog in the layout that receiveDownloadCatalogData reads: two numbers, the two
// tables, the final value. The text is complete in memory before the file is opened.
int sendCatalogToFile(const char *path, const CatalogReply *reply) {
  if (path == nullptr || reply == nullptr) return KTP_INTERNAL_ERROR;
  auto escaped = [](const char *text, size_t room) {
    // Reserves six output bytes for each input byte plus 8 spare ones, so 100 bytes of text get
    // 608. For a null allocatedText the room is 0 and the 8 bytes remain.
    std::vector<char> out(room * 6 + 8);
    escape(text, out.data(), static_cast<int>(out.size()));
    return std::string(out.data());
  };
  std::string text = std::to_string(reply->firstNumber) + "\n" + decimal(reply->timestamp) + "\n<components>\n";
  if (reply->components != nullptr)
    for (void *e = getNext(reply->components, nullptr); e != nullptr; e = getNext(reply->components, e)) {
      auto *c = static_cast<CatalogComponent *>(e);
      text += decimal(c->id) + "|" + std::to_string(c->values[0]) + "|" + std::to_string(c->values[1]) + "|" +
              std::to_string(c->values[2]) + "\n";
    }
  text += "</components>\n<files>\n";
  if (reply->files != nullptr)
    for (void *e = getNext(reply->files, nullptr); e != nullptr; e = getNext(reply->files, e)) {
      auto *f = static_cast<CatalogFile *>(e);
      std::string values;
      if (f->values != nullptr)
        for (void *v = getNext(f->values, nullptr); v != nullptr; v = getNext(f->values, v))
          values += (values.empty() ? "" : " ") + decimal(*static_cast<qel_int64 *>(v));
      // An empty list is written as a single space, so the eighth field always has content. The
      // values 3 and 9 are written as "3 9".
      if (values.empty()) values = " ";
      const char *allocated = f->allocatedText;
      text += decimal(f->id) + "|" + escaped(f->name, sizeof f->name) + "|" + decimal(f->value) + "|" +
              std::to_string(f->numbers[0]) + "|" + std::to_string(f->numbers[1]) + "|" +
              escaped(f->optionalTextSet ? f->optionalText : nullptr, sizeof f->optionalText) + "|" +
              escaped(allocated, allocated != nullptr ? std::strlen(allocated) : 0) + "|" + values + "\n";
    }
  text += "</files>\n" + decimal(reply->finalValue) + "\n";
  netio::ReplacedFile out(path);
  // The order of the tests matters: nothing is written without an open file, and commit is reached
  // only after every byte has been accepted.
  if (out.file() == nullptr || std::fwrite(text.data(), 1, text.size(), out.file()) != text.size() ||
      !out.commit(0644)) {
    QEL_TRACE_ERROR(logger(), "ERROR - Saving %s, retval %d", VLG_PARM_STRING, path, VLG_PARM_INT, errno, VLG_PARM_END);
    return KTP_INTERNAL_ERROR;
  }
  return KTP_OK;
}

void trim_string(char *text) { trimString(text); }

// `size` includes the terminator, so at most size - 1 bytes are kept. An empty source sets the
// flag to 1 and only a null one clears it. With a null target or a size of 0 or less, the flag is
// left as it was.
void setNullableString(const char *source, char *target, int size, char *flag) {
  if (target == nullptr || size <= 0) return;
  if (source == nullptr) {
    target[0] = '\0';
    if (flag != nullptr) *flag = 0;
    return;
  }
  std::snprintf(target, static_cast<size_t>(size), "%s", source);
  if (flag != nullptr) *flag = 1;
}

// *out is overwritten without being freed, so it must not own memory on entry. A null source is a
// success with *out null; after a failed copy *out is null too, and only the return code differs.
// The result is released with free.
int allocateAndSetNullableString(const char *source, char **out) {
  if (out == nullptr) return KTP_INTERNAL_ERROR;
  *out = nullptr;
  if (source == nullptr) return KTP_OK;
  *out = strdup(source);
  return *out != nullptr ? KTP_OK : KTP_INTERNAL_ERROR;
}

int appendToComponentsList(List *list, const CatalogComponent *component) {
  return append(list, component) == 0 ? KTP_OK : KTP_PROCESSING_ERROR;
}

// Stores a deep copy, so the caller keeps ownership of `file` and may free it straight away, as
// readCatalogTable does.
int appendToModulesList(List *list, const CatalogFile *file) {
  CatalogFile copy = *file;
  // The struct copy shares the caller's pointers. Clearing them first means that
  // freeCatalogFile(&copy) on an error path frees only what was allocated here.
  copy.allocatedText = nullptr;
  copy.values = nullptr;
  if (allocateAndSetNullableString(file->allocatedText, &copy.allocatedText) != KTP_OK) return KTP_INTERNAL_ERROR;
  if (file->values != nullptr) {
    copy.values = createList(sizeof(qel_int64));
    if (copy.values == nullptr) {
      freeCatalogFile(&copy);
      return KTP_INTERNAL_ERROR;
    }
    for (void *v = getNext(file->values, nullptr); v != nullptr; v = getNext(file->values, v))
      if (append(copy.values, v) != 0) {
        freeCatalogFile(&copy);
        return KTP_INTERNAL_ERROR;
      }
  }
  // From a successful append on, the list entry owns the copied text and values, and
  // freeCatalogReplyLists frees them. After a failed one they still belong to this function.
  if (append(list, &copy) != 0) {
    freeCatalogFile(&copy);
    return KTP_PROCESSING_ERROR;
  }
  return KTP_OK;
}

// The memory owned by each file entry goes first, because the entries can no longer be reached
// once the list is deleted. The pointers are then nulled, so receiveDownloadCatalogData creates
// new lists on its next use of the reply. The timestamp and other numbers stay.
void freeCatalogReplyLists(CatalogReply *reply) {
  if (reply == nullptr) return;
  if (reply->files != nullptr)
    for (void *e = getNext(reply->files, nullptr); e != nullptr; e = getNext(reply->files, e))
      freeCatalogFile(static_cast<CatalogFile *>(e));
  deleteList(reply->files);
  deleteList(reply->components);
  reply->files = nullptr;
  reply->components = nullptr;
}
