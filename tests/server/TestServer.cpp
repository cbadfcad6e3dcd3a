/*
 * Runs an HTTP or HTTPS server on the loopback address inside the calling process, answering GETs
 * with files below a root folder and batch POSTs with several files joined into one body. A
 * handler records the request, builds a Reply and passes it to Send, which takes the fault due for
 * that path and streams the body through a callback that can cut, stall or slow it. Settings and
 * recorded requests are shared between the test's thread and the handlers under mutex_. Waiting
 * replies use stallMutex_ and its condition variable instead, so the destructor can wake them
 * before it stops the server.
 */
#include "server/TestServer.h"

#include "server/Fixtures.h"
#include "server/ReplyBody.h"
#include "server/TestCertificate.h"

#include <httplib.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char* kContentType = "application/octet-stream";
constexpr std::size_t kBlockSize = 65536;

// The file below root that a relative path names, or nothing when the path would leave root.
// Built component by component so that neither ".." nor a leading "/" can escape.
std::optional<std::filesystem::path> UnderRoot(const std::filesystem::path& root,
                                               const std::string& relative) {
  std::filesystem::path result = root;
  std::size_t start = 0;
  // Empty components are skipped, so "/a//b" yields "", "a", "", "b" and ends as root/a/b. The <=
  // also lets an empty path through once, which gives root itself.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string component = relative.substr(start, end - start);
    // ".." is refused even where the path would stay inside, as in "a/../b". A NUL would end the
    // name early in system calls, which would then open a different path from the one checked
    // here.
    if (component == ".." || component.find('\0') != std::string::npos) return std::nullopt;
    if (!component.empty() && component != ".") result /= component;
    start = end + 1;
  }
  return result;
}

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Form decoding of one application/x-www-form-urlencoded value; nothing on a broken escape.
std::optional<std::string> FormDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Both digits must exist: "%4" has size 2, so i + 2 reaches the size and decoding fails.
      // "%41" passes and gives 4 * 16 + 1 = 65, the letter "A".
      if (i + 2 >= text.size()) return std::nullopt;
      int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The batch list of a download.php body: the "files" field, unescaped, unpacked, split at "*".
std::optional<std::vector<std::string>> BatchNames(const std::string& body) {
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string field = body.substr(start, end - start);
    start = end + 1;
    // start has already moved past this field, so continue makes progress. The first "files" field
    // decides the result, and later ones are not looked at.
    if (field.rfind("files=", 0) != 0) continue;
    std::optional<std::string> packed = FormDecoded(field.substr(6));
    if (!packed) return std::nullopt;
    std::string text;
    try {
      text = Bunzip2(*packed);
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
    std::vector<std::string> names;
    // An empty text means no names. Without this return the push after the loop would add one
    // empty name.
    if (text.empty()) return names;
    std::size_t from = 0;
    // "a*b" pushes "a" here and "b" after the loop. A trailing star, as in "a*b*", therefore
    // leaves an empty last name.
    for (std::size_t star; (star = text.find('*', from)) != std::string::npos; from = star + 1)
      names.push_back(text.substr(from, star - from));
    names.push_back(text.substr(from));
    return names;
  }
  return std::nullopt;
}

// The body is shared because the streaming callback keeps using it after Send has returned. The
// initializer runs for each Reply, so two replies do not start out with the same body.
struct Reply {
  int status = 200;
  std::shared_ptr<ReplyBody> body = std::make_shared<ReplyBody>();
};

Reply TextReply(int status, std::string text) {
  Reply reply;
  reply.status = status;
  reply.body->AddText(std::move(text));
  return reply;
}

// The size of a regular file, or nothing when there is none.
std::optional<std::size_t> RegularFileSize(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  // The file can vanish between the two calls, and then it counts as absent.
  if (error) return std::nullopt;
  return static_cast<std::size_t>(size);
}

// Removes a folder made for one server's certificate.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    // mkdtemp overwrites the X characters in place, so it needs a writable string and pattern
    // holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "testserver-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  // The multimap orders names with regard to case, so a find could miss "content-type" when asked
  // for "Content-Type". Hence the scan.
  for (const auto& [key, value] : headers)
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return {};
}

// The handlers and the server thread capture this, so an Impl must stay at one address while it
// runs; TestServer holds it through a unique_ptr for its whole life.
class TestServer::Impl {
 public:
  Impl(std::filesystem::path root, Scheme scheme, int port) : root_(std::move(root)), scheme_(scheme) {
    // A client that hangs up mid-reply must cost a failed write, not the whole test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (scheme_ == Scheme::Https) {
      // The folder is a member, so it is removed even if a later step of this constructor throws.
      certFolder_.emplace();
      CertificateFiles files = WriteSelfSignedCertificate(certFolder_->path);
      certificate_ = files.certificate;
      server_ = std::make_unique<httplib::SSLServer>(files.certificate.c_str(), files.privateKey.c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) throw std::runtime_error("test server: cannot set up TLS");
    // Idle keep-alive connections hold the server's stop for this long; reconnecting is cheap.
    server_->set_keep_alive_timeout(1);
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { OnGet(req, res); });
    // The body is read here, not by the library: the library refuses form bodies over 8 KiB, and a
    // batch of a few thousand names is larger than that.
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
      std::string body;
      reader([&body](const char* data, std::size_t length) {
        body.append(data, length);
        return true;
      });
      OnPost(req, body, res);
    });

    // Binding happens before the thread starts, so a failure is thrown to the caller and port_ no
    // longer changes once handlers run. A failed fixed port leaves port_ at its initial -1, which
    // the check below catches as well.
    if (port == 0) {
      port_ = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", port)) {
      port_ = port;
    }
    if (port_ <= 0) throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    thread_ = std::thread([this] {
      server_->listen_after_bind();
      // Lets the wait loop below end when listening fails at once and is_running() never turns
      // true.
      listenEnded_ = true;
    });
    // stop() is ignored until the server runs, so a server destroyed at once would never end.
    while (!server_->is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~Impl() {
    // Stalled replies end first: the server's stop waits for every reply in progress.
    {
      // Setting the flag under the lock keeps a waiter from testing it just before the change and
      // then sleeping through the notification.
      std::lock_guard lock(stallMutex_);
      stopping_ = true;
    }
    stallEnded_.notify_all();
    server_->stop();
    // The handlers use the members, so the thread must have ended before those are destroyed.
    thread_.join();
  }

  int Port() const { return port_; }
  Scheme GetScheme() const { return scheme_; }
  const std::filesystem::path& Root() const { return root_; }
  const std::filesystem::path& Certificate() const { return certificate_; }

  void SetChunked(const std::string& path, bool chunked) {
    std::lock_guard lock(mutex_);
    if (chunked) {
      chunked_.insert(path);
    } else {
      chunked_.erase(path);
    }
  }

  void SetFault(const std::string& path, Fault fault) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier standing fault of this path but leaves its queued ones in place.
    faults_[path].always = std::move(fault);
  }

  void SetNextFault(const std::string& path, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[path].next.push_back(std::move(fault));
  }

  void ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
  }

  void SetMissingAfterStreams(bool after) {
    std::lock_guard lock(mutex_);
    missingAfterStreams_ = after;
  }

  std::vector<RecordedRequest> Requests() const {
    // The caller gets a copy made under the lock, so requests that arrive later do not disturb it.
    std::lock_guard lock(mutex_);
    return requests_;
  }

  void ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

 private:
  struct PathFaults {
    std::deque<Fault> next;
    std::optional<Fault> always;
  };

  static std::string RelativePath(const httplib::Request& req) {
    // Strips a single "/": "//a" becomes "/a". The same file is served, but faults and chunking
    // set for "a" do not match it.
    return req.path.empty() || req.path[0] != '/' ? req.path : req.path.substr(1);
  }

  void Record(const httplib::Request& req, const std::string& path, std::vector<std::string> names,
              std::string body = {}) {
    RecordedRequest record;
    record.method = req.method;
    record.path = path;
    record.target = req.target;
    record.headers.insert(req.headers.begin(), req.headers.end());
    // POST handlers read the body through the content reader and pass it in, while a GET leaves
    // the argument empty and falls back to req.body.
    record.body = body.empty() ? req.body : std::move(body);
    record.names = std::move(names);
    // The lock covers the append alone. Handlers record before they send, so a client that has its
    // reply can already find its request here.
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(record));
  }

  Reply FileReply(const std::string& path) const {
    std::optional<std::filesystem::path> file = UnderRoot(root_, path);
    if (!file) return TextReply(403, "Forbidden");
    std::optional<std::size_t> size = RegularFileSize(*file);
    if (!size) return TextReply(404, "Not Found");
    Reply reply;
    reply.body->AddFile(*file, *size);
    return reply;
  }

  // The named streams in order; the first name the server lacks ends the reply with "Missing NAME".
  Reply BatchReply(const std::vector<std::string>& names) const {
    bool missingAfterStreams;
    {
      // The flag is copied so that the file lookups below run without holding the lock.
      std::lock_guard lock(mutex_);
      missingAfterStreams = missingAfterStreams_;
    }
    Reply reply;
    for (const std::string& name : names) {
      std::string relative = name;
      // Must come before UnderRoot, which splits at "/" alone: "..\x" would otherwise pass as one
      // harmless-looking component.
      for (char& ch : relative)
        if (ch == '\\') ch = '/';
      std::optional<std::filesystem::path> file = UnderRoot(root_, relative);
      std::optional<std::size_t> size;
      // A name that would leave root keeps size empty and is reported as missing, unlike a GET,
      // which answers 403.
      if (file) size = RegularFileSize(*file);
      if (!size) {
        // With names a, x, b and no file x, the fresh body gives just "Missing x". With the flag
        // set, the bytes of a come first. Either way b is not reached, and the status stays 200.
        if (!missingAfterStreams) reply.body = std::make_shared<ReplyBody>();
        reply.body->AddText("Missing " + name);
        return reply;
      }
      reply.body->AddFile(*file, *size);
    }
    return reply;
  }

  void OnGet(const httplib::Request& req, httplib::Response& res) {
    std::string path = RelativePath(req);
    Record(req, path, {});
    Send(path, FileReply(path), res);
  }

  void OnPost(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    std::string path = RelativePath(req);
    if (path != "download.php") {
      Record(req, path, {}, body);
      Send(path, TextReply(404, "Not Found"), res);
      return;
    }
    std::optional<std::vector<std::string>> names = BatchNames(body);
    // An undecodable body is recorded too, with no names. It then looks like an empty batch in
    // names, but the reply is 400 instead of 200.
    Record(req, path, names.value_or(std::vector<std::string>{}), body);
    Send(path, names ? BatchReply(*names) : TextReply(400, "Bad Request: no bzip2 file list"), res);
  }

  // Takes the fault due for this request of path, and whether it goes out chunked.
  std::optional<Fault> TakeFault(const std::string& path, bool& chunked) {
    std::lock_guard lock(mutex_);
    chunked = chunked_.count(path) != 0;
    auto it = faults_.find(path);
    if (it == faults_.end()) return std::nullopt;
    // Queued faults go first and are used up, while the standing one is copied and stays. With A
    // and B queued and C standing, four requests get A, B, C, C. Popping under the lock keeps
    // parallel requests from sharing a queued fault.
    if (!it->second.next.empty()) {
      Fault fault = std::move(it->second.next.front());
      it->second.next.pop_front();
      return fault;
    }
    return it->second.always;
  }

  // Waits until the server stops or, with a limit, until that much time has passed; true when the
  // server is stopping.
  bool WaitWhileRunning(std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    std::unique_lock lock(stallMutex_);
    // Even a stall that nobody ends keeps a test from hanging for good.
    const auto pause = limit.value_or(std::chrono::seconds(120));
    // Returns the predicate's value: true as soon as stopping_ is set, even if that was before the
    // call, and false when the time runs out.
    return stallEnded_.wait_for(lock, pause, [this] { return stopping_; });
  }

  void Send(const std::string& path, Reply reply, httplib::Response& res) {
    bool chunked = false;
    std::optional<Fault> fault = TakeFault(path, chunked);
    // SIZE_MAX stands for "no such point": offsets do not reach it, and the differences taken from
    // it below stay too large to limit a block.
    std::size_t cutAfter = SIZE_MAX;
    std::size_t stallAfter = SIZE_MAX;
    std::size_t trickleBytes = 0;
    std::chrono::milliseconds tricklePause{0};
    if (fault) {
      if (fault->holdReply) {
        WaitWhileRunning();
        return;
      }
      if (fault->status) reply.status = *fault->status;
      // Must precede the Size() call below, because the announced length has to match the changed
      // body.
      reply.body->Apply(*fault);
      if (fault->cutAfter) cutAfter = *fault->cutAfter;
      if (fault->stallAfter) stallAfter = *fault->stallAfter;
      trickleBytes = fault->trickleBytes;
      tricklePause = std::chrono::milliseconds(fault->tricklePauseMs);
    }
    res.status = reply.status;
    std::shared_ptr<ReplyBody> body = reply.body;
    std::size_t size = body->Size();
    // Returns false once the cut point is reached, a stall ends or a file fails, which closes the
    // connection.
    auto writeFrom = [this, body, size, cutAfter, stallAfter, trickleBytes, tricklePause](
                         std::size_t offset, httplib::DataSink& sink) {
      // The cut is tested before the stall and the end, so it wins when they fall on the same
      // offset.
      if (offset >= cutAfter) return false;
      if (offset >= stallAfter) {
        WaitWhileRunning();
        return false;
      }
      // Needed for chunked replies, which have no announced length: done() sends the closing
      // chunk.
      if (offset >= size) {
        sink.done();
        return true;
      }
      char block[kBlockSize];
      // The returns above guarantee that offset is below all three limits, so no subtraction
      // wraps. With size 100000 and a cut at 70000, the first call takes 65536 bytes, the second
      // 70000 - 65536 = 4464, and the third ends at the cut.
      std::size_t wanted = std::min({kBlockSize, size - offset, cutAfter - offset, stallAfter - offset});
      if (trickleBytes > 0) {
        wanted = std::min(wanted, trickleBytes);
        // Pausing on the condition variable rather than sleeping lets the server's stop interrupt
        // a slow reply at once.
        if (WaitWhileRunning(tricklePause)) return false;
      }
      std::size_t got = body->Read(offset, block, wanted);
      // offset is below size here, so 0 bytes means a failed read, and the connection closes short
      // of the announced length.
      return got > 0 && sink.write(block, got);
    };
    if (chunked) {
      res.set_chunked_content_provider(kContentType, writeFrom);
    } else if (size == 0) {
      // No callback is installed for an empty reply of known length, so cuts and stalls have no
      // effect on it.
      res.set_content("", kContentType);
    } else {
      // The library's length argument is ignored because writeFrom limits itself by size.
      res.set_content_provider(size, kContentType,
                               [writeFrom](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return writeFrom(offset, sink);
                               });
    }
  }

  std::filesystem::path root_;
  Scheme scheme_;
  std::optional<TempFolder> certFolder_;
  std::filesystem::path certificate_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread thread_;
  std::atomic<bool> listenEnded_ = false;

  std::mutex stallMutex_;
  std::condition_variable stallEnded_;
  // Guarded by stallMutex_, not mutex_, so a stalled reply does not block the setters or other
  // requests.
  bool stopping_ = false;

  // Guards the four members below; mutable so that const methods can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, PathFaults> faults_;
  std::set<std::string> chunked_;
  bool missingAfterStreams_ = false;
  std::vector<RecordedRequest> requests_;
};

TestServer::TestServer(std::filesystem::path root, Scheme scheme, int port)
    : impl_(std::make_unique<Impl>(std::move(root), scheme, port)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
TestServer::~TestServer() = default;

int TestServer::Port() const { return impl_->Port(); }

std::string TestServer::BaseUrl() const {
  return std::string(impl_->GetScheme() == Scheme::Https ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(impl_->Port()) + "/";
}

const std::filesystem::path& TestServer::Root() const { return impl_->Root(); }

std::filesystem::path TestServer::CertificatePath() const { return impl_->Certificate(); }

void TestServer::SetChunked(const std::string& path, bool chunked) { impl_->SetChunked(path, chunked); }

void TestServer::SetFault(const std::string& path, Fault fault) { impl_->SetFault(path, std::move(fault)); }

void TestServer::SetNextFault(const std::string& path, Fault fault) {
  impl_->SetNextFault(path, std::move(fault));
}

void TestServer::ClearFaults() { impl_->ClearFaults(); }

void TestServer::SetMissingAfterStreams(bool after) { impl_->SetMissingAfterStreams(after); }

std::vector<RecordedRequest> TestServer::Requests() const { return impl_->Requests(); }

void TestServer::ClearRequests() { impl_->ClearRequests(); }
