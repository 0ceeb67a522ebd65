#include "backend/backend_identity.h"
#include "support/temp_folder.h"
#include "util/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kMillionADigest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

TEST(Sha256FileHex, MatchesKnownDigestsAcrossChunkBoundaries) {
    TempFolder temp;
    temp.write("empty", "");
    temp.write("abc", "abc");
    temp.write("million", std::string(1000000, 'a'));  // about 15 chunks, the last one partial
    EXPECT_EQ(sha256FileHex(temp / "empty"), kEmptyDigest);
    EXPECT_EQ(sha256FileHex(temp / "abc"), kAbcDigest);
    EXPECT_EQ(sha256FileHex(temp / "million"), kMillionADigest);
}

TEST(Sha256FileHex, HasNoDigestForWhatCannotBeRead) {
    TempFolder temp;
    EXPECT_EQ(sha256FileHex(""), std::nullopt);
    EXPECT_EQ(sha256FileHex(temp / "missing"), std::nullopt);
    EXPECT_EQ(sha256FileHex(temp.path()), std::nullopt);  // a folder opens but does not read
    // A FIFO with nobody writing would block the open for ever.
    ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0700), 0);
    EXPECT_EQ(sha256FileHex(temp / "fifo"), std::nullopt);
    EXPECT_EQ(sha256FileHex("/dev/zero"), std::nullopt);
}

TEST(IdentityName, RejectsWhatCouldLeaveTheCacheRoot) {
    struct Case {
        const char* identity;
        bool usable;
    } cases[] = {
        {"sample-0123abcd", true}, {"Build 7 (beta)", true}, {"ümlaut-id", true}, {"..hidden", true},
        {"", false}, {".", false}, {"..", false}, {"../escape", false}, {"a/b", false}, {"/abs", false},
        {"a\\b", false}, {"tab\there", false}, {"line\nbreak", false}, {"del\x7f", false}, {"c1\xc2\x85x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUsableIdentityName(c.identity), c.usable) << c.identity;
}

TEST(BackendIdentity, ComesFromTheTrimmedBuildIdElseTheDigest) {
    struct Case {
        const char* name;
        std::optional<std::string> buildIdFile;
        std::string expected;  // "digest" = the executable's digest
    } cases[] = {
        {"trimmed", std::string("  Sample-42\n"), "Sample-42"},
        {"blank", std::string(" \n\t "), "digest"},
        {"no file", std::nullopt, "digest"},
        {"not utf-8", std::string("\xff\xfe"), "digest"},
        {"parent folder", std::string("..\n"), "digest"},
        {"separator", std::string("../../etc"), "digest"},
        {"control character", std::string("id\x01x"), "digest"},
    };
    for (const Case& c : cases) {
        TempFolder temp;
        temp.write("b/tockwise-backend", "abc", 0755);
        if (c.buildIdFile)
            temp.write("b/build-id.txt", *c.buildIdFile);
        std::string expected = c.expected == "digest" ? kAbcDigest : c.expected;
        EXPECT_EQ(readBackendIdentity(temp / "b/tockwise-backend"), expected) << c.name;
    }
}

TEST(BackendIdentity, BlankBuildIdMatchesTheSameExecutableWithoutOne) {
    TempFolder temp;
    temp.write("one/tockwise-backend", "same program", 0755);
    temp.write("one/build-id.txt", "\n");
    temp.write("two/tockwise-backend", "same program", 0755);
    EXPECT_TRUE(backendIdentitiesMatch(readBackendIdentity(temp / "one/tockwise-backend"),
                                       readBackendIdentity(temp / "two/tockwise-backend")));
}

TEST(BackendIdentity, IsAbsentWithoutPathOrReadableExecutable) {
    TempFolder temp;
    EXPECT_EQ(readBackendIdentity(std::nullopt), std::nullopt);
    EXPECT_EQ(readBackendIdentity(std::string()), std::nullopt);
    EXPECT_EQ(readBackendIdentity(temp / "gone/tockwise-backend"), std::nullopt);
    // The build id alone is enough: the executable is not needed for rule one.
    temp.write("only-id/build-id.txt", "v1");
    EXPECT_EQ(readBackendIdentity(temp / "only-id/tockwise-backend"), "v1");
}

TEST(BackendIdentity, MatchesOnlyNonEmptyIdentitiesIgnoringCase) {
    EXPECT_TRUE(backendIdentitiesMatch("Sample-42", "sAMPLE-42"));
    EXPECT_TRUE(backendIdentitiesMatch(std::string(kAbcDigest), std::string("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD")));
    EXPECT_FALSE(backendIdentitiesMatch("v1", "v2"));
    EXPECT_FALSE(backendIdentitiesMatch("", ""));
    EXPECT_FALSE(backendIdentitiesMatch(std::nullopt, std::nullopt));
    EXPECT_FALSE(backendIdentitiesMatch("v1", std::nullopt));
}

TEST(BackendIdentity, IsWrittenExactlyBesideTheExecutable) {
    TempFolder temp;
    temp.write("b/tockwise-backend", "x", 0755);
    EXPECT_EQ(backendIdentityPath(temp / "b/tockwise-backend"), temp / "b/build-id.txt");
    EXPECT_TRUE(writeBackendIdentity(temp / "b/tockwise-backend", "abc123"));
    EXPECT_EQ(readWholeFile(temp / "b/build-id.txt"), "abc123");
    EXPECT_TRUE(writeBackendIdentity(temp / "b/tockwise-backend", "second"));
    EXPECT_EQ(readWholeFile(temp / "b/build-id.txt"), "second");
}

TEST(BackendIdentity, WritesNothingForAnEmptyIdentityOrPath) {
    TempFolder temp;
    temp.write("b/tockwise-backend", "x", 0755);
    EXPECT_FALSE(writeBackendIdentity(temp / "b/tockwise-backend", ""));
    EXPECT_FALSE(pathExists(temp / "b/build-id.txt"));
    EXPECT_FALSE(writeBackendIdentity("", "abc"));
    EXPECT_FALSE(pathExists("build-id.txt"));
}

} // namespace
