// The printer's one promise: a message never lands on a shown progress line.
// What reaches the stream is read back from a temporary file.
#include "messages/message_printer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "messages/messages.h"

namespace {

// Each test gets its own fixture object and so its own empty temporary file, which the member
// initialiser opens before SetUp runs.
class MessagePrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(stream_, nullptr); }
  void TearDown() override { std::fclose(stream_); }

  // The flush and rewind are needed because C requires a reposition between writing and reading
  // one stream. The reading leaves the position at the end of the file.
  std::string Written() {
    std::fflush(stream_);
    std::rewind(stream_);
    std::string text;
    // The character stays an int until it is compared, so a byte 0xFF is not taken for EOF.
    for (int c = std::fgetc(stream_); c != EOF; c = std::fgetc(stream_)) text += static_cast<char>(c);
    return text;
  }

  FILE* stream_ = std::tmpfile();
};

TEST_F(MessagePrinterTest, MessageAfterATransientLineErasesItFirstAndOnlyOnce) {
  CMessagePrinter messages(stream_);
  messages.DrawTransientLine(kProgressFormat, 12.5, 3.25);
  messages.Print(kWriteError);
  messages.Printf(kErrorFormat, kInputChanged);
  messages.EraseTransientLine();
  // The sequence \r\033[K returns to column one and clears to the end of the line. It appears
  // twice: once before the progress text and once before the first message. The second message and
  // the explicit erasure add none.
  EXPECT_EQ(Written(), "\r\033[K 12.5 %      3.25 MiB/s\r\033[KWrite error\nError: the input changed while it was read\n");
}

TEST_F(MessagePrinterTest, WithoutATransientLineMessagesArePrintedAsTheyAre) {
  CMessagePrinter messages(stream_);
  messages.EraseTransientLine();
  messages.Printf(kCanNotOpenInputFormat, "name");
  messages.Print(kUsageLine);
  EXPECT_EQ(Written(), "\nError: can not open input file name\n\nUsage: KORVANE <e|d> [InputFilen] [OutputFile]\n");
}

TEST_F(MessagePrinterTest, EachRedrawReplacesTheLineAndOneErasureRemovesIt) {
  CMessagePrinter messages(stream_);
  messages.DrawTransientLine(kProgressFormat, 1.0, 2.0);
  messages.DrawTransientLine(kProgressWithRatioFormat, 50.0, 2.0, 0.25);
  messages.EraseTransientLine();
  messages.EraseTransientLine();
  // Two draws and two erasures give three clearing sequences, since the last call finds no line
  // left to erase.
  EXPECT_EQ(Written(),
            "\r\033[K  1.0 %      2.00 MiB/s\r\033[K 50.0 %      2.00 MiB/s  ratio 0.250\r\033[K");
}

}  // namespace
