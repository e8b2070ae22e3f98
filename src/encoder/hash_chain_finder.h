// The hash-chain match finders HC3 and HC4.
#pragma once

#include <cstdint>
#include <memory>

#include "encoder/finder_window.h"

namespace encoder {

std::unique_ptr<CMatchFinder> CreateHashChainFinder(const CFinderLayout& layout, uint32_t positionLimit,
                                                    const CWindowPages& windowPages);

}  // namespace encoder
