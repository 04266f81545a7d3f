#pragma once
// A failed frame of the checked render path: which voice (its lane of the
// instrument), which node, in which oversampling sub-step, and why. One
// record serves the compiler's diagnostics and the voices; it lives with
// the compiled graph's shared rules.

#include "synth-core/modular/compile/law_matching.hpp"
