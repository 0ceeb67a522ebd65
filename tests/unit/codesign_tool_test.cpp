// The real signature tool on files of the test's own: a signature that does
// not prove the file's bytes with the bundled certificate never yields an
// Authority line.
#include "permissions/signing_identity.h"
#include "permissions/tool_process.h"
#include "support/signing_bundle.h"
#include "util/files.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

const char* const kSubject = "/C=US/O=TockWise/CN=TockWise Time Tracker";

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    char text[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

class CodesignToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string macos = app + "/Contents/MacOS";
        createFolderWithParents(macos);
        createFolderWithParents(app + "/Contents/Resources");
        ASSERT_EQ(runCommand("cp " + shellQuoted(TOCKWISE_CODESIGN_TOOL) + " " + shellQuoted(tool)), 0);
        writeFileAtomically(app + "/Contents/Info.json", R"({"CFBundleIdentifier": "com.example.signed"})");
        writeFileAtomically(target, "\x7f" "ELF pretend shell bytes\n");
        makeIdentity("own", kSubject, "codeSigning");
        trust("own");
    }

    // A self-signed certificate and key under <temp>/<name>.{pem,key}.
    void makeIdentity(const std::string& name, const std::string& subject, const std::string& usage) {
        std::string command = "openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                              "-days 30 -subj " + shellQuoted(subject) +
                              " -addext basicConstraints=critical,CA:TRUE"
                              " -addext keyUsage=critical,digitalSignature,keyCertSign"
                              " -addext extendedKeyUsage=" + usage +
                              " -keyout " + shellQuoted(temp / (name + ".key")) +
                              " -out " + shellQuoted(temp / (name + ".pem")) + " 2>/dev/null";
        ASSERT_EQ(runCommand(command), 0) << name;
    }
    void trust(const std::string& name) {
        ASSERT_EQ(runCommand("cp " + shellQuoted(temp / (name + ".pem")) + " " +
                             shellQuoted(app + "/Contents/Resources/TockWiseCaptureSigning.pem")),
                  0);
    }
    // Signs `file` with identity `name` into `signature`.
    void sign(const std::string& name, const std::string& file, const std::string& signature,
              const std::string& extra = "-outform DER") {
        std::string command = "openssl cms -sign -binary -nosmimecap -md sha256 " + extra + " -in " +
                              shellQuoted(file) + " -signer " + shellQuoted(temp / (name + ".pem")) + " -inkey " +
                              shellQuoted(temp / (name + ".key")) + " -out " + shellQuoted(signature) +
                              " 2>/dev/null";
        ASSERT_EQ(runCommand(command), 0) << command;
    }
    std::string details(const std::string& path) {
        return runToolCollecting({tool, "-dvv", path}, CollectedStream::Error, 30).value_or("(not started)");
    }
    std::string fileBytes(const std::string& path) { return readWholeFile(path).value_or(""); }

    TempFolder temp;
    std::string app = temp / "Signed.app";
    std::string tool = app + "/Contents/MacOS/tockwise-codesign";
    std::string target = app + "/Contents/MacOS/tockwise-capture";
    std::string signature = target + ".sig";
};

TEST_F(CodesignToolTest, AValidDetachedSignatureNamesItsAuthority) {
    sign("own", target, signature);
    std::string text = details(target);
    EXPECT_EQ(text, "Executable=" + target + "\nIdentifier=com.example.signed\nFormat=ELF\n"
                    "Hash type=sha256 size=32\nCDHash=" + sha256Hex(fileBytes(target)) +
                    "\nAuthority=TockWise Time Tracker\n");
    EXPECT_EQ(signingAuthorityFromDetails(text), "TockWise Time Tracker");
    EXPECT_EQ(codeFingerprintFromDetails(text), sha256Hex(fileBytes(target)));
}

TEST_F(CodesignToolTest, APemSignatureCountsToo) {
    sign("own", target, signature, "-outform PEM");
    EXPECT_EQ(signingAuthorityFromDetails(details(target)), "TockWise Time Tracker");
}

TEST_F(CodesignToolTest, SignaturesThatProveNothingGiveTheAdhocForm) {
    std::string other = temp / "other-file";
    writeFileAtomically(other, "some other program");
    makeIdentity("foreign", kSubject, "codeSigning");
    makeIdentity("mail", kSubject, "emailProtection");

    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no signature", [&] { removeFile(signature); }},
        {"garbage", [&] { writeFileAtomically(signature, std::string(600, '\x30') + "garbage"); }},
        {"empty signature", [&] { writeFileAtomically(signature, ""); }},
        {"truncated",
         [&] {
             sign("own", target, signature);
             std::string bytes = fileBytes(signature);
             writeFileAtomically(signature, bytes.substr(0, bytes.size() / 2));
         }},
        {"made with another key of the same name", [&] { sign("foreign", target, signature); }},
        {"over other content", [&] { sign("own", other, signature); }},
        {"content embedded instead of detached", [&] { sign("own", target, signature, "-outform DER -nodetach"); }},
        {"file changed after signing",
         [&] {
             sign("own", target, signature);
             writeFileAtomically(target, "\x7f" "ELF changed bytes\n");
         }},
        {"bundled certificate missing",
         [&] {
             sign("own", target, signature);
             removeFile(app + "/Contents/Resources/TockWiseCaptureSigning.pem");
         }},
        {"bundled certificate not for code signing",
         [&] {
             trust("mail");
             sign("mail", target, signature);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        trust("own");
        writeFileAtomically(target, "\x7f" "ELF pretend shell bytes\n");
        c.prepare();
        std::string text = details(target);
        EXPECT_NE(text.find("\nCDHash=" + sha256Hex(fileBytes(target)) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nSignature=adhoc\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Authority="), std::string::npos) << text;
        EXPECT_EQ(signingAuthorityFromDetails(text), "adhoc");
    }
}

TEST_F(CodesignToolTest, AnExpiredCertificateProvesNothing) {
    // Re-issue the own certificate with a validity that has already ended.
    std::unique_ptr<FILE, int (*)(FILE*)> certFile(std::fopen((temp / "own.pem").c_str(), "r"), std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> keyFile(std::fopen((temp / "own.key").c_str(), "r"), std::fclose);
    ASSERT_TRUE(certFile && keyFile);
    std::unique_ptr<X509, void (*)(X509*)> cert(PEM_read_X509(certFile.get(), nullptr, nullptr, nullptr), X509_free);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr),
                                                       EVP_PKEY_free);
    ASSERT_TRUE(cert && key);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3 * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), -86400);
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen((temp / "own.pem").c_str(), "w"), std::fclose);
    ASSERT_EQ(PEM_write_X509(out.get(), cert.get()), 1);
    out.reset();
    trust("own");
    sign("own", target, signature);
    EXPECT_EQ(signingAuthorityFromDetails(details(target)), "adhoc");
}

TEST_F(CodesignToolTest, IdentifierFallsBackToTheFileName) {
    removeFile(app + "/Contents/Info.json");
    EXPECT_NE(details(target).find("\nIdentifier=tockwise-capture\n"), std::string::npos);
}

// Nothing at a path the tool reads may hold it up: a FIFO or device is
// refused unread, and the executable is streamed rather than held.
TEST_F(CodesignToolTest, AnExecutableThatIsNoRegularFileIsRefusedAtOnce) {
    std::string fifo = temp / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string link = temp / "link-to-fifo";
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    for (const std::string& path : {fifo, link, temp.path(), std::string("/dev/zero")}) {
        std::string text = runToolCollecting({tool, "-dvv", path}, CollectedStream::Error, 5).value_or("");
        EXPECT_EQ(text, path + ": No such file or readable code object\n");
        EXPECT_EQ(codeFingerprintFromDetails(text), "unknown");
    }
}

TEST_F(CodesignToolTest, SideFilesThatAreFifosReadAsMissing) {
    struct Case {
        std::string fifo;
        const char* expected; // a line of the details
    };
    const Case cases[] = {
        {signature, "\nSignature=adhoc\n"},
        {app + "/Contents/Resources/TockWiseCaptureSigning.pem", "\nSignature=adhoc\n"},
        {app + "/Contents/Info.json", "\nIdentifier=tockwise-capture\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fifo);
        sign("own", target, signature);
        trust("own");
        writeFileAtomically(app + "/Contents/Info.json", R"({"CFBundleIdentifier": "com.example.signed"})");
        removeFile(c.fifo);
        ASSERT_EQ(mkfifo(c.fifo.c_str(), 0644), 0);
        std::string text = runToolCollecting({tool, "-dvv", target}, CollectedStream::Error, 5).value_or("");
        EXPECT_NE(text.find("\nCDHash=" + sha256Hex(fileBytes(target)) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        removeFile(c.fifo);
    }
}

TEST_F(CodesignToolTest, ALargeExecutableIsHashedWithoutBeingHeldInMemory) {
    std::string large = temp / "large";
    writeFileAtomically(large, "");
    ASSERT_EQ(truncate(large.c_str(), off_t{512} << 20), 0);
    std::string text = runToolCollecting({tool, "-dvv", large}, CollectedStream::Error, 60).value_or("");
    // SHA-256 of 512 MiB of zero bytes.
    EXPECT_NE(text.find("\nCDHash=9acca8e8c22201155389f65abbf6bc9723edc7384ead80503839f49dcc56d767\n"),
              std::string::npos)
        << text;
    struct rusage usage {};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    // Well under the file's 512 MiB, with room for the sanitizers' own
    // memory (a sanitized tool peaks at about 128 MiB).
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak of any child so far, in KiB";
}

TEST_F(CodesignToolTest, AMissingFileGivesNoFingerprint) {
    std::string text = details(temp / "absent");
    EXPECT_EQ(codeFingerprintFromDetails(text), "unknown");
    EXPECT_EQ(signingAuthorityFromDetails(text), "unknown");
}

class TrustStoreTest : public CodesignToolTest {
protected:
    std::string run(const std::vector<std::string>& args, CollectedStream stream = CollectedStream::Output) {
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), args.begin(), args.end());
        return runToolCollecting(argv, stream, 30).value_or("(not started)");
    }
    std::string sha1(const std::string& name) {
        std::string out = temp / "fingerprint.txt";
        runCommand("openssl x509 -noout -fingerprint -sha1 -in " + shellQuoted(temp / (name + ".pem")) + " > " +
                   shellQuoted(out));
        std::string text = fileBytes(out); // "sha1 Fingerprint=AA:BB:..."
        std::string hex;
        for (char c : text.substr(text.find('=') + 1))
            if (c != ':' && c != '\n')
                hex += c;
        return hex;
    }
    std::string store = temp / "store";
    ScopedEnv storeOverride{"TOCKWISE_TRUST_STORE_DIR", store.c_str()};
};

TEST_F(TrustStoreTest, AnEmptyStoreListsNothing) {
    EXPECT_EQ(run({"find-identity", "-v", "-p", "codesigning"}), "     0 valid identities found\n");
}

TEST_F(TrustStoreTest, AddedCertificateIsListedByItsQuotedName) {
    std::string odd = temp / "it's \"odd\" \\ here.pem";
    runCommand("cp " + shellQuoted(temp / "own.pem") + " " + shellQuoted(odd));
    EXPECT_EQ(run({"add-trusted-cert", odd}), "");
    EXPECT_EQ(run({"find-identity", "-v", "-p", "codesigning"}),
              "  1) " + sha1("own") + " \"TockWise Time Tracker\"\n     1 valid identities found\n");
    struct stat st {};
    ASSERT_EQ(stat((store + "/" + sha1("own") + ".pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(TrustStoreTest, OnlyValidCodeSigningCertificatesAreAddedOrListed) {
    makeIdentity("tls", kSubject, "serverAuth");
    makeIdentity("quote", "/CN=Evil \"TockWise Time Tracker\"", "codeSigning");
    for (const char* name : {"tls"}) {
        EXPECT_NE(run({"add-trusted-cert", temp / (std::string(name) + ".pem")}, CollectedStream::Error), "");
    }
    EXPECT_NE(run({"add-trusted-cert", temp / "own.key"}, CollectedStream::Error), "");
    EXPECT_NE(run({"add-trusted-cert", temp / "absent.pem"}, CollectedStream::Error), "");
    EXPECT_EQ(run({"find-identity", "-v", "-p", "codesigning"}), "     0 valid identities found\n");

    // Files placed in the store by hand are checked as well.
    createFolderWithParents(store);
    runCommand("cp " + shellQuoted(temp / "tls.pem") + " " + shellQuoted(store + "/tls.pem"));
    writeFileAtomically(store + "/garbage.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n");
    runCommand("cp " + shellQuoted(temp / "quote.pem") + " " + shellQuoted(store + "/quote.pem"));
    std::string listing = run({"find-identity", "-v", "-p", "codesigning"});
    EXPECT_EQ(listing, "  1) " + sha1("quote") + " \"Evil \\\"TockWise Time Tracker\\\"\"\n"
                       "     1 valid identities found\n");
    EXPECT_EQ(listing.find("\"TockWise Time Tracker\""), std::string::npos)
        << "a name can never pass for another by its quotes";
}

TEST_F(TrustStoreTest, OtherPoliciesListNothing) {
    EXPECT_EQ(run({"add-trusted-cert", temp / "own.pem"}), "");
    EXPECT_EQ(run({"find-identity", "-v", "-p", "ssl-server"}), "     0 valid identities found\n");
}

} // namespace
