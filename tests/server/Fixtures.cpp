/*
 * Provides the compression, digest and file helpers that fixtures and expected values are built
 * from. Failures are thrown as exceptions, so a broken fixture stops a test at its cause. Bunzip2
 * is strict: it accepts only whole streams laid end to end, which lets tests use it to judge a
 * batch reply.
 */
#include "server/Fixtures.h"

#include <bzlib.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

std::string Bz2(const std::string& data) {
  // bzip2's worst case is 1 % more than the input plus 600 bytes.
  unsigned int length = static_cast<unsigned int>(data.size() + data.size() / 100 + 601);
  std::string out(length, '\0');
  // length goes in as the buffer's capacity and comes back as the bytes written, hence the resize
  // below. The 9 selects 900 kB blocks; the last 0 selects the default work factor.
  int rc = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                    static_cast<unsigned int>(data.size()), 9, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 compression failed: " + std::to_string(rc));
  out.resize(length);
  return out;
}

std::string Bunzip2(const std::string& data) {
  std::string out;
  std::size_t pos = 0;
  char buffer[65536];
  // An empty input is no bzip2 data at all; otherwise every stream must end where the next begins.
  do {
    // Zeroed fields make bzip2 use its default allocator.
    bz_stream strm{};
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) throw std::runtime_error("bzip2 init failed");
    // Frees the decompressor on the throwing paths too, and at the end of each round before the
    // next stream starts.
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&strm, BZ2_bzDecompressEnd);
    strm.next_in = const_cast<char*>(data.data() + pos);
    strm.avail_in = static_cast<unsigned int>(data.size() - pos);
    int rc = BZ_OK;
    while (rc == BZ_OK) {
      strm.next_out = buffer;
      strm.avail_out = sizeof buffer;
      rc = BZ2_bzDecompress(&strm);
      out.append(buffer, sizeof buffer - strm.avail_out);
      // With no input left and room still in the buffer, another call could make no progress and
      // the loop would never end. A full buffer is different, since more output may be pending.
      if (rc == BZ_OK && strm.avail_in == 0 && strm.avail_out != 0)
        throw std::runtime_error("bzip2 stream cut short");
    }
    if (rc != BZ_STREAM_END) throw std::runtime_error("not bzip2 data: " + std::to_string(rc));
    // Whatever the finished stream did not consume starts the next one, so trailing junk is tried
    // as a stream and refused.
    pos = data.size() - strm.avail_in;
  } while (pos < data.size());
  return out;
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Flushing here turns a failed open or a full disk into an exception; the destructor would drop
  // the error silently.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void WriteBz2(const std::filesystem::path& path, const std::string& data) { WriteFile(path, Bz2(data)); }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 failed");
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half comes first, so the byte 0xd4 becomes "d4".
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}
