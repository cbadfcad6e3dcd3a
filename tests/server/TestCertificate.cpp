/*
 * Generates a P-256 key and a certificate signed with that same key, then writes both as PEM files
 * into the caller's folder. The certificate is assembled in memory, with the signature last
 * because it covers the names, dates and extensions set before it. Check turns a refused step into
 * an exception, and the unique_ptr deleters free the OpenSSL objects on that path too.
 */
#include "server/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

void Check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("certificate: ") + step + " failed");
}

// The context names cert as both issuer and subject. The "hash" key identifier is computed from
// the subject's public key, so that key must be set before this runs. X509_add_ext stores a copy,
// which leaves ext to free its own object.
void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> ext(
      X509V3_EXT_conf_nid(nullptr, &ctx, nid, value), X509_EXTENSION_free);
  Check(ext != nullptr, value);
  Check(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

void WritePem(const std::filesystem::path& path, const auto& write) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  Check(file != nullptr, "open PEM file");
  Check(write(file.get()) == 1, "write PEM");
}

}  // namespace

CertificateFiles WriteSelfSignedCertificate(const std::filesystem::path& folder) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(key != nullptr, "key generation");

  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  Check(cert != nullptr, "X509_new");
  // X.509 versions count from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // A day back covers clocks that differ a little; a year ahead outlives any run.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 86400);
  Check(X509_set_pubkey(cert.get(), key.get()) == 1, "set public key");

  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  Check(X509_set_issuer_name(cert.get(), name) == 1, "set issuer");

  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  // Clients compare the address they dialled with these entries, and an IP address needs an entry
  // of type IP.
  AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's length, so success is above 0 rather than equal to 1.
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  CertificateFiles files{folder / "server.crt", folder / "server.key"};
  WritePem(files.certificate, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
  WritePem(files.privateKey, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return files;
}
