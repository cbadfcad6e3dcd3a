// The stream writer fed a reply cut into blocks as libcurl would hand them over, against a small
// list: the launcher's own name (written as ".new"), an entry with nothing to fetch, a file in a
// sub-folder and one large enough to need several output blocks. The input is two bytes that choose
// the cuts, then the reply. A reply refused as text where a stream should begin is retried with the
// bytes that follow, as the download phase retries the request.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "FuzzSupport.h"
#include "engine/PassControls.h"
#include "platform/os/Process.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Paths.h"
#include "Units/TransferState.h"  // last: its names are short

namespace {

std::string md5Hex(const std::string& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(content.data(), content.size(), digest, &length, EVP_md5(), nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

// The list the replies are written against, with the sentinel at its end. The sizes are what the
// list would announce; the writer uses them only for the progress and to skip empty entries.
std::vector<File> smallList() {
  const std::string own = StringToUtf8(ExtractFileName(ApplicationExeName()));
  std::vector<File> list{
      File(false, false, Utf8ToString(own), md5Hex("own"), 40, 0.0),
      File(false, false, u"nothing.txt", md5Hex(""), 0, 0.0),
      File(true, false, u"sub/a.txt", md5Hex("aaa"), 40, 0.0),
      File(false, false, u"big.bin", md5Hex(std::string(300000, 'x')), 200, 0.0),
  };
  list.push_back(File());
  return list;
}

struct Writer : PassControls {
  Writer() : thread(MakeThread()) { std::filesystem::create_directories(FuzzScratchFolder() + "/sub"); }
  std::unique_ptr<TDownloaderThread> thread;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzBoxes();
  FuzzScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Writer writer;
  static const std::vector<File> list = smallList();
  if (size < 2) return 0;
  FuzzBoxes().Clear();
  const InScratchFolder here;

  std::vector<File> entries = list;
  TDownloaderThread& thread = *writer.thread;
  thread.current = entries.data();
  thread.received = 0;
  thread.total = 0;
  for (const File& e : entries) thread.total += e.size;
  thread.hashMismatch = false;

  // The first byte's low bit makes the reply a batch reply, cut at the list's sizes and decoded on
  // the pool until a stream does not fit; the rest of the two bytes seeds the block cuts.
  const bool batch = (data[0] & 1) != 0;
  std::minstd_rand cuts(static_cast<unsigned>(data[0] >> 1 | data[1] << 7) + 1u);
  std::string reply(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (batch) expectBatchReply();
  std::size_t at = 0;
  while (at < reply.size()) {
    // Mostly short blocks, so that stream headers and ends fall across block edges.
    const std::size_t most = cuts() % 4 == 0 ? 8192 : 24;
    const std::size_t length = std::min<std::size_t>(reply.size() - at, 1 + cuts() % most);
    const std::size_t taken = onFileData(reply.data() + at, 1, length, &thread);
    at += length;
    if (taken == length) continue;
    if (taken != 0) FuzzFault("a block was taken in part");
    // An earlier block was refused: the request ends here, as libcurl ends it.
    CURLcode result = CURLE_WRITE_ERROR;
    finishFileData(result);
    if (thread.lastBzError != BZ_DATA_ERROR_MAGIC) break;
    // A text reply: the request is made again and its reply goes on with the bytes left.
    if (batch) expectBatchReply();
  }
  CURLcode result = CURLE_OK;
  finishFileData(result);
  if (thread.current < entries.data() || thread.current > &entries.back())
    FuzzFault("the writer's entry left the list");
  if (thread.file != INVALID_HANDLE_VALUE) CloseHandle(thread.file);
  thread.file = INVALID_HANDLE_VALUE;
  return 0;
}
