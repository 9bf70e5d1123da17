// The moment the code running on a thread acts for. A timer's callback acts for the time
// it was due, however late its thread got to run it, so the sound changes it makes go at
// the output frame of that time; everything else acts for the present.
#pragma once

namespace pitchlet::platform {

// Sets this thread's due time, in seconds of the steady clock, for the object's life.
class ScopedDueTime {
public:
    explicit ScopedDueTime(double seconds);
    ~ScopedDueTime();
    ScopedDueTime(const ScopedDueTime &) = delete;
    ScopedDueTime &operator=(const ScopedDueTime &) = delete;

private:
    double saved_;
};

// This thread's due time, or `now` when none is set.
double DueTimeOr(double now);

}  // namespace pitchlet::platform
