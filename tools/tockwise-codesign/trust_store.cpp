#include "trust_store.h"

#include "certificates.h"
#include "util/files.h"

#include <openssl/pem.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr size_t kCertificateFileLimit = size_t{1} << 20;

std::vector<X509Ptr> storeCertificates() {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(trustStoreFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<X509Ptr> certs;
    for (const auto& file : files) {
        auto bytes = readWholeFile(file, kCertificateFileLimit);
        if (!bytes)
            continue;
        for (auto& cert : parseCertificates(*bytes))
            certs.push_back(std::move(cert));
    }
    return certs;
}

// The name between double quotes, with quotes and backslashes escaped so a
// name can never close the quotes early and pass for another name.
std::string quoted(const std::string& name) {
    std::string text = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\')
            text.push_back('\\');
        text.push_back(c);
    }
    return text + "\"";
}

std::string pemText(X509* cert) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_X509(out.get(), cert) != 1)
        return "";
    char* data = nullptr;
    long length = BIO_get_mem_data(out.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

bool writeReplacing(const std::string& path, const std::string& content) {
    std::string scratch = path + ".tmp";
    FILE* file = std::fopen(scratch.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = (std::fclose(file) == 0) && ok;
    ok = ok && chmod(scratch.c_str(), 0644) == 0 && std::rename(scratch.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(scratch.c_str());
    return ok;
}

} // namespace

std::string trustStoreFolder() {
    const char* overridden = std::getenv("TOCKWISE_TRUST_STORE_DIR");
    if (overridden && *overridden)
        return overridden;
    return "/etc/tockwise/trusted-signers";
}

int findIdentities(const std::vector<std::string>& options) {
    std::string policy = "codesigning";
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "-v")
            continue;
        if (options[i] == "-p" && i + 1 < options.size()) {
            policy = options[++i];
            continue;
        }
        std::fprintf(stderr, "tockwise-codesign: find-identity: unknown option %s\n", oneLine(options[i]).c_str());
        return 2;
    }
    std::vector<X509Ptr> certs = policy == "codesigning" ? storeCertificates() : std::vector<X509Ptr>();
    std::set<std::string> listed;
    int count = 0;
    for (const auto& cert : certs) {
        std::string fingerprint = sha1Fingerprint(cert.get());
        if (fingerprint.empty() || listed.count(fingerprint) || !isCodeSigningCertificate(cert.get()) ||
            !verifyChain(cert.get(), certs, nullptr, nullptr))
            continue;
        listed.insert(fingerprint);
        std::printf("  %d) %s %s\n", ++count, fingerprint.c_str(), quoted(commonName(cert.get())).c_str());
    }
    std::printf("     %d valid identities found\n", count);
    return 0;
}

int addTrustedCertificate(const std::string& path) {
    auto bytes = readWholeFile(path, kCertificateFileLimit);
    if (!bytes) {
        std::fprintf(stderr, "tockwise-codesign: cannot read %s\n", oneLine(path).c_str());
        return 1;
    }
    std::vector<X509Ptr> certs = parseCertificates(*bytes);
    if (certs.size() != 1 || !isCodeSigningCertificate(certs[0].get()) || !isSelfSigned(certs[0].get())) {
        std::fprintf(stderr, "tockwise-codesign: %s is not one valid self-signed code-signing certificate\n",
                     oneLine(path).c_str());
        return 1;
    }
    std::string folder = trustStoreFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string pem = pemText(certs[0].get());
    std::string target = folder + "/" + sha1Fingerprint(certs[0].get()) + ".pem";
    if (pem.empty() || !writeReplacing(target, pem)) {
        std::fprintf(stderr, "tockwise-codesign: cannot write %s\n", oneLine(target).c_str());
        return 1;
    }
    return 0;
}
