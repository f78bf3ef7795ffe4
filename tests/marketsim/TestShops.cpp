/*
 * Tests build marketsim command lines with ShopArguments, parse the truth for the same arguments
 * with Expected and look up one shop in it by host with ShopEntry. TempFile gives a path that a
 * run can write its request log to, and LogLines reads that log back as one JSON value per line.
 */
#include "TestShops.h"

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace rongfan::marketsim::test {

Json Expected(const std::vector<std::string>& arguments) {
    return Json::parse(rongfan::testing::MarketsimExpected(arguments));
}

const Json& ShopEntry(const Json& truth, const std::string& host) {
    for (const Json& shop : truth.at("shops"))
        if (shop.at("host") == host) return shop;
    // A host absent from "shops" is an error, so callers never get a dangling reference.
    throw std::runtime_error("no shop " + host + " in the truth");
}

std::vector<std::string> ShopArguments(const std::vector<std::string>& setups) {
    std::vector<std::string> out;
    for (const std::string& s : setups) {
        out.push_back("--shop");
        out.push_back(s);
    }
    return out;
}

TempFile::TempFile() {
    // mkstemp rewrites the six X's in place, so the pattern must be a writable array.
    char path[] = "/tmp/marketsim-testXXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) ::close(fd);
    m_path = path;
}

TempFile::~TempFile() {
    ::unlink(m_path.c_str());
}

std::vector<Json> LogLines(const std::string& path) {
    std::ifstream log(path);
    std::vector<Json> lines;
    // Every line must hold one whole JSON value; an empty line makes Json::parse throw. A missing
    // file yields an empty vector.
    for (std::string line; std::getline(log, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

}  // namespace rongfan::marketsim::test
