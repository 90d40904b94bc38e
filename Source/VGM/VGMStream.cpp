#include "VGMStream.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// How the decoder treats each command byte. The kinds that make no event
// come first, so one comparison tells them apart.
enum Kind : uint8_t
{
    ignored,    // no event, no wait (operands, if any, skipped)
    waitN,      // 0x61: 16-bit wait
    wait735,    // 0x62: one NTSC frame
    wait882,    // 0x63: one PAL frame
    waitShort,  // 0x70-0x7F: low nibble + 1
    endOfData,  // 0x66
    plainEvent, // event carrying the command byte only (another chip)
    write1,     // event with value = operand (PSG write, Game Gear stereo)
    write2,     // event with address, value
    pcmWait,    // 0x80-0x8F: DAC byte from the PCM bank, then wait low nibble
    pcmSeek,    // 0xE0: PCM bank position
    streamSetup, streamData, streamFrequency, streamStart, streamStop, streamStartBlock
};

constexpr std::array<uint8_t, 256> makeKindTable()
{
    std::array<uint8_t, 256> t {};
    for (int c = 0; c < 256; ++c)
    {
        uint8_t k = ignored;
        if (c >= 0x30 && c <= 0x4E) k = plainEvent;
        else if (c == 0x4F || c == 0x50) k = write1;
        else if (c >= 0x51 && c <= 0x54) k = write2;
        else if (c >= 0x58 && c <= 0x5F) k = plainEvent;
        else if (c == 0x61) k = waitN;
        else if (c == 0x62) k = wait735;
        else if (c == 0x63) k = wait882;
        else if (c == 0x66) k = endOfData;
        else if (c >= 0x70 && c <= 0x7F) k = waitShort;
        else if (c >= 0x80 && c <= 0x8F) k = pcmWait;
        else if (c == 0x90) k = streamSetup;
        else if (c == 0x91) k = streamData;
        else if (c == 0x92) k = streamFrequency;
        else if (c == 0x93) k = streamStart;
        else if (c == 0x94) k = streamStop;
        else if (c == 0x95) k = streamStartBlock;
        else if (c >= 0xA0 && c <= 0xDF) k = plainEvent;
        else if (c == 0xE0) k = pcmSeek;
        else if (c >= 0xE1) k = plainEvent;
        t[(size_t) c] = k;
    }
    return t;
}

constexpr auto kindTable = makeKindTable();

bool producesEvent (uint8_t kind)
{
    return kind >= plainEvent;
}

// Reads the command data through the file model's cursor. Operands past the
// end read as 0x66 without moving the cursor.
struct Cursor
{
    VGMFile& f;

    bool command (uint8_t& c)
    {
        if (f.readPosition >= f.data.size())
        {
            f.endReached = true;
            return false;
        }
        c = f.data[f.readPosition++];
        return true;
    }

    uint8_t operand()
    {
        if (f.readPosition >= f.data.size())
            return 0x66;
        return f.data[f.readPosition++];
    }

    uint32_t operand16()
    {
        const uint32_t lo = operand();
        return lo | ((uint32_t) operand() << 8);
    }

    uint32_t operand32()
    {
        const uint32_t lo = operand16();
        return lo | (operand16() << 16);
    }

    void skip (int n)
    {
        for (int i = 0; i < n; ++i)
            operand();
    }
};
} // namespace

Stream& StreamTable::getOrAdd (uint8_t id)
{
    if (! used[id])
    {
        used[id] = true;
        records[id] = Stream {};
        const auto at = std::upper_bound (order.begin(), order.begin() + (std::ptrdiff_t) count, id);
        std::move_backward (at, order.begin() + (std::ptrdiff_t) count, order.begin() + (std::ptrdiff_t) count + 1);
        *at = id;
        ++count;
    }
    return records[id];
}

void StreamTable::clear()
{
    used.fill (false);
    count = 0;
}

VGMStream::VGMStream (std::unique_ptr<VGMFile> f, double chipRate, double scale)
    : file (std::move (f)), rate (chipRate), rateScale (scale)
{
    pcmBank = file->pcmBank();
    loopEnabled = file->trackInfo != nullptr && file->trackInfo->hasLoop;
    scan();
    restartFrom ({});
}

void VGMStream::scan()
{
    restartFrom ({});
    const bool hasLoopPoint = loopEnabled;
    bool loopMet = false;
    uint32_t count = 0;
    VGMEvent e;
    bool isEvent = false;

    // Runs to the end of the data, not just the last event: the waits after
    // the last event still belong to the song.
    for (;;)
    {
        if (hasLoopPoint && ! loopMet && file->readPosition == file->loopOffset)
        {
            loopMet = true;
            loopIndex = count;
            loopState = decoderState();
        }
        if (! decodeCommand (e, isEvent))
            break;
        if (isEvent)
            ++count;
    }
    eventCount = count;

    duration = samples / 44100.0;
    if (! hasLoopPoint)
    {
        introDuration = duration;
        loopDuration = 0;
    }
    else if (loopMet)
    {
        introDuration = loopState.samples / 44100.0;
        loopDuration = duration - introDuration;
    }
    else
    {
        loopIndex = 0;
        introDuration = 0;
        loopDuration = duration;
    }
}

bool VGMStream::decodeCommand (VGMEvent& e, bool& isEvent)
{
    Cursor in { *file };
    uint8_t c = 0;
    if (! in.command (c))
        return false;
    const uint8_t kind = kindTable[c];
    if (kind == endOfData)
        return false;

    isEvent = producesEvent (kind);
    if (isEvent)
    {
        e = VGMEvent {};
        e.time = samples / 44100.0;
        e.samplePosition = samples;
        e.command = c;
    }

    switch (kind)
    {
        case write1: e.value = in.operand(); break;
        case write2: e.address = in.operand(); e.value = in.operand(); break;
        case waitN: samples += in.operand16(); break;
        case wait735: samples += 735; break;
        case wait882: samples += 882; break;
        case waitShort: samples += (c & 0x0Fu) + 1; break;
        case pcmWait:
            e.address = 0x2A;
            if (pcmBank != nullptr && pcmBank->position < pcmBank->data.size())
                e.value = pcmBank->data[pcmBank->position++];
            samples += c & 0x0Fu; // the wait follows the DAC write
            break;
        case pcmSeek:
            e.pcmOffset = in.operand32();
            if (pcmBank != nullptr)
                pcmBank->position = e.pcmOffset;
            break;
        case streamSetup:
            e.streamId = in.operand();
            e.chipType = in.operand();
            e.port = in.operand();
            e.streamRegister = in.operand();
            break;
        case streamData:
            e.streamId = in.operand();
            e.dataBankId = in.operand();
            e.stepSize = in.operand();
            e.stepBase = in.operand();
            break;
        case streamFrequency:
            e.streamId = in.operand();
            e.frequency = in.operand32();
            break;
        case streamStart:
            e.streamId = in.operand();
            e.dataStart = in.operand32();
            e.lengthMode = in.operand();
            e.dataLength = in.operand32();
            break;
        case streamStop: e.streamId = in.operand(); break;
        case streamStartBlock:
            e.streamId = in.operand();
            e.blockId = in.operand16();
            e.lengthMode = in.operand();
            break;
        default: in.skip (VGMFile::numOperandsTable[c]); break;
    }
    return true;
}

bool VGMStream::decodeNextEvent (VGMEvent& e)
{
    bool isEvent = false;
    while (decodeCommand (e, isEvent))
        if (isEvent)
            return true;
    return false;
}

VGMStream::DecoderState VGMStream::decoderState() const
{
    return { file->readPosition, samples, pcmBank != nullptr ? pcmBank->position : 0 };
}

void VGMStream::restartFrom (const DecoderState& state)
{
    file->readPosition = state.readPosition;
    file->endReached = false;
    samples = state.samples;
    if (pcmBank != nullptr)
        pcmBank->position = state.pcmPosition;
    if (index < eventCount)
        decodeNextEvent (upcoming);
}

bool VGMStream::GetNextTimeEvent (VGMEvent& e)
{
    switch (next ([&e] (const VGMEvent& due) { e = due; }, step()))
    {
        case Next::event: return true;
        case Next::clockMoved: e.command = 0; return true;
        case Next::none: break;
    }
    return false;
}

void VGMStream::restartAtLoop()
{
    index = loopIndex;
    restartFrom (loopState);
    currentTime -= loopDuration;
    ++loopCount;
    // DAC streams still playing keep their pace: their times move back with
    // the clock.
    streams.forEachInIdOrder ([this] (Stream& st) {
        st.startTime -= loopDuration;
        st.nextTime -= loopDuration;
    });
}

void VGMStream::advanceClockTowards (double limit, double s)
{
    // Between two due events the clock adds the same step again and again.
    // While the time stays within one binade (one exponent) its values lie on
    // a grid of one ulp, and every addition lands the same whole number of
    // ulps further: the step's ulps, plus one when its remainder is above
    // half an ulp. So many additions are one multiplication in integers, with
    // the same result bit for bit. A remainder of exactly half an ulp rounds
    // to even, which depends on the time itself: single steps there, as at
    // zero, in subnormals and across a binade's top.
    // The usual gap between two register writes is a step or two: plain
    // steps cross it more cheaply than the jump below.
    for (int i = 0; i < 4; ++i)
    {
        currentTime += s;
        if (currentTime >= limit)
            return;
    }
    constexpr int64_t binadeTop = int64_t (1) << 53; // ulps from 0 to the next binade
    int exponent = 0;
    std::frexp (currentTime, &exponent);
    const double ulp = std::ldexp (1.0, exponent - 53);
    const double units = s / ulp;
    const double whole = std::floor (units);
    const double remainder = units - whole;
    if (! (s > 0) || ! (currentTime >= std::numeric_limits<double>::min()) || ! (units < (double) (binadeTop / 2))
        || remainder == 0.5)
    {
        currentTime += s;
        return;
    }
    const auto perStep = (int64_t) whole + (remainder > 0.5 ? 1 : 0);
    const auto now = (int64_t) (currentTime / ulp);
    const int64_t maxSteps = perStep > 0 ? (binadeTop - 1 - now) / perStep : 0;
    if (maxSteps == 0)
    {
        currentTime += s;
        return;
    }
    int64_t steps = maxSteps;
    const double limitUnits = limit / ulp;
    if (limitUnits < (double) binadeTop)
        steps = std::min (maxSteps, ((int64_t) std::ceil (limitUnits) - now + perStep - 1) / perStep);
    currentTime = (double) (now + std::max<int64_t> (steps, 1) * perStep) * ulp;
}

void VGMStream::Rewind()
{
    index = 0;
    restartFrom ({});
    currentTime = 0;
    finished = false;
    loopCount = 0;
}

void VGMStream::BeginSeek (double target)
{
    if (target < duration)
    {
        seeking = true;
        index = 0;
        restartFrom ({});
        currentTime = 0;
        seekTarget = target;
    }
}
