#pragma once

#include <string>

namespace velmora::test {

/// A small filesystem of its own (a tmpfs in a temporary folder) that a test can fill
/// to the last byte, so writes fail as on a full disk. Mounting needs root (CI runs
/// as root); elsewhere mounted() is false and the test is skipped.
class TinyDisk {
public:
    explicit TinyDisk(int kib = 1024);
    ~TinyDisk();
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const { return m_mounted; }
    /// Why it could not be mounted.
    const std::string& why() const { return m_why; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    /// Writes a filler file until the disk has no byte left.
    void fill();
    /// Removes the filler: the space is free again.
    void freeSpace();

private:
    std::string m_path;
    bool m_mounted = false;
    std::string m_why;
};

} // namespace velmora::test
