// Assertions that a fixture is ready which say why when it is not: the
// link's own error text (and, for a port held by another, who holds it and
// how), the status line it left, and the simulated target's state.
//
//   ASSERT_TRUE(test::targetMade(*target));
//   link.Open(target->devicePath());
//   ASSERT_TRUE(test::portOpen(link, *target, feedback.lastStatus()));
#pragma once

#include <gtest/gtest.h>


#include <fstream>
#include <sstream>
#include <string>

#include "link/com_connection.h"
#include "tools/target/simulated_target.h"

namespace tavrin::test {

// A process as /proc tells it now: "PID 4711 (state S: /path/to/program
// --its --arguments)", or that it is gone.
inline std::string processWords(int pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return "PID " + std::to_string(pid) + " (gone now)";
    // "4711 (name) S ...": the state follows the last parenthesis.
    const auto close = line.rfind(')');
    const std::string state = close != std::string::npos && close + 2 < line.size() ? line.substr(close + 2, 1) : "?";
    std::ifstream cmdline(proc + "/cmdline", std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    for (char& c : command)
        if (c == '\0')
            c = ' ';
    while (!command.empty() && command.back() == ' ')
        command.pop_back();
    return "PID " + std::to_string(pid) + " (state " + state + ": " + command + ")";
}

// How another program holds a port, beyond the link's words for the user.
inline std::string holdWords(const PortError& e)
{
    if (e.kind != PortErrorKind::HeldByOther)
        return {};
    std::ostringstream out;
    switch (e.hold) {
    case PortHold::Unknown: out << "; held, nobody known"; break;
    case PortHold::LockFile: out << "; held by the lock file " << e.lockFile; break;
    case PortHold::UnreadableLock: out << "; held by the unreadable lock file " << e.lockFile; break;
    case PortHold::AdvisoryLock: out << "; held by an advisory lock (flock) on the port"; break;
    case PortHold::ExclusiveFlag: out << "; held by the tty's exclusive flag"; break;
    }
    if (e.holderPid > 0)
        out << ", now " << processWords(e.holderPid);
    return out.str();
}

// Success when `link` is open and set up; else the port, the status line's
// text, and the link's own error.
inline ::testing::AssertionResult portOpen(const CComConnection& link, const std::string& statusLine = {})
{
    if (link.m_bPortReady)
        return ::testing::AssertionSuccess();
    const PortError& e = link.lastError();
    return ::testing::AssertionFailure() << "the port \"" << link.m_strPortName << "\" ("
                                         << link.devicePath() << ") is not ready: the status line says \""
                                         << statusLine << "\"; the link says \""
                                         << (e.ok() ? std::string("no error: it was never opened, or closed since")
                                                    : e.describe())
                                         << "\"" << holdWords(e);
}

// Success when the target made its pseudo-terminal; else why not.
inline ::testing::AssertionResult targetMade(const SimulatedTarget& target)
{
    if (!target.devicePath().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the simulated target is not ready: " << target.state();
}

// Both: the target made its port, and `link` opened it; else why not, with
// the target's state.
inline ::testing::AssertionResult portOpen(const CComConnection& link, const SimulatedTarget& target,
                                           const std::string& statusLine = {})
{
    if (auto made = targetMade(target); !made)
        return made;
    auto open = portOpen(link, statusLine);
    if (!open)
        open << "; the target: " << target.state();
    return open;
}

}  // namespace tavrin::test
