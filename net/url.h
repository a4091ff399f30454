#pragma once
#include <string>

// A download address split into what a connection and its request need.
struct Url {
    std::string scheme;
    std::string host;
    std::string port;
    std::string target;
};

// Throws std::invalid_argument("cant parse url").
Url parseUrl(const std::string& url);
