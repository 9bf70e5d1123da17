// Play control: sndPlay, sndStatus, sndAbort and sndSetCallback (toneplayer.h).
#pragma once

namespace pitchlet {

// Test seam: while set, sndPlay's copy of the string fails to allocate.
void SetCopyAllocationFailsForTesting(bool fails);

}  // namespace pitchlet
