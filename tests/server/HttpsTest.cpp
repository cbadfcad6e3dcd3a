/*
 * Tests the server over TLS, where a client must be given the server's own certificate before it
 * accepts a reply. Fetch goes without that certificate and FetchTrusting names it, so the same
 * file is refused one way and delivered the other.
 */
#include "server/ServerTestSupport.h"
#include "server/TestServer.h"

struct HttpsTest : ::testing::Test {
  TempTree tree;
  TestServer server{tree.Root(), TestServer::Scheme::Https};
  void SetUp() override { WriteFile(tree.Root() / "files.xml", "secure list"); }
};

TEST_F(HttpsTest, RefusedWithoutTheCertificate) {
  EXPECT_EQ(server.BaseUrl(), "https://127.0.0.1:" + std::to_string(server.Port()) + "/");
  FetchResult result = Fetch(server.BaseUrl() + "files.xml");
  EXPECT_EQ(result.code, CURLE_PEER_FAILED_VERIFICATION);
  // Verification fails during the handshake, before a request is sent, so there can be no body.
  EXPECT_TRUE(result.body.empty());
}

TEST_F(HttpsTest, AcceptedWhenTheCertificateIsTrusted) {
  ASSERT_TRUE(std::filesystem::exists(server.CertificatePath()));
  const std::string port = std::to_string(server.Port());
  // The certificate has to cover both the address and the host name, as libcurl checks the name in
  // the URL.
  for (const std::string& base : {server.BaseUrl(), "https://localhost:" + port + "/"}) {
    SCOPED_TRACE(base);
    FetchResult result = FetchTrusting(base + "files.xml", server.CertificatePath());
    EXPECT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.body, "secure list");
  }
}

TEST_F(HttpsTest, EachServerHasItsOwnCertificate) {
  TestServer other(tree.Root(), TestServer::Scheme::Https);
  // Asks the second server while trusting only the first one's certificate.
  FetchResult result = FetchTrusting(other.BaseUrl() + "files.xml", server.CertificatePath());
  EXPECT_EQ(result.code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(HttpsTest, CutConnectionFailsTheTransfer) {
  WriteFile(tree.Root() / "big.bz2", RandomBytes(100000));
  server.SetFault("big.bz2", Fault::CutAfter(5000));
  FetchResult result = FetchTrusting(server.BaseUrl() + "big.bz2", server.CertificatePath());
  // No exact code is expected, because a connection dropped under TLS may surface as a TLS error
  // or as a short body.
  EXPECT_NE(result.code, CURLE_OK);
  EXPECT_EQ(result.body.size(), 5000u);
  // A cut ends one connection only; the server goes on answering.
  EXPECT_EQ(FetchTrusting(server.BaseUrl() + "files.xml", server.CertificatePath()).body, "secure list");
}
