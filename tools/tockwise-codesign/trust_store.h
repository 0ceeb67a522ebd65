// The product's own store of trusted code-signing certificates. It trusts
// certificates for this product's code signatures only; the system's TLS roots
// are never read or changed.
#pragma once

#include <string>
#include <vector>

// TOCKWISE_TRUST_STORE_DIR when set (tests), else /etc/tockwise/trusted-signers.
std::string trustStoreFolder();

// "find-identity [-v] [-p codesigning]": lists the valid code-signing
// certificates of the store on stdout, each name between double quotes.
int findIdentities(const std::vector<std::string>& options);

// "add-trusted-cert PATH": copies one valid self-signed code-signing
// certificate into the store. Meant to run with administrator rights.
int addTrustedCertificate(const std::string& path);
