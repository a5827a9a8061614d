#pragma once

#include <stdexcept>
#include <string>

namespace velmora::store {

/// The one error the store raises: a missing or broken file, a refused statement,
/// an unknown field. The message is the engine's own where it has one.
class StoreError : public std::runtime_error {
public:
    /// noSpace: the system said the disk (or a quota) is full, whatever the engine's code.
    explicit StoreError(const std::string& message, int code = 0, bool noSpace = false)
        : std::runtime_error(message), m_code(code), m_noSpace(noSpace) {}

    /// The engine's primary result code (SQLITE_FULL, say); 0 for an error of the store's own.
    int code() const { return m_code; }
    /// The disk (or the file's size limit) is full: nothing more can be written until space is freed.
    bool diskFull() const;
    /// The file may not be written (its permissions, a read-only mount).
    bool readOnly() const;
    /// Another connection held the file past the busy timeout.
    bool inUse() const;

private:
    int m_code = 0;
    bool m_noSpace = false;
};

} // namespace velmora::store
