#pragma once
// A self-signed certificate for the loopback server, made fresh for every HTTPS run.

#include <filesystem>

struct CertificateFiles {
  std::filesystem::path certificate;  // PEM; clients that trust it as a CA accept the server
  std::filesystem::path privateKey;   // PEM, unencrypted
};

// Writes a P-256 key and a certificate valid for 127.0.0.1 and localhost into folder.
// Throws std::runtime_error when OpenSSL refuses a step.
CertificateFiles WriteSelfSignedCertificate(const std::filesystem::path& folder);
