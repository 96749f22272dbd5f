// Parameter lists for the parameter-group tests: a property list built from a map and freed on
// scope exit.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "qel_props.h"

namespace coretest {
struct PropsFree {
  void operator()(PropList *l) const { deletePropList(l); }
};
using Props = std::unique_ptr<PropList, PropsFree>;
inline Props listOf(const std::map<std::string, std::string> &props) {
  PropList *l = createList(sizeof(PropEntry));
  for (const auto &[k, v] : props) addPropToList(&l, k.c_str(), v.c_str());
  return Props(l);
}
}  // namespace coretest
