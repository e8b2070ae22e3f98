#include "encoder/parser.h"

#include "encoder/match_compare.h"

namespace encoder {

CParser::CParser(CMatchFinder& finder, const lzma::CLzmaModel& model, const CParserSettings& settings)
    : finder_(finder),
      model_(model),
      settings_(settings),
      prices_(model, settings.posBits, settings.dictionarySize),
      posMask_((1u << settings.posBits) - 1) {}

uint32_t CParser::RepLength(const uint8_t* here, uint64_t position, uint32_t distance, uint32_t limit) const {
  if (!Reachable(position, distance) || limit < lzma::kMatchMinLength) return 0;
  const uint8_t* earlier = here - distance - 1;
  if (Load16(here) != Load16(earlier)) return 0;
  return ExtendMatch(here, earlier, lzma::kMatchMinLength, limit);
}

}  // namespace encoder
