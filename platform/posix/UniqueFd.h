#pragma once
// The owner of one open file descriptor: it is closed when its owner goes, so no path out of a
// function (an early return, an exception) leaves a descriptor open. The close on those paths
// is quiet; where a failed close means lost data, the caller takes the descriptor back with
// release() and closes it itself, reporting the error.

#include <unistd.h>
#include <utility>

namespace orv::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes over `fd`; a negative value (a failed open) owns nothing.
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

    // Gives the descriptor up without closing it; owns nothing afterwards.
    int release() noexcept { return std::exchange(m_fd, -1); }

    // Closes the descriptor owned so far (quietly) and takes over `fd`. Taking over the
    // descriptor already owned keeps it open.
    void reset(int fd = -1) noexcept
    {
        const int old = std::exchange(m_fd, fd);
        if (old >= 0 && old != fd)
            ::close(old);
    }

private:
    int m_fd = -1;
};

} // namespace orv::platform
