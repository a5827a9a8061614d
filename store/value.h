#pragma once

#include <cstdint>
#include <string>

namespace velmora::store {

/// A value read from or bound to a statement.
struct Value {
    enum class Type { Null, Integer, Real, Text } type = Type::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
};

} // namespace velmora::store
