// Certificate reading and the checks that make a certificate a valid
// code-signing certificate for this product.
#pragma once

#include "openssl_handles.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Every PEM certificate in `bytes`, else the one DER certificate it holds.
std::vector<X509Ptr> parseCertificates(const std::string& bytes);

// `text` with control characters replaced, so a printed value stays on its
// own line and can never forge another.
std::string oneLine(std::string text);

// The subject's common name as UTF-8 on one line; "" when there is none.
std::string commonName(X509* cert);
// Upper-case hex SHA-1 of the DER encoding, the form identity listings use.
std::string sha1Fingerprint(X509* cert);
// Lowercase hex SHA-256 of everything left to read in `in`, read in chunks so
// a large file is never held whole; "" on a read error.
std::string sha256HexOfStream(BIO* in);

// Within its validity period, extended key usage code signing, and key usage
// (when present) allowing digital signatures.
bool isCodeSigningCertificate(X509* cert);
// Issued by itself and signed by its own key.
bool isSelfSigned(X509* cert);

// Verifies `leaf` up to one of `anchors` (trusted as they are), using
// `untrusted` for intermediates. On success `chain` holds the path, leaf first.
bool verifyChain(X509* leaf, const std::vector<X509Ptr>& anchors, STACK_OF(X509) * untrusted,
                 std::vector<X509Ptr>* chain);
