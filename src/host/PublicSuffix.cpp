#include "host/PublicSuffix.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <string>

namespace rongfan {
namespace {

// The system's list when it has one (Debian's publicsuffix package, updated
// with the system), else the one built into libpsl. Loaded once, read-only.
const psl_ctx_t* suffixList() {
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return list;
}

bool isIpAddress(const std::string& name) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, name.c_str(), &v4) == 1 || inet_pton(AF_INET6, name.c_str(), &v6) == 1 ||
           (name.size() > 2 && name.front() == '[' && name.back() == ']');
}

}  // namespace

bool IsPublicSuffix(std::string_view domain, SuffixRule rule) {
    const std::string name(domain);
    if (name.empty() || name.find('\0') != std::string::npos) return true;
    if (isIpAddress(name)) return false;
    const bool oneLabel = name.find('.') == std::string::npos;
    if (rule == SuffixRule::Any && oneLabel) return true;
    const psl_ctx_t* list = suffixList();
    // Without any list, a name of one label is the most that can be told apart.
    if (list == nullptr) return rule == SuffixRule::Any && oneLabel;
    return psl_is_public_suffix2(list, name.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

}  // namespace rongfan
