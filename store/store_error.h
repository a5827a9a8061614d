#pragma once

#include <stdexcept>
#include <string>

namespace velmora::store {

/// The one error the store raises: a missing or broken file, a refused statement,
/// an unknown field. The message is the engine's own where it has one.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace velmora::store
