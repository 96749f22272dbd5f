// Owning pointers for the records of the network library (the library's own code and its tests):
// each frees its record with the record's own release function.
#pragma once
#include <cstdlib>
#include <memory>

#include "http_client.h"
#include "ktp_codec.h"
#include "qel_props.h"

namespace netown {

struct Free {
  void operator()(void *p) const { std::free(p); }
};
struct FreeBuffer {
  void operator()(StringBuffer *b) const { freeStringBuffer(b); }
};
struct FreeList {
  void operator()(List *l) const { deleteList(l); }
};
struct FreeProps {
  void operator()(PropList *l) const { deletePropList(l); }
};
struct FreeConnection {
  void operator()(HttpUrlConnection *c) const { freeHttpUrlConnection(c); }
};

using UrlPtr = std::unique_ptr<Url, Free>;
using ProxyPtr = std::unique_ptr<Proxy, Free>;
using HeaderPtr = std::unique_ptr<HeaderData, Free>;
using BufferPtr = std::unique_ptr<StringBuffer, FreeBuffer>;
using ListPtr = std::unique_ptr<List, FreeList>;
using PropsPtr = std::unique_ptr<PropList, FreeProps>;
using ConnectionPtr = std::unique_ptr<HttpUrlConnection, FreeConnection>;

}  // namespace netown
