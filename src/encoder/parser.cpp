/*
 * Binds finder and model by reference, so both must outlive the parser, and derives the position
 * mask: posBits 2 gives 3.
 */
#include "encoder/parser.h"

namespace encoder {

CParser::CParser(CMatchFinder& finder, const lzma::CLzmaModel& model, const CParserSettings& settings,
                 bool pricesMatches)
    : finder_(finder),
      model_(model),
      settings_(settings),
      prices_(model, settings.posBits, settings.dictionarySize),
      posMask_((1u << settings.posBits) - 1),
      pricesMatches_(pricesMatches) {}

}  // namespace encoder
