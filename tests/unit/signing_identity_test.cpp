#include "core/data_locations.h"
#include "permissions/signing_identity.h"
#include "support/signing_bundle.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct DetailsCase {
    const char* what;
    std::string details;
    std::string authority;
    std::string fingerprint;
};

TEST(SigningDetailsText, ReadsAuthorityAndFingerprintByTheLineRules) {
    const DetailsCase cases[] = {
        {"empty details", "", "unknown", "unknown"},
        {"certificate signed", "Executable=/x\nCDHash=ab12\nAuthority=TockWise Time Tracker\n",
         "TockWise Time Tracker", "ab12"},
        {"ad-hoc wins over an authority line", "Authority=TockWise Time Tracker\nCDHash=ab12\nSignature=adhoc\n",
         "adhoc", "ab12"},
        {"ad-hoc anywhere, even inside a line", "Note: Signature=adhoc-ish\nAuthority=A\n", "adhoc", "unknown"},
        {"first of two authorities", "Authority=TockWise Time Tracker\nAuthority=Root CA\n", "TockWise Time Tracker",
         "unknown"},
        {"spaces around the name", "Authority=  TockWise Time Tracker \t\n", "TockWise Time Tracker", "unknown"},
        {"empty authority", "Authority=\nAuthority=Later\n", "", "unknown"},
        {"leading space does not count", " Authority=Indented\n CDHash=ff\n", "unknown", "unknown"},
        {"case-sensitive names", "authority=lower\ncdhash=ff\n", "unknown", "unknown"},
        {"CRLF lines", "CDHash=ab12\r\nAuthority=TockWise Time Tracker\r\n", "TockWise Time Tracker", "ab12"},
        {"CR-only lines", "CDHash=ab12\rAuthority=TockWise\r", "TockWise", "ab12"},
        {"Unicode line separator", "CDHash=ab12\xe2\x80\xa8" "Authority=Sep\xe2\x80\xa9", "Sep", "ab12"},
        {"no final line break", "CDHash= ab12", "unknown", "ab12"},
        {"empty fingerprint", "CDHash=\nSignature=adhoc", "adhoc", ""},
        {"text without patterns", "code object is not signed at all\n", "unknown", "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signingAuthorityFromDetails(c.details), c.authority) << c.what;
        EXPECT_EQ(codeFingerprintFromDetails(c.details), c.fingerprint) << c.what;
    }
}

TEST(SigningIdentity, AsksTheBundledToolAboutTheShellOnStandardError) {
    SigningBundle bundle;
    bundle.toolPrints("CDHash=ab12\nAuthority=TockWise Time Tracker\n", "CDHash=from-stdout\nSignature=adhoc\n");
    EXPECT_EQ(currentSigningAuthority(), "TockWise Time Tracker");
    EXPECT_EQ(currentCodeFingerprint(), "ab12");
    // Nothing is kept between questions: each one runs the tool.
    EXPECT_EQ(bundle.takeToolRuns(), 2);
    EXPECT_EQ(codesignDetailOutput(), "CDHash=ab12\nAuthority=TockWise Time Tracker\n");
}

TEST(SigningIdentity, ToolArgumentsAreDvvAndTheExecutablePath) {
    SigningBundle bundle;
    bundle.toolPrints("Signature=adhoc\n");
    codesignDetailOutput();
    auto log = readWholeFile(bundle.temp / "tool-runs.log");
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, "-dvv " + executablePath() + "\n");
}

TEST(SigningIdentity, ANonZeroExitStillYieldsItsText) {
    SigningBundle bundle;
    writeFileAtomically(bundle.tool(), "#!/bin/sh\necho 'CDHash=77' >&2\nexit 3\n");
    chmod(bundle.tool().c_str(), 0755);
    EXPECT_EQ(currentCodeFingerprint(), "77");
}

TEST(SigningIdentity, MissingBrokenOrNonExecutableToolGivesUnknown) {
    SigningBundle bundle;
    EXPECT_EQ(currentSigningAuthority(), "unknown") << "missing tool";
    EXPECT_EQ(currentCodeFingerprint(), "unknown") << "missing tool";

    bundle.toolPrints("CDHash=ab12\nAuthority=A\n");
    chmod(bundle.tool().c_str(), 0644);
    EXPECT_EQ(currentSigningAuthority(), "unknown") << "not executable";

    bundle.toolPrints("CDHash=ab12\nAuthority=\xff\xfe broken\n");
    EXPECT_EQ(currentSigningAuthority(), "unknown") << "not UTF-8";
    EXPECT_EQ(currentCodeFingerprint(), "unknown") << "not UTF-8";
}

TEST(SigningIdentity, UnknownExecutablePathGivesUnknown) {
    SigningBundle bundle;
    bundle.toolPrints("CDHash=ab12\nAuthority=A\n");
    overrideExecutablePathForTesting("");
    EXPECT_EQ(codesignDetailOutput(), "");
    EXPECT_EQ(currentSigningAuthority(), "unknown");
}

TEST(SigningIdentity, RememberedAuthorityIsTheBareText) {
    SigningBundle bundle;
    for (const char* details : {"Signature=adhoc\n", "Authority= TockWise Time Tracker\r\n", "Authority=\n"}) {
        bundle.toolPrints(details);
        rememberSigningAuthority();
        EXPECT_EQ(readWholeFile(bundle.inRuntime("trusted_sign_authority.txt")),
                  signingAuthorityFromDetails(details))
            << details;
    }
}

} // namespace
