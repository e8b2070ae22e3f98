// The smallest window either coder sizes its buffers for: the encoder's match
// finder for a short input, the decoder's window for a short stream or a tiny
// dictionary. Below it the tables cost more to set up than a smaller size saves.
#pragma once

#include <cstdint>

constexpr uint32_t kMinWindowSize = 4096;
