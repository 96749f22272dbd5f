// Filter processing and the wildcard match of message ids.
#include "vlg_filter.h"

#include <string_view>
#include <vector>

#include "vlg_class_intl.h"
#include "vlg_object_intl.h"
#include "vlg_registry.h"

void VlgBasicFilterFProcess(VlgObject filter, VlgEvent event) {
  if (filter == nullptr || filter->enabled == 0 || filter->cls == nullptr) return;
  VlgObjClass cls = filter->cls;
  if (cls->kind != VLG_KIND_FILTER || cls->filter.fIsLoggable == nullptr ||
      cls->filter.fLog == nullptr)
    return;
  if (cls->filter.fIsLoggable(filter, event) == 1) cls->filter.fLog(filter, event);
}

int VlgPatternMatch(const char *pattern, const char *text) {
  if (pattern == nullptr || text == nullptr) return 0;
  std::string_view p(pattern), t(text);
  if (p.find('*') == std::string_view::npos) return p == t ? 1 : 0;

  std::vector<std::string_view> segments;
  for (size_t start = 0; start <= p.size();) {
    size_t star = p.find('*', start);
    size_t end = star == std::string_view::npos ? p.size() : star;
    if (end > start) segments.push_back(p.substr(start, end - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  if (segments.empty()) return 1;  // only stars: everything matches

  const bool anchoredStart = p.front() != '*';
  const bool anchoredEnd = p.back() != '*';
  size_t pos = 0;
  size_t first = 0;
  size_t last = segments.size();
  if (anchoredStart) {
    if (t.substr(0, segments[0].size()) != segments[0]) return 0;
    pos = segments[0].size();
    first = 1;
  }
  // The last segment of a pattern that does not end with '*' is matched at the end below,
  // unless the anchored start already placed it.
  if (anchoredEnd && last > first) --last;
  for (size_t i = first; i < last; ++i) {
    size_t at = t.find(segments[i], pos);
    if (at == std::string_view::npos) return 0;
    pos = at + segments[i].size();
  }
  if (anchoredEnd) {
    std::string_view tail = segments.back();
    if (t.size() < tail.size() || t.size() - tail.size() < pos) return 0;
    if (t.substr(t.size() - tail.size()) != tail) return 0;
  }
  return 1;
}
