#include "signature_details.h"

#include "certificates.h"
#include "util/files.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

// A shell is a few tens of megabytes at most; anything bigger is not ours.
// It is streamed, never held in memory, so the limit only bounds the time.
constexpr size_t kExecutableLimit = size_t{1} << 30;
constexpr size_t kSignatureLimit = size_t{1} << 20;

// The executable as a BIO that owns its descriptor; none when it is not a
// regular file within the limit (a FIFO or device is refused unopened).
BioPtr openExecutable(const std::string& path) {
    UniqueFd fd = openRegularFileForReading(path, kExecutableLimit);
    if (!fd)
        return nullptr;
    BioPtr bio(BIO_new_fd(fd.get(), BIO_CLOSE));
    if (bio)
        fd.release(); // the BIO closes it now
    return bio;
}

std::string parentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The bundle identifier from the Info.json of the bundle holding `path`
// (Contents/MacOS/x -> Contents/Info.json), else the file's own name.
std::string identifierFor(const std::string& path) {
    auto info = readWholeFile(parentFolder(parentFolder(path)) + "/Info.json", kSmallFileLimit);
    if (info) {
        auto parsed = nlohmann::json::parse(*info, nullptr, false);
        if (parsed.is_object()) {
            auto it = parsed.find("CFBundleIdentifier");
            if (it != parsed.end() && it->is_string() && !it->get<std::string>().empty())
                return it->get<std::string>();
        }
    }
    return fileName(path);
}

CmsPtr parseSignature(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (CMS_ContentInfo* der = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())))
        return CmsPtr(der);
    BioPtr pem(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    return CmsPtr(pem ? PEM_read_bio_CMS(pem.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The common names of the certificate chain that a detached signature over
// the bytes of `content` proves, leaf first; empty when it proves nothing.
std::vector<std::string> provenAuthorities(BIO* content, const std::string& signaturePath,
                                           const std::string& resources) {
    auto signature = readWholeFile(signaturePath, kSignatureLimit);
    auto anchorsPem = readWholeFile(resources + "/TockWiseCaptureSigning.pem", kSmallFileLimit);
    if (!signature || !anchorsPem)
        return {};
    std::vector<X509Ptr> anchors = parseCertificates(*anchorsPem);
    CmsPtr cms = parseSignature(*signature);
    if (anchors.empty() || !cms || CMS_is_detached(cms.get()) != 1)
        return {};

    X509BorrowedStackPtr known(sk_X509_new_null());
    if (!known)
        return {};
    for (const auto& anchor : anchors)
        sk_X509_push(known.get(), anchor.get());
    // The signature and the digest of the content are checked here; the
    // signer's chain is checked below against the bundled certificate only.
    if (BIO_seek(content, 0) != 0 ||
        CMS_verify(cms.get(), known.get(), nullptr, content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
        return {};

    X509BorrowedStackPtr signers(CMS_get0_signers(cms.get()));
    X509StackPtr embedded(CMS_get1_certs(cms.get()));
    if (!signers || sk_X509_num(signers.get()) < 1)
        return {};
    std::vector<std::string> names;
    for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
        X509* signer = sk_X509_value(signers.get(), i);
        std::vector<X509Ptr> chain;
        if (!isCodeSigningCertificate(signer) || !verifyChain(signer, anchors, embedded.get(), &chain))
            return {};
        if (i == 0) {
            for (const auto& cert : chain)
                names.push_back(commonName(cert.get()));
        }
    }
    return names;
}

} // namespace

int displaySignatureDetails(const std::string& path, const std::string& resources) {
    BioPtr content = openExecutable(path);
    std::string fingerprint = content ? sha256HexOfStream(content.get()) : "";
    if (fingerprint.empty()) {
        std::fprintf(stderr, "%s: No such file or readable code object\n", oneLine(path).c_str());
        return 1;
    }
    std::fprintf(stderr, "Executable=%s\n", oneLine(path).c_str());
    std::fprintf(stderr, "Identifier=%s\n", oneLine(identifierFor(path)).c_str());
    std::fprintf(stderr, "Format=ELF\n");
    std::fprintf(stderr, "Hash type=sha256 size=32\n");
    std::fprintf(stderr, "CDHash=%s\n", fingerprint.c_str());
    std::vector<std::string> authorities = provenAuthorities(content.get(), path + ".sig", resources);
    if (authorities.empty()) {
        std::fprintf(stderr, "Signature=adhoc\n");
        return 0;
    }
    for (const auto& name : authorities)
        std::fprintf(stderr, "Authority=%s\n", name.c_str());
    return 0;
}
