#include "run/AnswerKind.h"

#include <cstddef>
#include <string>

namespace rongfan {
namespace {

// Wall pages and refusals are a few kilobytes; item pages are tens to hundreds.
constexpr std::size_t SmallAnswerBytes = 64 * 1024;

struct AddressParts {
    std::string host;  // lower-case, without a port
    std::string_view path;
};

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

AddressParts partsOf(std::string_view address) {
    AddressParts parts;
    const std::size_t scheme = address.find("://");
    std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
    const std::size_t pathStart = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, pathStart);
    const std::string_view hostPort =
        authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    for (const char c : hostPort.substr(0, hostPort.find(':')))
        parts.host += lowerAscii(c);
    if (pathStart != std::string_view::npos) {
        const std::string_view tail = rest.substr(pathStart);
        parts.path = tail.substr(0, tail.find_first_of("?#"));
    }
    return parts;
}

// Bytes, not text: a zero byte early in an answer must not hide what follows it.
bool holds(std::string_view body, std::string_view marker) {
    return body.find(marker) != std::string_view::npos;
}

AnswerKind wallOfAddress(std::string_view address) {
    const AddressParts parts = partsOf(address);
    if (parts.path == "/member/login.jhtml") return AnswerKind::LoginWall;
    if (parts.path.starts_with("/_____tmd_____/")) return AnswerKind::SliderWall;
    if (parts.host == "sec.taobao.com" && parts.path.starts_with("/query.htm")) return AnswerKind::SecurityWall;
    return AnswerKind::Answer;
}

}  // namespace

std::string_view WallKindName(WallKind kind) {
    switch (kind) {
    case WallKind::Login:
        return "login wall";
    case WallKind::Slider:
        return "slider verification";
    case WallKind::Security:
        return "security check";
    case WallKind::Refusal:
        return "refusal (RGV587_ERROR)";
    }
    return "wall";
}

AnswerKind ClassifyAnswer(const FetchResult& result) {
    if (const AnswerKind kind = wallOfAddress(result.finalAddress); kind != AnswerKind::Answer) return kind;
    // A chain that passed a wall and came back whole was let through (a login
    // that still holds logs in by itself and sends the browser back); one that
    // broke off after the wall ended at the wall.
    if (result.error != FetchError::None) {
        for (const std::string& address : result.redirects)
            if (const AnswerKind kind = wallOfAddress(address); kind != AnswerKind::Answer) return kind;
        return AnswerKind::Failed;
    }
    const std::string_view body = result.body;
    if (body.size() <= SmallAnswerBytes) {
        if (holds(body, "RGV587_ERROR")) return AnswerKind::Refusal;
        if (holds(body, "nc_1_n1z") || holds(body, "/_____tmd_____/punish")) return AnswerKind::SliderWall;
        if (holds(body, "sec.taobao.com/query.htm")) return AnswerKind::SecurityWall;
    }
    return AnswerKind::Answer;
}

std::string_view WallPageOf(const FetchResult& result) {
    if (wallOfAddress(result.finalAddress) != AnswerKind::Answer) return result.finalAddress;
    if (result.error != FetchError::None)
        for (const std::string& address : result.redirects)
            if (wallOfAddress(address) != AnswerKind::Answer) return address;
    return {};
}

std::optional<WallKind> WallOf(AnswerKind kind) {
    switch (kind) {
    case AnswerKind::LoginWall:
        return WallKind::Login;
    case AnswerKind::SliderWall:
        return WallKind::Slider;
    case AnswerKind::SecurityWall:
        return WallKind::Security;
    case AnswerKind::Refusal:
        return WallKind::Refusal;
    case AnswerKind::Answer:
    case AnswerKind::Failed:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace rongfan
