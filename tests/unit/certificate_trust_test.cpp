#include "permissions/certificate_trust.h"
#include "support/memory_desktop.h"
#include "support/signing_bundle.h"
#include "util/files.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const char* const kLogLine = "TockWise requesting one-time signing certificate trust\n";

class TrustTest : public ::testing::Test {
protected:
    void SetUp() override { use(Json::object()); }
    void TearDown() override { setDesktopInspection(nullptr); }

    void use(const Json& description) {
        desktop = std::make_unique<MemoryDesktop>(description);
        setDesktopInspection(desktop.get());
    }
    // A bundle with the certificate in place and a tool that lists `listing`.
    void makeBundle(const std::string& folder, bool managed, const std::string& listing = "") {
        bundle.reset(); // the old one restores the process's paths when it goes
        bundle = std::make_unique<SigningBundle>(folder, managed);
        bundle->toolPrints("", listing);
        certificate = bundle->contents() + "/Resources/TockWiseCaptureSigning.pem";
        createFolderWithParents(bundle->contents() + "/Resources");
        writeFileAtomically(certificate, "-----BEGIN CERTIFICATE-----\n");
        recorder = bundle->temp / "pkexec-recorder";
        recorded = bundle->temp / "pkexec-arguments";
        useRecorder("");
    }
    // The stand-in for pkexec writes its arguments NUL-separated, then runs `then`.
    void useRecorder(const std::string& then) {
        writeFileAtomically(recorder, "#!/bin/sh\nprintf '%s\\0' \"$@\" >> " + shellQuoted(recorded) + "\n" + then + "\n");
        chmod(recorder.c_str(), 0755);
    }
    std::vector<std::string> recordedArguments() {
        std::vector<std::string> arguments;
        auto text = readWholeFile(recorded);
        if (!text)
            return arguments;
        size_t start = 0;
        for (size_t end; (end = text->find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(text->substr(start, end - start));
        return arguments;
    }
    // Runs the step and returns what it wrote to stderr.
    std::string ensure() {
        ScopedEnv runner("TOCKWISE_PKEXEC", recorder.c_str());
        ScopedEnv wait("TOCKWISE_TRUST_WAIT_SECONDS", waitSeconds.c_str());
        testing::internal::CaptureStderr();
        ensureSigningCertificateTrusted();
        return testing::internal::GetCapturedStderr();
    }
    std::string marker() { return bundle->inRuntime("certificate-trust-attempted.txt"); }

    std::unique_ptr<MemoryDesktop> desktop;
    std::unique_ptr<SigningBundle> bundle;
    std::string certificate;
    std::string recorder;
    std::string recorded;
    std::string waitSeconds = "30";
};

TEST_F(TrustTest, ManagedBundleWithAMissingPermissionAsksOnceWithTheExactPath) {
    makeBundle("it's a \"quoted\" \\ folder", true);
    // Accessibility is missing, so Screen Recording is not even asked.
    use({{"windows", {{{"pid", 5}, {"number", 9}}}}});
    EXPECT_EQ(ensure(), kLogLine);
    EXPECT_TRUE(desktop->imagesRequested.empty());
    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{bundle->tool(), "add-trusted-cert", certificate}));
    EXPECT_EQ(readWholeFile(marker()), "attempted");

    EXPECT_EQ(ensure(), "") << "never again for this runtime data folder";
    EXPECT_EQ(recordedArguments().size(), 3u);
}

TEST_F(TrustTest, AlreadyTrustedIdentityWritesTrustedWithoutAsking) {
    makeBundle("repo", true, "  1) 0123ABCD \"TockWise Time Tracker\"\n     1 valid identities found\n");
    EXPECT_EQ(ensure(), "");
    EXPECT_EQ(readWholeFile(marker()), "trusted");
    EXPECT_TRUE(recordedArguments().empty());
}

TEST_F(TrustTest, OnlyTheQuotedNameCounts) {
    for (const char* listing : {"  1) 0123 \"TockWise Time Tracker Beta\"\n", "  1) 0123 TockWise Time Tracker\n",
                                "  1) 0123 \"tockwise time tracker\"\n", "\"TockWise Time Tracker\xff\"\n"}) {
        makeBundle("repo", true, listing);
        EXPECT_EQ(ensure(), kLogLine) << listing;
        EXPECT_EQ(readWholeFile(marker()), "attempted") << listing;
    }
}

TEST_F(TrustTest, NothingHappensWhereTheStepDoesNotApply) {
    struct Case {
        const char* what;
        bool managed;
        Json desktop;
        bool certificate;
    };
    const Json working = {{"trusted", true}, {"preflight", true}};
    const Case cases[] = {
        {"project layout", false, Json::object(), true},
        {"both permissions work", true, working, true},
        {"no certificate in the bundle", true, Json::object(), false},
    };
    for (const auto& c : cases) {
        makeBundle("repo", c.managed);
        if (!c.certificate)
            removeFile(certificate);
        use(c.desktop);
        EXPECT_EQ(ensure(), "") << c.what;
        EXPECT_FALSE(pathExists(marker())) << c.what;
        EXPECT_TRUE(recordedArguments().empty()) << c.what;
        EXPECT_EQ(bundle->takeToolRuns(), 0) << c.what;
    }
}

TEST_F(TrustTest, AnExistingMarkerStopsTheStepWhateverItHolds) {
    makeBundle("repo", true);
    writeFileAtomically(marker(), "something else");
    EXPECT_EQ(ensure(), "");
    EXPECT_EQ(readWholeFile(marker()), "something else");
    EXPECT_TRUE(recordedArguments().empty());
}

TEST_F(TrustTest, ARunnerThatCannotStartStillCountsAsAttempted) {
    makeBundle("repo", true);
    recorder = bundle->temp / "no-such-runner";
    EXPECT_EQ(ensure(), kLogLine);
    EXPECT_EQ(readWholeFile(marker()), "attempted");
}

TEST_F(TrustTest, ARequestLeftOpenIsTerminatedAtTheLimit) {
    makeBundle("repo", true);
    std::string terminated = bundle->temp / "terminated";
    useRecorder("trap 'echo yes > " + shellQuoted(terminated) + "; exit 1' TERM\nwhile :; do sleep 0.05; done");
    waitSeconds = "0.5";
    EXPECT_EQ(ensure(), kLogLine);
    EXPECT_EQ(readWholeFile(marker()), "attempted");
    for (int i = 0; i < 200 && !pathExists(terminated); ++i)
        g_main_context_iteration(nullptr, FALSE), usleep(10000);
    EXPECT_TRUE(pathExists(terminated));
}

TEST_F(TrustTest, CertificatePathIsEmptyWithoutTheFile) {
    makeBundle("repo", true);
    EXPECT_EQ(bundledSigningCertificatePath(), certificate);
    removeFile(certificate);
    EXPECT_EQ(bundledSigningCertificatePath(), "");
}

} // namespace
