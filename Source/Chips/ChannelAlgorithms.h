#pragma once

#include <cstdint>

// The channel's wiring, shared by the one-cycle step and the fast renderer
// so that both connect the operators in the same way.
namespace FmAlgorithms
{
// Modulation input of operators 2-4: half the modulating sum, as a 10-bit
// phase offset. The low bits of an arithmetic and a logical shift agree, so
// the mask makes the result independent of the sign handling of >>.
inline unsigned modulationFrom (std::int32_t sum)
{
    return (static_cast<std::uint32_t> (sum) >> 1) & 0x3FF;
}

// The wiring of the eight algorithms. `compute (k, modulation)` runs the
// output stage of operator k + 1 and returns its output; `op1` is operator
// 1's output of this cycle, already computed (its modulation is feedback).
// Returns the carriers' sum.
template <int algorithmNumber, typename Compute>
std::int32_t Route (std::int32_t op1, Compute&& compute)
{
    if constexpr (algorithmNumber == 0) // 1 → 2 → 3 → 4
    {
        const std::int32_t op2 = compute (1, modulationFrom (op1));
        const std::int32_t op3 = compute (2, modulationFrom (op2));
        return compute (3, modulationFrom (op3));
    }
    else if constexpr (algorithmNumber == 1) // (1 + 2) → 3 → 4
    {
        const std::int32_t op2 = compute (1, 0);
        const std::int32_t op3 = compute (2, modulationFrom (op1 + op2));
        return compute (3, modulationFrom (op3));
    }
    else if constexpr (algorithmNumber == 2) // (1 + (2 → 3)) → 4
    {
        const std::int32_t op2 = compute (1, 0);
        const std::int32_t op3 = compute (2, modulationFrom (op2));
        return compute (3, modulationFrom (op1 + op3));
    }
    else if constexpr (algorithmNumber == 3) // ((1 → 2) + 3) → 4
    {
        const std::int32_t op2 = compute (1, modulationFrom (op1));
        const std::int32_t op3 = compute (2, 0);
        return compute (3, modulationFrom (op2 + op3));
    }
    else if constexpr (algorithmNumber == 4) // (1 → 2) + (3 → 4)
    {
        const std::int32_t op2 = compute (1, modulationFrom (op1));
        const std::int32_t op3 = compute (2, 0);
        return op2 + compute (3, modulationFrom (op3));
    }
    else if constexpr (algorithmNumber == 5) // 1 → each of 2, 3, 4
    {
        const unsigned m = modulationFrom (op1);
        const std::int32_t op2 = compute (1, m);
        const std::int32_t op3 = compute (2, m);
        return op2 + op3 + compute (3, m);
    }
    else if constexpr (algorithmNumber == 6) // (1 → 2) + 3 + 4
    {
        const std::int32_t op2 = compute (1, modulationFrom (op1));
        const std::int32_t op3 = compute (2, 0);
        return op2 + op3 + compute (3, 0);
    }
    else // 1 + 2 + 3 + 4
    {
        const std::int32_t op2 = compute (1, 0);
        const std::int32_t op3 = compute (2, 0);
        return op1 + op2 + op3 + compute (3, 0);
    }
}

// Operator 1's modulation: the sum of its two previous outputs, scaled down
// by 10 - feedback bits (none at feedback 0).
inline unsigned SelfModulation (std::uint32_t feedback, std::int32_t older, std::int32_t newer)
{
    if (feedback == 0)
        return 0;
    const auto history = static_cast<std::uint32_t> (older + newer);
    return (history >> (10 - (feedback & 7))) & 0x3FF;
}
} // namespace FmAlgorithms
