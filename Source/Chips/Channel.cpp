/*
 * Implements the channel's power-on reset, a field-by-field equality whose completeness a size
 * check enforces, the LFO's amplitude-modulation curve, and the test for a silent channel.
 */
#include "Chips/Channel.h"

#include <tuple>

Channel::Channel (int number) : channelNumber (number)
{
}

// Leaves channelNumber as it is; each operator's own Reset keeps its phase.
void Channel::Reset()
{
    fNumber = 0;
    block = 0;
    feedback = 0;
    algorithm = 0;
    ams = 0;
    pms = 0;
    output = 0;
    outputLeft = 0;
    outputRight = 0;
    feedbackHistory[0] = 0;
    feedbackHistory[1] = 0;
    leftEnabled = true;
    rightEnabled = true;
    specialMode = false;
    for (auto& op : operators)
        op.Reset();
}

bool Channel::operator== (const Channel& other) const
{
    auto fieldsOf = [] (const Channel& c) {
        return std::tie (c.channelNumber, c.operators[0], c.operators[1], c.operators[2], c.operators[3], c.fNumber,
                         c.block, c.feedback, c.algorithm, c.ams, c.pms, c.output, c.outputLeft, c.outputRight,
                         c.leftEnabled, c.rightEnabled, c.specialMode, c.feedbackHistory[0], c.feedbackHistory[1]);
    };
    return fieldsOf (*this) == fieldsOf (other);
}

// The field list above must name every field.
static_assert (sizeof (Channel) == 4 * sizeof (Operator) + 52, "a field was added or removed: update operator==");

unsigned Channel::AmplitudeModulation (unsigned lfoCounter)
{
    const unsigned a = lfoCounter & 0x3F;
    // Counter 0 gives a = 0 with bit 6 clear, so 2 × (0 ^ 63) = 126; counter 0x7F gives a = 63
    // with bit 6 set, so 126 again.
    return (lfoCounter & 0x40) ? 2 * a : 2 * (a ^ 0x3F);
}

bool Channel::Idle() const
{
    // Any operator not in release, not at full attenuation 0x3FF, or with a step due makes the
    // channel not idle.
    for (const auto& op : operators)
        if (op.egState != EnvelopeState::release || op.egLevel != 0x3FF || op.GeneralStepDue())
            return false;
    return true;
}
