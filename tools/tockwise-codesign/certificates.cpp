#include "certificates.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

std::vector<X509Ptr> parseCertificates(const std::string& bytes) {
    std::vector<X509Ptr> certs;
    BioPtr pem(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!pem)
        return certs;
    while (X509* cert = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr))
        certs.emplace_back(cert);
    if (!certs.empty())
        return certs;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size())))
        certs.emplace_back(cert);
    return certs;
}

std::string oneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return text;
}

std::string commonName(X509* cert) {
    X509_NAME* subject = X509_get_subject_name(cert);
    int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index < 0)
        return "";
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
        return "";
    std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return oneLine(std::move(name));
}

namespace {

std::string hex(const unsigned char* bytes, size_t length, const char* digits) {
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

} // namespace

std::string sha1Fingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha1(), digest, &length) != 1)
        return "";
    return hex(digest, length, "0123456789ABCDEF");
}

std::string sha256HexOfStream(BIO* in) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return "";
    std::vector<char> chunk(65536);
    for (;;) {
        int n = BIO_read(in, chunk.data(), static_cast<int>(chunk.size()));
        if (n == 0)
            break;
        if (n < 0 && BIO_should_retry(in))
            continue;
        if (n < 0 || EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<size_t>(n)) != 1)
            return "";
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return "";
    return hex(digest, length, "0123456789abcdef");
}

bool isCodeSigningCertificate(X509* cert) {
    if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0)
        return false;
    if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0)
        return false;
    // Reading the flags also parses the extensions; a malformed one is fatal.
    uint32_t flags = X509_get_extension_flags(cert);
    if (flags & EXFLAG_INVALID)
        return false;
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(cert) & XKU_CODE_SIGN))
        return false;
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE))
        return false;
    return true;
}

bool isSelfSigned(X509* cert) {
    if (X509_check_issued(cert, cert) != X509_V_OK)
        return false;
    EVP_PKEY* key = X509_get0_pubkey(cert);
    return key && X509_verify(cert, key) == 1;
}

bool verifyChain(X509* leaf, const std::vector<X509Ptr>& anchors, STACK_OF(X509) * untrusted,
                 std::vector<X509Ptr>* chain) {
    X509StorePtr store(X509_STORE_new());
    if (!store)
        return false;
    for (const auto& anchor : anchors) {
        if (X509_STORE_add_cert(store.get(), anchor.get()) != 1)
            return false;
    }
    X509StoreCtxPtr context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf, untrusted) != 1)
        return false;
    if (X509_verify_cert(context.get()) != 1)
        return false;
    if (chain) {
        chain->clear();
        STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(context.get());
        for (int i = 0; i < sk_X509_num(path); ++i) {
            X509* cert = sk_X509_value(path, i);
            X509_up_ref(cert);
            chain->emplace_back(cert);
        }
    }
    return true;
}
