// HTTPS: the TLS context new connections take. Built from the certificate chain and key files
// (settings tls_certificate_file, tls_key_file), TLS 1.2 and 1.3 only, forward-secret AEAD
// ciphers. reload() builds a fresh context from the files and hands it to connections accepted
// after it; open connections keep the one they started with, so a renewed certificate needs no
// restart and drops nobody.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <mutex>
#include <string>

namespace quenor::http {

class TlsContexts {
public:
    // Throws std::runtime_error with a readable text when the files cannot be used.
    TlsContexts(std::string certificate_file, std::string key_file);

    // The context for a connection accepted now.
    std::shared_ptr<boost::asio::ssl::context> current() const;
    // Reads the files again. On failure the current context stays and the reason is returned;
    // "" on success.
    std::string reload();

private:
    std::shared_ptr<boost::asio::ssl::context> build() const;

    const std::string certificate_file_;
    const std::string key_file_;
    mutable std::mutex m_;
    std::shared_ptr<boost::asio::ssl::context> current_;
};

}  // namespace quenor::http
