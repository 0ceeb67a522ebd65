// Who the running shell is: its signing authority and code fingerprint, read
// from the signature tool's description of the shell's executable.
#pragma once

#include <string>
#include <string_view>

// Contents/MacOS/tockwise-codesign of the shell's own bundle; "" when unknown.
std::string signatureToolPath();

// The tool's "-dvv" text for the shell's executable; "" on every failure.
std::string codesignDetailOutput();

// The rules that read the details: "adhoc" wins, else the first "Authority="
// line (trimmed, possibly empty), else "unknown".
std::string signingAuthorityFromDetails(std::string_view details);
// The first "CDHash=" line (trimmed, possibly empty), else "unknown".
std::string codeFingerprintFromDetails(std::string_view details);

// Each call asks the tool afresh.
std::string currentSigningAuthority();
std::string currentCodeFingerprint();

// Writes the current authority to <runtime data>/trusted_sign_authority.txt.
void rememberSigningAuthority();
