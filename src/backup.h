// The backup run and the size and name helpers it shares with the lists.
#pragma once

#include <cstdint>
#include <string>

int64_t dirSize(const std::string& path);
std::string formatSize(int64_t bytes);
std::string sanitize(std::string name);
