// Decompressing a zero-padded image through the real executable: to a regular
// file, from a plain or a transformed stream, the padding becomes holes (fewer
// blocks on disk than the length) and the bytes are the same; to a FIFO or the
// standard output every byte arrives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "process_runner.h"
#include "scratch_directory.h"
#include "test_data.h"

namespace korvane_test {
namespace {

// Blocks of 1 MiB, each 64 KiB of data and then zeros, like a disk image.
std::string MakePaddedImage(int blocks) {
  std::string image;
  for (int block = 0; block < blocks; block++) {
    image += MakeTextData(64 << 10, static_cast<uint32_t>(block));
    image.append((1 << 20) - (64 << 10), '\0');
  }
  return image;
}

class SparseOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = MakePaddedImage(8);
    ASSERT_TRUE(dir_.Write("image", image_));
    for (const std::vector<std::string>& pack :
         {std::vector<std::string>{"e", "image", "packed"}, {"eat", "image", "transformed"}}) {
      const CProcessResult packed = dir_.Run(pack);
      ASSERT_TRUE(packed.exited && packed.exitStatus == 0) << pack[0] << ": " << packed.standardError;
    }
  }

  // Runs the decompression to "back" and checks it on disk and byte for byte.
  void CheckHolesAndBytes(const std::vector<std::string>& unpack);

  CScratchDirectory dir_;
  std::string image_;
};

TEST_F(SparseOutputTest, RegularFileGetsHolesAndTheSameBytes) {
  for (const std::vector<std::string>& unpack :
       {std::vector<std::string>{"d", "packed", "back"}, {"d", "transformed", "back"}}) {
    SCOPED_TRACE(unpack[1]);
    CheckHolesAndBytes(unpack);
  }
}

void SparseOutputTest::CheckHolesAndBytes(const std::vector<std::string>& unpack) {
  const CProcessResult result = dir_.Run(unpack);
  ASSERT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
  struct stat info;
  ASSERT_EQ(stat(dir_.PathOf("back").c_str(), &info), 0);
  EXPECT_EQ(static_cast<size_t>(info.st_size), image_.size());
  EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, image_.size() / 4);
  EXPECT_TRUE(dir_.Read("back") == image_);
}

TEST_F(SparseOutputTest, StandardOutputGetsEveryByte) {
  const CProcessResult result = dir_.Run({"d", "packed", "-so"});
  ASSERT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
  EXPECT_TRUE(result.standardOutput == image_);
}

TEST_F(SparseOutputTest, FifoGetsEveryByte) {
  ASSERT_EQ(mkfifo(dir_.PathOf("fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = dir_.Read("fifo"); });
  const CProcessResult result = dir_.Run({"d", "packed", "fifo"});
  reader.join();
  ASSERT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
  EXPECT_TRUE(received == image_);
}

}  // namespace
}  // namespace korvane_test
