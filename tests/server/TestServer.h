#pragma once
// The loopback update server of our tests and benchmarks: serves a folder as the game's update server
// would (files, "files.xml", the "download.php" batches), with faults on demand, and records every
// request so tests can assert on what the launcher asked for.

#include "server/Fault.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One request as the server saw it.
struct RecordedRequest {
  std::string method;
  std::string path;    // percent-decoded, without the leading "/": "a/b.exe.bz2", "download.php"
  std::string target;  // the request target exactly as sent: "/a%2Fb.exe.bz2"
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;
  std::vector<std::string> names;  // download.php only: the decoded batch list, in order

  // The first value of a header, its name compared without regard to case; empty when absent.
  std::string Header(const std::string& name) const;
};

class TestServer {
 public:
  enum class Scheme { Http, Https };

  // Starts serving root on 127.0.0.1 at port (0: any free port) on a thread of its own. HTTPS uses
  // a self-signed certificate made now. Throws std::runtime_error when it cannot listen.
  explicit TestServer(std::filesystem::path root, Scheme scheme = Scheme::Http, int port = 0);
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  // Stops listening and waits for the server thread.
  ~TestServer();

  int Port() const;
  // "http://127.0.0.1:PORT/" or "https://127.0.0.1:PORT/": the launcher's base address.
  std::string BaseUrl() const;
  const std::filesystem::path& Root() const;
  // PEM file of the HTTPS certificate, for CURLOPT_CAINFO; empty for HTTP.
  std::filesystem::path CertificatePath() const;

  // Paths below are decoded and without the leading "/", as in RecordedRequest::path.

  // Serves path without Content-Length, in chunked transfer encoding.
  void SetChunked(const std::string& path, bool chunked = true);
  // Applies fault to every later request of path, after any queued next-request faults.
  void SetFault(const std::string& path, Fault fault);
  // Queues fault for the next request of path only; several queue up in order.
  void SetNextFault(const std::string& path, Fault fault);
  void ClearFaults();

  // When a batch names a file the server lacks, send the streams of the names before it and then
  // the "Missing" text, instead of the "Missing" text alone.
  void SetMissingAfterStreams(bool after);

  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
