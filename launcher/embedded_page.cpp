#include "embedded_page.hpp"

#include "page_bytes.h"  // generated at build time from build/page/index.html

std::string_view embedded_page() {
    return {reinterpret_cast<const char*>(page_bytes), page_bytes_size};
}
