#pragma once
// Public suffixes ("com", "com.cn", "github.io"): names under which anyone may
// register a site, so no cookie may belong to one. Decided by the Public
// Suffix List through libpsl, the list curl and browsers use.
#include <string_view>

namespace rongfan {

enum class SuffixRule {
    Listed,  // only the names the list holds ("localhost" is none)
    Any,     // also every name of one label, as the list's implicit "*" rule says
};

// `domain` lower-case, without a leading dot. An IP address is no suffix.
bool IsPublicSuffix(std::string_view domain, SuffixRule rule);

}  // namespace rongfan
