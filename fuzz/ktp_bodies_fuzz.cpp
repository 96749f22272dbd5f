// KTP reply bodies: the first byte picks one of the five readers (services 3, 8, 12, 23, 26) and
// the read size; the rest is the reply. Service 26 saves into the scratch directory.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_stream.h"
#include "fuzz_util.h"
#include "ktp_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = zel_fuzz::scratch_dir() + "/download.dat";
  if (size == 0) return 0;
  zel_fuzz::MemoryStream in(data + 1, size - 1, (data[0] >> 3) + 1);
  StringBuffer *buffer = newStringBuffer(64);
  int service = data[0] % 5;
  // All readers but those of services 8 and 26 find the body's first line already read.
  if (service != 1 && service != 4) (void)fetchLine(&in.stream, buffer);
  int rc = 0;
  switch (service) {
    case 0: {
      CatalogReply reply{};
      reply.timestamp = 1000;
      rc = receiveDownloadCatalogData(&in.stream, &reply, buffer);
      if (rc == KTP_OK && reply.timestamp <= 1000) zel_fuzz::fail("older catalog taken");
      freeCatalogReplyLists(&reply);
      break;
    }
    case 1: {
      PropList *list = createList(sizeof(PropEntry));
      rc = receiveGenericData(&in.stream, list, buffer);
      if (rc == KTP_OK && std::strncmp(getString(buffer), "<response:", 10) != 0) zel_fuzz::fail("no control line");
      deletePropList(list);
      break;
    }
    case 2: {
      SelfUpdateReply reply{};
      reply.installFiles = createList(256);
      rc = receiveSelfUpdateData(&in.stream, &reply, buffer);
      deleteList(reply.installFiles);
      break;
    }
    case 3: {
      List *files = createList(sizeof(RemoteInventoryFile));
      rc = receiveDownloadRemoteInventoryData(&in.stream, files, buffer);
      deleteList(files);
      break;
    }
    default: {
      PropList *list = createList(sizeof(PropEntry));
      addPropToList(&list, "fileDestinationPath", path.c_str());
      rc = receiveDownloadFileData(&in.stream, list, buffer);
      deletePropList(list);
      break;
    }
  }
  const int kCodes[] = {KTP_OK, KTP_DATA_FORMAT_ERROR, KTP_INTERNAL_ERROR, KTP_PROCESSING_ERROR, KTP_CATALOG_NOT_NEWER};
  bool known = false;
  for (int c : kCodes) known = known || c == rc;
  if (!known) zel_fuzz::fail("unknown reader result");
  freeStringBuffer(buffer);
  return 0;
}
