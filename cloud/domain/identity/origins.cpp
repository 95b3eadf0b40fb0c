/*
 * Holds the fixed origin table and looks names up in it by page_compare_key; the returned pointers
 * and references point into a function-local static vector, so they stay valid for the life of the
 * program.
 */
#include "domain/identity/origins.hpp"

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "domain/identity/account_messages.hpp"

namespace quenor::domain {

const std::vector<Origin>& all_origins() {
    static const std::vector<Origin> origins{
        {"Sri Lanka", "SL", '1', '3'},
        {"Bangladesh", "BD", '2', '6'},
    };
    return origins;
}

const Origin* find_origin(std::string_view name) {
    const std::string key = page_compare_key(std::string(name));  // trimmed, blanks collapsed, lower case
    for (const Origin& o : all_origins())
        if (key == page_compare_key(std::string(o.name))) return &o;
    return nullptr;
}

const Origin& require_origin(std::string_view name) {
    const std::string typed = trim(std::string(name));
    // Nothing typed gives kChooseOrigin, while an unknown name gives a different refusal that
    // quotes the trimmed text.
    if (typed.empty()) throw refused(msg::kChooseOrigin);
    const Origin* origin = find_origin(typed);
    if (!origin) throw refused(msg::kUnknownOrigin, {{"origin", typed}});
    return *origin;
}

std::optional<std::string> canonical_origin(const std::string& origin) {
    const Origin* o = find_origin(origin);
    if (!o) return std::nullopt;
    // The result uses the table's spelling, not the caller's.
    return std::string(o->name);
}

}  // namespace quenor::domain
