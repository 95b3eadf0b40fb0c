/*
 * Hashes and checks passwords in libsodium's argon2id string format, choosing cost limits by level
 * name. Every hash and every verification first takes one of a fixed number of slots sized to the
 * core count. The Slot destructor releases the slot even when an exception is thrown.
 */
#include "auth/password.hpp"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace quenor::auth {

namespace {

struct Limits {
    unsigned long long ops;
    std::size_t mem;
};

Limits limits_for(const std::string& level) {
    if (level == "moderate") return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
    if (level == "sensitive") return {crypto_pwhash_OPSLIMIT_SENSITIVE, crypto_pwhash_MEMLIMIT_SENSITIVE};
    if (level == "min") return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    // Any unknown or empty level falls back to the interactive limits.
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

std::counting_semaphore<64>& hashing_slots() {
    static std::counting_semaphore<64> slots(
        static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)));
    return slots;
}

struct Slot {
    Slot() { hashing_slots().acquire(); }
    ~Slot() { hashing_slots().release(); }
};

}  // namespace

std::string hash_password(const std::string& password, const std::string& level) {
    const Limits l = limits_for(level);
    char out[crypto_pwhash_STRBYTES];
    Slot slot;
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), l.ops, l.mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    // libsodium writes a NUL-terminated string into out, which converts to the returned
    // std::string.
    return out;
}

bool verify_password(const std::string& hash, const std::string& password) {
    if (hash.empty()) return false;
    Slot slot;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void verify_dummy(const std::string& level) {
    static std::mutex m;
    static std::map<std::string, std::string> dummies;
    std::string hash;
    {
        std::lock_guard<std::mutex> lock(m);
        auto& h = dummies[level];
        // Each level's dummy hash is made once, under the lock, on the first call for that level;
        // later calls copy it and verify outside the lock.
        if (h.empty()) h = hash_password("not a password of anyone", level);
        hash = h;
    }
    verify_password(hash, "still not a password");
}

}  // namespace quenor::auth
