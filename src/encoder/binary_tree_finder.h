// The binary-tree match finders BT2, BT3 and BT4.
#pragma once

#include <cstdint>
#include <memory>

#include "encoder/finder_window.h"

namespace encoder {

std::unique_ptr<CMatchFinder> CreateBinaryTreeFinder(const CFinderLayout& layout, uint32_t positionLimit,
                                                     const CWindowPages& windowPages);

}  // namespace encoder
