// A bare pseudo-terminal pair for driving SerialPort directly: the test
// plays the target on the master side.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace tavrin::test {

class PtyPair {
public:
    PtyPair()
    {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            error_ = "cannot create a pseudo-terminal: " + std::system_category().message(errno);
            return;
        }
        // A child process the test starts (a port check, a holder) must
        // neither hold the port through them nor keep the pair alive.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        char name[128] = {};
        if (const int err = ::ptsname_r(master_, name, sizeof name); err != 0)
            error_ = "cannot name the pseudo-terminal: " + std::system_category().message(err);
        path_ = name;
    }
    ~PtyPair()
    {
        closeMaster();
        if (slave_ >= 0)
            ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Success when the pair was made; else why not.
    ::testing::AssertionResult ready() const
    {
        if (error_.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << error_;
    }
    const std::string& path() const { return path_; }
    int master() const { return master_; }
    // A descriptor on the slave held by the "target", like tavrin-target's.
    int slave() const { return slave_; }

    void send(const std::vector<unsigned char>& bytes) const
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += std::size_t(n);
        }
    }
    // Waits until what was sent can be read on the slave side: the tty moves
    // bytes from master to slave asynchronously.
    bool waitForSlaveInput(int timeoutMs = 5000) const
    {
        pollfd p{slave_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    }
    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string error_;
};

}  // namespace tavrin::test
