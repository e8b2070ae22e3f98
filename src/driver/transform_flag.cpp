/*
 * Holds one bool, false at start, that stays set until cleared.
 */
#include "driver/transform_flag.h"

namespace {
bool transformFlag = false;
}  // namespace

bool IsTransformFlagSet() { return transformFlag; }
void SetTransformFlag() { transformFlag = true; }
void ClearTransformFlag() { transformFlag = false; }
