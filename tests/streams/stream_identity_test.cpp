// Which identifiers the stream classes answer, with which pointer, and how their
// reference counts and files end.
#include <gtest/gtest.h>

#include "open_descriptors.h"
#include "scratch_directory.h"
#include "test_data_generators.h"
#include "streams/console_streams.h"
#include "streams/file_streams.h"
#include "streams/object_model.h"

namespace {

using namespace korvane_test;

// Each test makes streams with new and reads the reference count from what AddRef and Release
// return, so a CRefPtr's own reference shows as 1 and a successful query as one more. References
// gained by queries are released by hand, because the holder gives back only its own. The closing
// tests compare the process's open descriptor count with a baseline taken just before the streams
// are made.
const InterfaceId kUnknownIid = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

TEST(StreamIdentity, ConsoleStreamsAnswerNoIdentifier) {
  CRefPtr<IReadStream> input(new CStdinStream);
  CRefPtr<IWriteStream> output(new CStdoutStream);
  const InterfaceId asked[] = {IID_IReadStream, IID_ISeekableReadStream, IID_ISeekableWriteStream, IID_IStreamSize,
                               kUnknownIid};
  for (const InterfaceId& iid : asked) {
    // The pointer holds its own address, a value no refused query would plausibly store, so even a
    // query that cleared it to null would be caught.
    void* untouched = &untouched;
    EXPECT_EQ(input->QueryInterface(iid, &untouched), E_NOINTERFACE);
    EXPECT_EQ(untouched, &untouched);
    EXPECT_EQ(output->QueryInterface(iid, &untouched), E_NOINTERFACE);
    EXPECT_EQ(untouched, &untouched);
  }
  EXPECT_EQ(input->AddRef(), 2u);
  EXPECT_EQ(input->Release(), 1u);
  EXPECT_EQ(output->AddRef(), 2u);
  EXPECT_EQ(output->Release(), 1u);
}

TEST(StreamIdentity, FileReadStreamSizeFaceIsADistinctPointerSharingTheCount) {
  CScratchDirectory scratch;
  const std::string name = scratch.PathOf("in");
  WriteWholeFile(name, MakeRandomBytes(1234, 1));

  CFileReadStream* stream = new CFileReadStream;
  CRefPtr<ISeekableReadStream> holder(stream);
  ASSERT_TRUE(stream->Open(name.c_str()));

  void* primary = nullptr;
  ASSERT_EQ(holder->QueryInterface(IID_ISeekableReadStream, &primary), S_OK);
  EXPECT_EQ(primary, static_cast<void*>(holder.Get()));
  // Gives back the reference the query added (2 to 1); otherwise the holder's end would leave the
  // count at 1 and the object alive.
  EXPECT_EQ(holder->Release(), 1u);

  void* face = nullptr;
  ASSERT_EQ(holder->QueryInterface(IID_IStreamSize, &face), S_OK);
  EXPECT_NE(face, static_cast<void*>(holder.Get()));
  // The void pointer is cast to exactly the interface asked for: it differs from the primary one,
  // so a cast to another type would use the wrong address.
  IStreamSize* sizeFace = static_cast<IStreamSize*>(face);
  EXPECT_EQ(holder->AddRef(), 3u);  // the query added one to the object's own count
  EXPECT_EQ(holder->Release(), 2u);

  uint64_t size = 0;
  EXPECT_EQ(sizeFace->GetSize(&size), S_OK);
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(sizeFace->AddRef(), 3u);
  EXPECT_EQ(sizeFace->Release(), 2u);
  // Returns the query's reference through the second face, leaving 1 for the holder, which the
  // next AddRef confirms from the other side.
  EXPECT_EQ(sizeFace->Release(), 1u);
  EXPECT_EQ(holder->AddRef(), 2u);
  EXPECT_EQ(holder->Release(), 1u);
}

TEST(StreamIdentity, FileStreamsAnswerOnlyTheirOwnIdentifiers) {
  CRefPtr<ISeekableReadStream> reader(new CFileReadStream);
  CRefPtr<ISeekableWriteStream> writer(new CFileWriteStream);
  void* untouched = &untouched;
  EXPECT_EQ(reader->QueryInterface(IID_IReadStream, &untouched), E_NOINTERFACE);
  EXPECT_EQ(reader->QueryInterface(kUnknownIid, &untouched), E_NOINTERFACE);
  EXPECT_EQ(reader->QueryInterface(IID_ISeekableWriteStream, &untouched), E_NOINTERFACE);
  EXPECT_EQ(writer->QueryInterface(IID_IStreamSize, &untouched), E_NOINTERFACE);
  EXPECT_EQ(writer->QueryInterface(IID_ISeekableReadStream, &untouched), E_NOINTERFACE);
  // One check covers all five refusals above, as they share the pointer.
  EXPECT_EQ(untouched, &untouched);

  void* face = nullptr;
  ASSERT_EQ(writer->QueryInterface(IID_ISeekableWriteStream, &face), S_OK);
  EXPECT_EQ(face, static_cast<void*>(writer.Get()));
  EXPECT_EQ(writer->Release(), 1u);
}

TEST(StreamIdentity, LastReleaseOfAFileStreamClosesItsFile) {
  CScratchDirectory scratch;
  const int before = OpenDescriptorCount();
  {
    CFileWriteStream* writer = new CFileWriteStream;
    CRefPtr<ISeekableWriteStream> holder(writer);
    ASSERT_TRUE(writer->Create(scratch.PathOf("out").c_str(), true));
    CFileReadStream* reader = new CFileReadStream;
    CRefPtr<ISeekableReadStream> readHolder(reader);
    ASSERT_TRUE(reader->Open(scratch.PathOf("out").c_str()));
    // The reader opens the name while the writer still holds it, hence two descriptors over the
    // baseline.
    EXPECT_EQ(OpenDescriptorCount(), before + 2);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(StreamIdentity, DirectlyDestroyedFileStreamClosesItsFile) {
  CScratchDirectory scratch;
  const int before = OpenDescriptorCount();
  // No CRefPtr here: it would release the object again after the delete below.
  CFileWriteStream* writer = new CFileWriteStream;
  ASSERT_TRUE(writer->Create(scratch.PathOf("out").c_str(), true));
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
  // Bypasses the count, so the closing must come from the destructor and not only from Release.
  delete writer;
  EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
