// The match finders of the encoder: each keeps a window of the input and, at every
// position, reports the matches the parser may choose from (the longest for each
// length it found, with the shortest distance). Binary trees (2-, 3- or 4-byte
// hashes at the root) search exhaustively up to their cut value; hash chains are
// cheaper per byte and find less. The parsers only see this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace encoder {

enum class EFinderKind { kBinaryTree2, kBinaryTree3, kBinaryTree4, kHashChain3, kHashChain4 };

// The dictionary sizes the finders take, and with them every coder of the program.
constexpr uint32_t kMinDictionarySize = 1;
constexpr uint32_t kMaxDictionarySize = uint32_t{1} << 28;

struct CMatchFinderSettings {
  EFinderKind kind = EFinderKind::kBinaryTree4;
  uint32_t dictionarySize = 1u << 23;  // kMinDictionarySize .. kMaxDictionarySize
  uint32_t niceLength = 128;           // 5 .. 273: a search stops at the first match this long
  uint32_t depth = 0;                  // cut value: nodes/chain links visited per search; 0 = automatic
};

// zero-based distance as in lzma/decisions.h: 0 is the byte just before the position
struct CMatch {
  uint32_t length;
  uint32_t distance;
};

constexpr uint32_t kMaxMatches = 273;  // FindMatches never writes more entries than this

// How far a parser's cursor may trail the finder's: the fast parser holds the
// matches of the position after its own. The window keeps this much history
// beyond the dictionary behind the finder's cursor, so that a match or rep a
// whole dictionary back from the parser's position is still inside it.
constexpr uint32_t kParserLag = 1;

class CMatchFinder {
 public:
  virtual ~CMatchFinder() = default;

  // Appends input; returns how many bytes were taken (fewer when the window is full: the
  // caller consumes positions, then feeds again). The finder moves its window by itself.
  virtual size_t Feed(const uint8_t* data, size_t size) = 0;
  // Forgets every byte fed: the finder then finds what a new one would, keeping
  // its memory (the next stream needs no new tables).
  virtual void Restart() = 0;

  // Bytes readable from Cursor() on; a caller that needs more lookahead feeds first. Until
  // the input ends, a caller searches only with at least kMatchMaxLength (273) bytes ahead.
  virtual uint32_t Available() const = 0;
  // The byte at the current position; up to dictionarySize + kParserLag bytes before it stay
  // readable (Cursor()[-1 - distance]), as do Available() bytes from it.
  virtual const uint8_t* Cursor() const = 0;
  // The oldest byte held: every byte from it up to Cursor() + Available() stays readable
  // until the next Feed. It is at least dictionarySize + kParserLag bytes before Cursor(),
  // or the first byte fed.
  virtual const uint8_t* Oldest() const = 0;
  // Position of Cursor() counted from the first input byte.
  virtual uint64_t Position() const = 0;

  // Matches at the current position, lengths strictly increasing (each with the shortest
  // distance found for its length), none longer than min(273, Available()). The search stops at
  // the first match of niceLength or more, which is reported extended as far as the bytes agree
  // (up to min(273, Available())). Then advances one byte. Returns the count.
  virtual uint32_t FindMatches(CMatch* matches) = 0;
  // Advances count bytes, inserting each into the finder's structures.
  virtual void Skip(uint32_t count) = 0;
};

// Memory the finder for these settings allocates (window, hash tables, tree or chain), in bytes.
uint64_t MatchFinderMemory(const CMatchFinderSettings& settings);
// Throws std::bad_alloc when the memory cannot be had, std::invalid_argument for a
// dictionary size out of range.
std::unique_ptr<CMatchFinder> CreateMatchFinder(const CMatchFinderSettings& settings);

}  // namespace encoder
