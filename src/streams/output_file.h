// The one owner of a run's output, from its opening to a checked close. It
// decides once, when it opens, what the output is and how it is written:
// - a regular file named on the command line (or a name that does not exist
//   yet) is never written in place: the data go to a new file in the output's
//   directory (an unnamed one where the file system can make it, else a hidden
//   name beside the output), which takes the output's name by a rename only once
//   it is complete, padded and closed without error. Until then the old output
//   is untouched; a failure, a discarded run or SIGINT, SIGTERM or SIGHUP
//   removes the new file. A symbolic link is followed and its target replaced;
//   a file with other hard links is replaced under this name only.
// - anything else named on the command line (a device, a FIFO) and the standard
//   output stream are written directly.
// Only a new file may get holes for zero blocks (and only when asked, for
// decompressed data). Bytes already written can be rewritten in a new file or in
// a directly written regular standard output opened without O_APPEND.
#pragma once

#include <cstdint>
#include <string>

#include "streams/console_streams.h"
#include "streams/file_identity.h"
#include "streams/file_streams.h"
#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

class COutputFile final : public CUnknownImpl<IWriteStream> {
 public:
  COutputFile() = default;
  // Discards an output that was not finished.
  ~COutputFile() override;

  // The standard output stream, written directly.
  void OpenStandardOutput();
  // Whether the standard output stream, once opened, will be seekable.
  static bool StandardOutputSeekable();

  // Opens the output named name. regularInput: the identity of the regular file
  // read, or null for the standard input stream or another kind of input; it
  // gives a new output its permission bits and every output made from it its
  // modification time. holesAllowed: zero blocks may become holes in a new file.
  // false with errno set when the output cannot be opened or no new file can be
  // made beside it; nothing is changed then.
  bool Open(const char* name, const CFileIdentity* regularInput, bool holesAllowed);

  // A regular file named on the command line: written as a new file and renamed.
  bool ReplacesName() const { return !finalName_.empty(); }
  // WriteAt works.
  bool Seekable() const { return seekable_; }

  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT WritePartial(const void* data, uint32_t size, uint32_t* processed) override;

  // Overwrites bytes already written, position counted from the output's first byte.
  bool WriteAt(uint64_t position, const void* data, uint32_t size);
  // Appends zero bytes until the output's length is a multiple of alignment.
  bool PadTo(uint32_t alignment);

  // Ends a successful run: gives a new file its attributes, closes the output
  // with a checked close and puts a new file under the output's name. false with
  // errno set on any failure; a new file is removed then.
  bool Finish();

  // Removes a new file that was not finished; a directly written output stays as it is.
  void Discard();

 private:
  bool OpenReplacement(const std::string& path, bool holesAllowed);
  void ApplyAttributes();
  bool NameAndClose();

  CRefPtr<CStdoutStream> standardOutput_;
  CFileWriter file_;
  bool open_ = false;
  bool seekable_ = false;
  uint64_t startPosition_ = 0;  // where the standard output stream stood when it was taken
  uint64_t written_ = 0;
  std::string finalName_;   // the name a new file takes; empty for a direct output
  std::string hiddenName_;  // the new file's present name; empty while it has none
  bool unnamedFile_ = false;
  bool replacesExisting_ = false;
  CFileIdentity existing_;
  bool fromRegularInput_ = false;
  CFileIdentity input_;
};
