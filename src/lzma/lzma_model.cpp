/*
 * Sizes the model's tables and masks from a shape and gives it the state a stream starts from.
 */
#include "lzma/lzma_model.h"

#include <algorithm>

namespace lzma {

CLzmaModel::CLzmaModel(const CModelShape& shape)
    : lc_(shape.lc),
      posMask_((1u << shape.pb) - 1),
      literalPosMask_((1u << shape.lp) - 1),
      literals_(kLiteralCoderSize << (shape.lc + shape.lp)) {
  Reset();
}

void CLzmaModel::Reset() {
  // The members of p are all Probability arrays, so one flat fill reaches them all.
  Probability* first = reinterpret_cast<Probability*>(&p);
  std::fill(first, first + sizeof(p) / sizeof(Probability), kProbabilityHalf);
  std::fill(literals_.begin(), literals_.end(), kProbabilityHalf);
  state = 0;
  std::fill(reps, reps + 4, 0u);
}

}  // namespace lzma
