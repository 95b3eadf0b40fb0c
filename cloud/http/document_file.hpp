// A built document served from a file (the app page, the company console): read when first asked
// for and again whenever the file changes, so a rebuild needs no restart. Readers share the bytes.
#pragma once

#include <fstream>
#include <memory>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace quenor::http {

class DocumentFile {
public:
    explicit DocumentFile(std::string path) : path_(std::move(path)) {}

    // The file's bytes, or nothing when it is missing.
    std::shared_ptr<const std::string> bytes() {
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0) return nullptr;
        const std::pair<long long, long long> stamp{st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                                    static_cast<long long>(st.st_size)};
        {
            std::shared_lock lock(m_);
            if (bytes_ && stamp == stamp_) return bytes_;
        }
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        auto fresh = std::make_shared<const std::string>(ss.str());
        std::unique_lock lock(m_);
        bytes_ = fresh;
        stamp_ = stamp;
        return bytes_;
    }

private:
    std::string path_;
    std::shared_mutex m_;
    std::shared_ptr<const std::string> bytes_;
    std::pair<long long, long long> stamp_{-1, -1};
};

}  // namespace quenor::http
