// The process's standard input and output as raw byte streams. The descriptors
// 0 and 1 are used at the time of each call, never cached. A closed pipe on input
// is the end of the stream; on output it is an error (EPIPE), which assumes the
// process ignores SIGPIPE. Every read and write is a stop point (stop_points.h):
// after a stop request they return E_ABORT.
#pragma once

#include <cstdint>

#include "streams/file_identity.h"
#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

// One read request per call: a pipe or terminal commonly returns fewer bytes.
class CStdinStream final : public CUnknownImpl<IReadStream> {
 public:
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT ReadPartial(void* data, uint32_t size, uint32_t* processed) override;
};

// Writes in requests of at most kStdoutChunkSize bytes.
class CStdoutStream final : public CUnknownImpl<IWriteStream> {
 public:
  static constexpr uint32_t kStdoutChunkSize = 32768;

  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override;
};

// The file behind the standard input stream, so an output can be compared with
// the input when it is read from there.
bool IdentifyStandardInput(CFileIdentity* identity);
bool StandardOutputIsTerminal();

// The bytes left to read from the regular file behind the standard input (its
// size less the descriptor's position); false when the position is unknown.
bool StandardInputRemainingSize(uint64_t* size);

// Puts /dev/null opened for reading (so every write fails) in the place of
// descriptor 1 or 2 when the caller left it closed, so that no file the run
// opens takes that number: the input would pass for the standard output stream,
// and messages would go into the output. Called once, before anything is opened.
void HoldClosedStandardDescriptors();

// Whether descriptor 1 is open for writing: not so when the caller closed it.
bool StandardOutputWritable();

// Flushes the buffered standard output and closes descriptor 1, so a write that
// the file system fails only at close is seen; false when either fails. A
// descriptor that was never open (the caller closed it) counts as closed.
bool CloseStandardOutput();
