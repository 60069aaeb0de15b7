/*
 * Feeds the key script to an istream, refilling its buffer with one read whenever it runs empty.
 */
#include "host/key_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

DescriptorBuffer::int_type DescriptorBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n;
    do n = ::read(fd.fd, buffer_, sizeof buffer_);
    while (n < 0 && errno == EINTR);
    // End of file and a read error both end the stream.
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
}

std::string KeyFile::open(const std::string& path) {
    buffer_.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!buffer_.fd) return std::strerror(errno);
    // Drops an end-of-file or failure state left by earlier reading.
    clear();
    return {};
}

}  // namespace host
