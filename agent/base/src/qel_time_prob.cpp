// Connection probabilities in __float128.
#include "qel_time_prob.h"

#include <algorithm>
#include <climits>

#include "qel_trace.h"

namespace {

// Blends connection probabilities over a time window and scales a period by a probability,
// computing in __float128 and narrowing to double only for the trace.
auto logger() { return traceLoggers[TRACE_SERVICES]; }

}  // namespace

// Moves *p towards *w by the share of the window that has passed, and returns the result without
// storing it. With *p 0.8, *w 0.4, window 100 and elapsed 25, it is 0.8 * 0.75 + 0.25 * 0.4 = 0.7.
// A window of zero or less gives *w.
QelProbability updateProbability(QelProbability *p, long window, long elapsed, QelProbability *w) {
  const long taken = std::min(window, elapsed);
  const QelProbability x = window > 0 ? static_cast<QelProbability>(taken) / static_cast<QelProbability>(window) : 1;
  const QelProbability result = *p * (1 - x) + x * *w;
  QEL_TRACE_MAX(logger(), "Probability - Update Probability - Called (%f,%ld,%ld,%f) => %f * ( 1 - %f ) + %f = %f",
                VLG_PARM_DOUBLE, static_cast<double>(*p), VLG_PARM_LONG, window, VLG_PARM_LONG, taken, VLG_PARM_DOUBLE,
                static_cast<double>(*w), VLG_PARM_DOUBLE, static_cast<double>(*p), VLG_PARM_DOUBLE,
                static_cast<double>(x), VLG_PARM_DOUBLE, static_cast<double>(x * *w), VLG_PARM_DOUBLE,
                static_cast<double>(result), VLG_PARM_END);
  return result;
}

int updatePeriod(long period, QelProbability *p) {
  const QelProbability product = static_cast<QelProbability>(period) * *p;
  int result;
  // NaN fails every ordered comparison, so without this test it would reach the cast, which is
  // undefined for values an int cannot hold.
  if (!(product == product))  // NaN
    result = 0;
  else if (product >= static_cast<QelProbability>(INT_MAX))
    result = INT_MAX;
  else if (product <= static_cast<QelProbability>(INT_MIN))
    result = INT_MIN;
  else
    result = static_cast<int>(product);
  QEL_TRACE_MAX(logger(), "Probability - Update Period - Called (%ld,%f) => %d", VLG_PARM_LONG, period, VLG_PARM_DOUBLE,
                static_cast<double>(*p), VLG_PARM_INT, result, VLG_PARM_END);
  return result;
}
