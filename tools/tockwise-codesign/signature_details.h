// "-dvv PATH": the signature details of one file, codesign style, on stderr.
#pragma once

#include <string>

// `resources` is the folder holding the bundle's signing certificate.
int displaySignatureDetails(const std::string& path, const std::string& resources);
