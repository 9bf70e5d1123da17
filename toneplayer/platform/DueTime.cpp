#include "DueTime.h"

#include <cmath>
#include <limits>

namespace pitchlet::platform {

namespace {

thread_local double due = std::numeric_limits<double>::quiet_NaN();

}  // namespace

ScopedDueTime::ScopedDueTime(double seconds) : saved_(due) { due = seconds; }

ScopedDueTime::~ScopedDueTime() { due = saved_; }

double DueTimeOr(double now) { return std::isnan(due) ? now : due; }

}  // namespace pitchlet::platform
