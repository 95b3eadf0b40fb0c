/*
 * Builds the server's TLS context from a certificate chain file and a private key file, and can
 * rebuild it on demand. build() sets TLS 1.2 as the floor, limits the 1.2 suites, loads both files
 * and throws on any failure; the constructor lets that throw escape, while reload() returns its
 * message and keeps the old context. current() and reload() share current_ under the mutex, and
 * each caller holds its own shared_ptr, so a swap never frees a context still in use.
 */
#include "http/tls.hpp"

#include <openssl/ssl.h>
#include <stdexcept>

namespace quenor::http {

namespace ssl = boost::asio::ssl;

namespace {

// TLS 1.2 suites with forward secrecy and authenticated encryption only (TLS 1.3 has nothing
// else). Clients from the last several years all speak one of them.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

TlsContexts::TlsContexts(std::string certificate_file, std::string key_file)
    : certificate_file_(std::move(certificate_file)), key_file_(std::move(key_file)), current_(build()) {}

std::shared_ptr<ssl::context> TlsContexts::current() const {
    std::lock_guard lock(m_);
    return current_;
}

std::string TlsContexts::reload() {
    try {
        // Built before taking the lock, so reading and parsing the files never blocks current().
        auto fresh = build();
        std::lock_guard lock(m_);
        current_ = std::move(fresh);
        // An empty string means success; any other text is the reason the old context stayed.
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::shared_ptr<ssl::context> TlsContexts::build() const {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    SSL_CTX* native = ctx->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1)
        throw std::runtime_error("the TLS 1.2 cipher list is not available in this OpenSSL");
    boost::system::error_code ec;
    ctx->use_certificate_chain_file(certificate_file_, ec);
    if (ec) throw std::runtime_error("cannot use the certificate " + certificate_file_ + ": " + ec.message());
    ctx->use_private_key_file(key_file_, ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot use the key " + key_file_ + ": " + ec.message());
    // Catches a key that does not match the certificate here, not at the first handshake.
    if (SSL_CTX_check_private_key(native) != 1)
        throw std::runtime_error("the key " + key_file_ + " does not belong to the certificate " + certificate_file_);
    return ctx;
}

}  // namespace quenor::http
