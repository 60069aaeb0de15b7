// The key script named by --keys, read through a descriptor of its own that is closed on exec,
// so that no program Duodir starts holds it: a child could read the keys meant for Duodir, or
// keep a FIFO that feeds them open after Duodir has gone.
#pragma once
#include <istream>
#include <streambuf>
#include <string>

#include "machine/unique_fd.hpp"

namespace host {

// Reads what the descriptor gives, as it comes (a pipe's writer may still be writing).
class DescriptorBuffer : public std::streambuf {
public:
    machine::UniqueFd fd;

protected:
    int_type underflow() override;

private:
    char buffer_[4096];
};

class KeyFile : public std::istream {
public:
    KeyFile() : std::istream(nullptr) { rdbuf(&buffer_); }
    // Opens path to read. Empty, or why it cannot be read.
    std::string open(const std::string& path);

private:
    DescriptorBuffer buffer_;
};

}  // namespace host
