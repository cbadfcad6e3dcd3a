// The output pipe alone: blocks hashed and written in order on its helper thread, drained before the
// digest is read, and a failed write reported with its counts while the blocks after it are dropped.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Units/OutputPipe.h"
#include "server/Fixtures.h"

namespace fs = std::filesystem;

namespace {

// Bytes that differ from block to block, so that a block handed out while still in flight, or
// written out of order, shows in the file.
std::string patterned(size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (char& ch : data) ch = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
  return data;
}

std::string digestOf(const std::string& data) {
  unsigned char md[16];
  MD5(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string finalDigest(MD5_CTX& ctx) {
  unsigned char md[16];
  MD5_Final(md, &ctx);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

class OutputPipeTest : public ::testing::Test {
protected:
  OutputPipeTest() {
    char pattern[] = "/tmp/output_pipe.XXXXXX";
    root_ = mkdtemp(pattern);
    MD5_Init(&digest);
  }
  ~OutputPipeTest() override { RemoveFolder(); }

  void RemoveFolder() const {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  HANDLE Create(const std::string& name) const {
    return CreateFileW(Utf8ToString((root_ / name).string()), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::string Read(const std::string& name) const { return ReadFile(root_ / name); }

  // Hands data over in pieces of the given lengths (the last one repeated), as a decompressor
  // filling each free block would; true while every hand-over was taken.
  static bool Feed(OutputPipe& pipe, HANDLE file, const std::string& data, std::vector<unsigned> lengths) {
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
      const size_t length = std::min<size_t>(lengths[std::min(i, lengths.size() - 1)], data.size() - at);
      char* block = pipe.FreeBlock();
      std::memcpy(block, data.data() + at, length);
      if (!pipe.Hand(file, static_cast<unsigned>(length))) return false;
      at += length;
    }
    return true;
  }

  // Feeds whole blocks of data into a file limited to 100000 bytes and prints what came of it; for
  // a child of its own, since the limit holds for the whole process.
  void FeedOverTheLimit(const std::string& data) {
    HANDLE file = Create("limited.bin");  // first: it makes the write past the limit fail instead of killing
    const rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    OutputPipe pipe(digest);
    for (size_t at = 0; at < data.size(); at += OutputPipe::blockSize) {
      std::memcpy(pipe.FreeBlock(), data.data() + at, OutputPipe::blockSize);
      if (!pipe.Hand(file, OutputPipe::blockSize)) break;
    }
    const bool drained = pipe.Drain();
    const OutputPipe::WriteFailure f = pipe.Failure();
    const std::string written = Read("limited.bin");
    // The failed block was hashed before its write, as every block is; none after it.
    const bool hashed = finalDigest(digest) == digestOf(data.substr(0, 2 * OutputPipe::blockSize));
    std::fprintf(stderr, "drained %d n %u produced %u error %u size %zu prefix %d hashed %d\n", drained, f.written,
                 f.produced, f.error, written.size(), data.compare(0, written.size(), written) == 0, hashed);
  }

  MD5_CTX digest;

private:
  fs::path root_;
};

TEST_F(OutputPipeTest, BlocksArriveInOrderUnderOneDigest) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<unsigned> lengths;
  };
  const Case cases[] = {
      {"full blocks", 64 * OutputPipe::blockSize, {OutputPipe::blockSize}},
      {"odd pieces and empty ones", 3000000, {1, 0, 65535, 0, 4097, 12345, 0, 65536, 777}},
      {"nothing", 0, {OutputPipe::blockSize}},
  };
  OutputPipe pipe(digest);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MD5_Init(&digest);
    const std::string data = patterned(c.size, static_cast<unsigned>(c.size));
    HANDLE file = Create("out.bin");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Feed(pipe, file, data, c.lengths));
    ASSERT_TRUE(pipe.Drain());
    // Drained: the digest is complete and the whole file written before anything is closed.
    const std::string md = finalDigest(digest);
    EXPECT_EQ(md, digestOf(data));
    EXPECT_TRUE(Read("out.bin") == data);
    CloseHandle(file);
  }
}

TEST_F(OutputPipeTest, FilesOneAfterAnotherKeepTheirOwnBytes) {
  OutputPipe pipe(digest);
  const std::string first = patterned(5 * OutputPipe::blockSize + 10, 1);
  const std::string second = patterned(3 * OutputPipe::blockSize + 3, 2);
  HANDLE a = Create("a.bin");
  HANDLE b = Create("b.bin");
  ASSERT_TRUE(Feed(pipe, a, first, {OutputPipe::blockSize}));
  ASSERT_TRUE(Feed(pipe, b, second, {OutputPipe::blockSize}));
  ASSERT_TRUE(pipe.Drain());
  const std::string md = finalDigest(digest);
  EXPECT_EQ(md, digestOf(first + second));
  EXPECT_TRUE(Read("a.bin") == first);
  EXPECT_TRUE(Read("b.bin") == second);
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(OutputPipeTest, DestroyingThePipeFinishesTheBlocksInFlight) {
  const std::string data = patterned(20 * OutputPipe::blockSize, 3);
  HANDLE file = Create("out.bin");
  {
    OutputPipe pipe(digest);
    ASSERT_TRUE(Feed(pipe, file, data, {OutputPipe::blockSize}));
  }
  EXPECT_TRUE(Read("out.bin") == data);
  EXPECT_EQ(finalDigest(digest), digestOf(data));
  CloseHandle(file);
}

TEST_F(OutputPipeTest, FullDeviceFailsTheFirstBlockAndDropsTheRest) {
  HANDLE full = CreateFileW(u"/dev/full", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(full, INVALID_HANDLE_VALUE);
  HANDLE file = Create("after.bin");
  OutputPipe pipe(digest);
  char* block = pipe.FreeBlock();
  std::memset(block, 'x', 1000);
  ASSERT_TRUE(pipe.Hand(full, 1000));
  // The failure is seen at the drain at the latest; every hand-over after it is refused and
  // nothing of it written.
  EXPECT_FALSE(pipe.Drain());
  EXPECT_FALSE(Feed(pipe, file, patterned(10, 4), {10}));
  EXPECT_FALSE(pipe.Drain());
  const OutputPipe::WriteFailure failure = pipe.Failure();
  EXPECT_EQ(failure.written, 0u);
  EXPECT_EQ(failure.produced, 1000u);
  EXPECT_EQ(failure.error, ERROR_DISK_FULL);
  EXPECT_EQ(Read("after.bin"), "");

  // A reset is the start of the next transfer: its blocks are written again.
  pipe.Reset();
  MD5_Init(&digest);
  ASSERT_TRUE(Feed(pipe, file, "again", {5}));
  ASSERT_TRUE(pipe.Drain());
  EXPECT_EQ(Read("after.bin"), "again");
  EXPECT_EQ(finalDigest(digest), digestOf("again"));
  CloseHandle(full);
  CloseHandle(file);
}

// The block that crosses the limit is written in part and reported with both counts; the blocks
// behind it are dropped, so the first failure is the one that stays.
TEST_F(OutputPipeTest, WriteOverTheSizeLimitReportsItsCounts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string data = patterned(8 * OutputPipe::blockSize, 5);
  auto child = [&] {
    FeedOverTheLimit(data);
    RemoveFolder();
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
              "drained 0 n 34464 produced 65536 error 112 size 100000 prefix 1 hashed 1");
}

}  // namespace
