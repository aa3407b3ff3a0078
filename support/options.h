#pragma once

// OPTIONS<E>: a set of flags of the enumeration E, whose values are distinct bits.

#include <type_traits>

namespace Tesmora::Common {

template <typename E>
class OPTIONS
{
    static_assert(std::is_enum_v<E>, "OPTIONS holds flags of an enumeration");
    using Bits = std::underlying_type_t<E>;

public:
    constexpr OPTIONS() = default;
    constexpr OPTIONS(E flag) : m_bits(static_cast<Bits>(flag)) {}

    constexpr OPTIONS operator|(OPTIONS other) const { return FromBits(m_bits | other.m_bits); }
    // Whether `flag` is in the set.
    constexpr bool operator&(E flag) const { return (m_bits & static_cast<Bits>(flag)) != 0; }

private:
    static constexpr OPTIONS FromBits(Bits bits)
    {
        OPTIONS options;
        options.m_bits = bits;
        return options;
    }

    Bits m_bits = 0;
};

}  // namespace Tesmora::Common
