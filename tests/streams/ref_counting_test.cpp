// Reference counting and the owning pointer CRefPtr.
#include <gtest/gtest.h>

#include "streams/object_model.h"
#include "streams/stream_interfaces.h"

namespace {

// Counts its destructions so a test can see exactly when Release destroyed it.
class CCountedStream final : public CUnknownImpl<IReadStream> {
 public:
  explicit CCountedStream(int* destroyed) : destroyed_(destroyed) {}
  ~CCountedStream() override { ++*destroyed_; }
  HRESULT Read(void*, uint32_t, uint32_t*) override { return S_OK; }
  HRESULT ReadPartial(void*, uint32_t, uint32_t*) override { return S_OK; }

 private:
  // Borrowed: the counter must outlive the stream, so each test declares it first.
  int* destroyed_;
};

TEST(ObjectModel, FirstAddRefIsOneAndMatchingReleaseDestroys) {
  int destroyed = 0;
  CCountedStream* stream = new CCountedStream(&destroyed);
  // A new object starts with no references, so the pointer from new owns nothing until the first
  // AddRef.
  EXPECT_EQ(stream->AddRef(), 1u);
  EXPECT_EQ(stream->AddRef(), 2u);
  EXPECT_EQ(stream->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, RefPtrSelfAssignmentKeepsObjectAliveAndCountUnchanged) {
  int destroyed = 0;
  {
    CRefPtr<IReadStream> holder(new CCountedStream(&destroyed));
    // The holder has the only reference. Releasing it before adding the new one would destroy the
    // object being assigned.
    holder = holder.Get();
    const CRefPtr<IReadStream>& sameHolder = holder;
    // The same check for assignment from another CRefPtr instead of a raw pointer.
    holder = sameHolder;
    EXPECT_EQ(destroyed, 0);
    // AddRef returns the new count, so 2 means that the assignments left exactly one reference.
    EXPECT_EQ(holder->AddRef(), 2u);
    EXPECT_EQ(holder->Release(), 1u);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, RefPtrReassignmentReleasesTheOldObject) {
  int firstDestroyed = 0;
  int secondDestroyed = 0;
  CRefPtr<IReadStream> holder(new CCountedStream(&firstDestroyed));
  holder = new CCountedStream(&secondDestroyed);
  // The holder had the only reference to the first stream, so the assignment itself destroys it.
  EXPECT_EQ(firstDestroyed, 1);
  EXPECT_EQ(secondDestroyed, 0);
  holder.Reset();
  EXPECT_EQ(secondDestroyed, 1);
}

}  // namespace
