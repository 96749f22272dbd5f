// Connection-probability arithmetic: the scheduler stretches retry periods by how often the
// agent has lately been able to reach its server. Quadruple precision throughout.
#pragma once

typedef __float128 QelProbability;

// p * (1 - x) + x * w with x = min(window, elapsed) / window; *p is not changed. A window of 0
// or less counts as already over (x = 1).
QelProbability updateProbability(QelProbability *p, long window, long elapsed, QelProbability *w);
// period * p truncated toward zero, limited to the int range.
int updatePeriod(long period, QelProbability *p);
