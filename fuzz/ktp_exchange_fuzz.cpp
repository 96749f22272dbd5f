// A whole KTP exchange from memory: the client's socket streams are replaced by memory streams
// whose reads give the input (status line, headers, body, control line) and whose writes are
// dropped; the first byte picks the service and the read size: ping, parameters, self-update,
// file and catalog downloads, and the uploads with their body writers and file parts (sent from
// a file of the scratch directory). Service 26 and redirected replies write into the scratch
// directory, and nothing may name a file outside it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "fuzz_stream.h"
#include "fuzz_util.h"
#include "ktp_service.h"

namespace {

const uint8_t *gData = nullptr;
size_t gSize = 0;
int gPiece = 1;

struct Exchange {
  zel_fuzz::MemoryStream reply{gData, gSize, gPiece};
  Stream stream{this, open, read, write, close, nullptr};
  static int open(void *) { return 0; }
  static int read(void *h, void *out, int length, int flags) {
    auto *e = static_cast<Exchange *>(h);
    return zel_fuzz::MemoryStream::read(&e->reply, out, length, flags);
  }
  static int write(void *, const void *, int length, int) { return length; }
  static int close(void *) { return 0; }
};

Stream *newExchange(const char *, int, uint16_t, uint32_t) { return &(new Exchange)->stream; }
void freeExchange(Stream *s) { delete static_cast<Exchange *>(s->handle); }

bool inside(const std::string &dir, const char *path) {
  return path == nullptr || *path == '\0' || (std::strncmp(path, dir.c_str(), dir.size()) == 0 &&
                                               std::strstr(path, "/..") == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string scratch = zel_fuzz::scratch_dir();
  static bool ready = [] {
    httpNewSocketStream = newExchange;
    httpCloseSocketStream = freeExchange;
    Url url{HTTP_PROTOCOL, "127.0.0.1", 80, "/servlet/ktp"};
    return initServices(&url, nullptr, 1, "org", "fuzzhost", (scratch + "/").c_str()) == 1;
  }();
  // An upload file larger than the client's read block, so that its parts go out in several.
  static const std::string upload = [] {
    std::string path = scratch + "/zel_hw_1-2.gz";
    std::string bytes(70000, 'u');
    zel_fuzz::write_file(path, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return path;
  }();
  if (!ready || size == 0) return 0;
  static const int kServices[] = {SERVICE_PING,          SERVICE_DOWNLOAD_PARAMETERS,     SERVICE_SELF_UPDATE,
                                  SERVICE_DOWNLOAD_FILE, SERVICE_DOWNLOAD_CATALOG,        SERVICE_UPLOAD_DATA,
                                  SERVICE_UPLOAD_HW_SCAN, SERVICE_UPLOAD_REMOTE_INVENTORY, SERVICE_UPLOAD_INVENTORY};
  constexpr int kCount = static_cast<int>(std::size(kServices));
  gData = data + 1;
  gSize = size - 1;
  gPiece = data[0] / kCount + 1;
  int service = kServices[data[0] % kCount];
  ServiceControlData control{};
  PropList *in = createList(sizeof(PropEntry));
  PropList *out = createList(sizeof(PropEntry));
  SelfUpdateRequest request{in};
  SelfUpdateReply reply{};
  reply.installFiles = createList(256);
  CatalogRequest catalogRequest{"catalog", 1, 1700000000000};
  CatalogReply catalogReply{};
  qel_int64 scanId = 17;
  InventoryRecord record{5, "text", 6, 1, 7, 8};
  InventoryUpload inventory{{1, 2, 3}, createList(sizeof(InventoryRecord))};
  append(inventory.records, &record);
  List *files = nullptr;
  void *input = nullptr, *output = nullptr;
  switch (service) {
    case SERVICE_DOWNLOAD_PARAMETERS:
      output = out;
      break;
    case SERVICE_SELF_UPDATE:
      addPropToList(&in, "version", "7.5");
      input = &request;
      output = &reply;
      break;
    case SERVICE_DOWNLOAD_FILE:
      addPropToList(&in, "FileVersion", "1");
      addPropToList(&in, "FileHash", "h");
      addPropToList(&in, "fileDestinationPath", scratch.c_str());
      addPropToList(&in, "fileType", "5");
      input = in;
      output = out;
      break;
    case SERVICE_DOWNLOAD_CATALOG:
      input = &catalogRequest;
      output = &catalogReply;
      break;
    case SERVICE_UPLOAD_DATA:
    case SERVICE_UPLOAD_HW_SCAN: {
      files = createList(sizeof(UploadFile));
      UploadFile part{service, "", "zel_hw_1-2.gz", "application/octet-stream", "HW Scan"};
      std::snprintf(part.path, sizeof part.path, "%s", upload.c_str());
      append(files, &part);
      append(files, &part);
      if (service == SERVICE_UPLOAD_HW_SCAN) input = &scanId;
      break;
    }
    case SERVICE_UPLOAD_REMOTE_INVENTORY: {
      files = createList(sizeof(RemoteInventoryUploadFile));
      RemoteInventoryUploadFile part{"first", 2, "second", "third", "fourth", "", "zel_remote_sw_1.gz",
                                     "application/octet-stream", "Remote SW Scan"};
      std::snprintf(part.path, sizeof part.path, "%s", upload.c_str());
      append(files, &part);
      break;
    }
    case SERVICE_UPLOAD_INVENTORY:
      input = &inventory;
      break;
    default:
      break;
  }
  (void)executeService(nullptr, nullptr, service, input, files, output, &control, 5);
  if (!inside(scratch, control.redirectPath)) zel_fuzz::fail("redirected file outside the scratch directory");
  // Only a file download names a written file there; a parameter reply may hold any key.
  if (service == SERVICE_DOWNLOAD_FILE && !inside(scratch, getPropValueNoTrace(out, "fileDestinationPath")))
    zel_fuzz::fail("download outside scratch");
  if (files != nullptr) deleteList(files);
  deleteList(inventory.records);
  freeCatalogReplyLists(&catalogReply);
  deleteList(reply.installFiles);
  deletePropList(in);
  deletePropList(out);
  return 0;
}
