/*
 * Creates a uniquely named folder with mkdtemp and mounts a tmpfs of the requested size on it. On
 * any failure m_why keeps strerror's text and the object stays unmounted. The destructor unmounts
 * first, then removes the folder.
 */
#include "support/tiny_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace velmora::test {

TinyDisk::TinyDisk(int kib) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-disk-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        m_why = std::strerror(errno);
        return;
    }
    m_path = name.data();
    const std::string options = "size=" + std::to_string(kib) + "k";
    if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        m_mounted = true;
    else
        m_why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
}

TinyDisk::~TinyDisk() {
    // MNT_DETACH lets the unmount go through even while a file on it is still open.
    if (m_mounted)
        ::umount2(m_path.c_str(), MNT_DETACH);
    if (!m_path.empty())
        ::rmdir(m_path.c_str());
}

void TinyDisk::fill() {
    const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last bytes that do not make a whole block.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

void TinyDisk::freeSpace() { ::unlink(file("filler").c_str()); }

} // namespace velmora::test
