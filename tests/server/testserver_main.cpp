// Serves a folder as the update server until killed, for the benchmarks and the demonstration:
//   testserver ROOT [--port N] [--https]
// The first line of output is the base address; with --https the second names the certificate.

#include "server/TestServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
  std::string root;
  int port = 0;
  TestServer::Scheme scheme = TestServer::Scheme::Http;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--https") {
      scheme = TestServer::Scheme::Https;
    } else if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (root.empty() && arg.rfind("--", 0) != 0) {
      root = arg;
    } else {
      root.clear();
      break;
    }
  }
  if (root.empty()) {
    std::fprintf(stderr, "usage: testserver ROOT [--port N] [--https]\n");
    return 2;
  }

  // Block the stop signals before the server's threads start, so only sigwait below sees them and
  // the server is stopped cleanly (its certificate folder removed).
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    TestServer server(root, scheme, port);
    std::printf("%s\n", server.BaseUrl().c_str());
    if (scheme == TestServer::Scheme::Https) std::printf("%s\n", server.CertificatePath().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "testserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
