// The one owner of a run's output, from its opening to a checked close. It
// decides once, when it opens, what the output is and how it is written; the
// name is resolved once (output_name.h) and everything after that acts on what
// was opened: the directory's descriptor, the file's descriptor.
// - a regular file named on the command line (or a name that does not exist
//   yet) is never written in place: the data go to a new file in the output's
//   directory (an unnamed one where the file system can make it and the process
//   can name it later, else a hidden name beside the output from the start),
//   which takes the output's name only once it is complete, padded and closed
//   without error: an unnamed file is linked under the name where no output was
//   there, else under a hidden name and at once renamed over the old output.
//   Until then the old output is untouched; a failure or a discarded run
//   removes the new file. A symbolic link is followed and its
//   target replaced; a file with other hard links is replaced under this name only.
// - a name that is one of the process's own descriptors (/dev/stdout,
//   /dev/fd/N, ...) is written through that descriptor at its current offset, as
//   the standard output stream is.
// - anything else named on the command line (a device, a FIFO) and the standard
//   output stream are written directly.
// Only a new file may get holes for zero blocks (and only when asked, for
// decompressed data). Bytes already written can be rewritten in a new file or in
// a directly written regular file reached through a descriptor opened without
// O_APPEND. A stop request is noticed by every write and by each step of the
// finish before the naming; the naming itself happens with the stop signals
// blocked, so a stop comes either before it (the new file is removed) or after
// it (the output is complete).
#pragma once

#include <cstdint>
#include <string>

#include "streams/console_streams.h"
#include "streams/file_identity.h"
#include "streams/file_streams.h"
#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class COutputTarget;

class COutputFile final : public CUnknownImpl<IWriteStream> {
 public:
  COutputFile() = default;
  // Discards an output that was not finished.
  ~COutputFile() override;

  // The standard output stream, written directly.
  void OpenStandardOutput();
  // Whether the process's descriptor fd, written directly, can be seeked and
  // rewritten: a regular file opened without O_APPEND (Linux's pwrite appends then).
  static bool DescriptorSeekable(int fd);

  // Opens the output named name. regularInput: the identity of the regular file
  // read, or null for the standard input stream or another kind of input; it
  // gives a new output its permission bits and every output made from it its
  // modification time. holesAllowed: zero blocks may become holes in a new file.
  // false with errno set when the output cannot be opened, may not be written
  // (output_name.h), or no new file can be made beside it; nothing is changed then.
  bool Open(const char* name, const CFileIdentity* regularInput, bool holesAllowed);

  // A regular file named on the command line: written as a new file and renamed.
  bool ReplacesName() const { return !base_.empty(); }
  // A regular file named on the command line, replaced or written through a
  // descriptor: the output that gets the compressed file's padding.
  bool NamedRegularFile() const { return ReplacesName() || namedRegular_; }
  // A terminal, which gets no compressed data.
  bool IsTerminal() const { return terminal_; }
  // WriteAt works.
  bool Seekable() const { return seekable_; }

  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  // The errno of the first failed Write, 0 while none failed: a coder that meets
  // the failure reports only its own result.
  int WriteError() const { return writeError_; }
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override;

  // Overwrites bytes already written, position counted from the output's first byte.
  bool WriteAt(uint64_t position, const void* data, uint32_t size);
  // Appends zero bytes until the output's length is a multiple of alignment.
  bool PadTo(uint32_t alignment);

  // Ends a successful run: gives a new file its attributes, closes the output
  // with a checked close and puts a new file under the output's name. false with
  // errno set on any failure, ECANCELED when a stop was requested before the
  // rename; a new file is removed then.
  bool Finish();

  // Removes a new file that was not finished; a directly written output stays as it is.
  void Discard();

 private:
  bool OpenDescriptor(int descriptor);
  bool OpenExisting(COutputTarget& target);
  bool OpenReplacement(COutputTarget& target, bool holesAllowed);
  bool OpenHidden(bool holesAllowed);
  bool ApplyAttributes();
  bool NameAndClose();
  bool NameUnnamed();
  bool Rename();
  bool FailAndDiscard();

  CRefPtr<CStdoutStream> standardOutput_;
  CFileWriter file_;
  bool open_ = false;
  bool seekable_ = false;
  bool terminal_ = false;
  bool namedRegular_ = false;
  uint64_t startPosition_ = 0;  // where a descriptor written directly stood when it was taken
  uint64_t written_ = 0;
  int writeError_ = 0;
  int directory_ = -1;      // the O_PATH descriptor of a new file's directory
  std::string base_;        // the name a new file takes there; empty for a direct output
  std::string hiddenName_;  // the new file's present name there; empty while it has none
  bool unnamedFile_ = false;
  bool replacesExisting_ = false;
  CFileIdentity existing_;
  bool fromRegularInput_ = false;
  CFileIdentity input_;
};
