// libPitchlet.so is the tone player linked whole (pitchlet_core); its version script
// (Pitchlet.map) exports the six routines of toneplayer.h and nothing else.
#include "toneplayer.h"
