#include "Export/RenderLoop.h"

#include "Export/FixedPoint.h"
#include "Engine/SongEnd.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>


namespace
{
constexpr int batchFrames = Player::batchFrames;
// Batches rendered in one pass at most. The chips render fastest over long
// stretches of cycles, and a batch holds only about 70; a pass has the song
// and the chips go through several batches' cycles (cycle by cycle for the
// song, as before), then hands the batches to the filters and resamplers one
// by one, as if each had been rendered alone: the resamplers' rounding
// follows how their input is cut.
constexpr int mostBatchesPerPass = 16;
constexpr int mostPassFrames = mostBatchesPerPass * batchFrames;
constexpr double extraSeconds = 10.0;      // margin of the runaway limit

RenderResult failure (RenderResult r, const juce::String& cause)
{
    r.outcome = RenderResult::Outcome::failed;
    r.error = cause;
    return r;
}

// One stereo signal on its way to a file: chip-rate samples of the current
// pass, then the pass's output frames.
struct Lane
{
    float chipLeft[Player::maxBlock];
    float chipRight[Player::maxBlock];
    float outLeft[mostPassFrames];
    float outRight[mostPassFrames];
};

class Loop
{
public:
    Loop (Engine& e, const AudioExportOptions& o, juce::AudioFormatWriter* const* w, RenderListener& l)
        : control (e.control()), player (e.renderer()), options (o), writers (w), listener (l), lanes (new Lane[(size_t) o.numOutputs()]),
          stemScratch (o.multiTrack ? std::make_unique<StemScratch>() : nullptr)
    {
    }

    RenderResult run()
    {
        RenderResult result;
        result.sampleRate = options.sampleRate;
        if (control.song() == nullptr)
            return failure (result, "no song is open");
        if (! control.setSampleRate (options.sampleRate))
            return failure (result, "unusable sample rate " + juce::String (options.sampleRate));
        control.setPlaying (true);
        player.applyPendingChanges();
        if (options.multiTrack)
            player.createStemResamplers();

        const VGMStream& song = *player.song();
        const double estimate = song.loopEnabled
                                    ? song.introDuration + options.loops * song.loopDuration + options.fadeSeconds
                                    : song.duration;
        const double batchSeconds = batchFrames / (double) player.outputRate();
        const auto neededBatches = (int64_t) std::ceil (estimate / batchSeconds);
        const auto batchLimit = (int64_t) std::ceil ((2.0 * estimate + extraSeconds) / batchSeconds);
        listener.renderStarted (neededBatches);

        const double factor = player.resampleFactor();
        if (! (factor >= Resampler::minFactor && factor <= Resampler::maxFactor))
            return failure (result, "the sample rate is too far from the chip rate");
        cyclesPerBatch = batchFrames / factor;
        songEnd = SongEnd::rule (options.loops, player.chipRate(), options.fadeSeconds);
        // As many batches per pass as the cycle buffers hold: a batch takes
        // the whole part of cyclesPerBatch or one more.
        const int batchesPerPass = std::clamp ((int) (Player::maxBlock / (std::floor (cyclesPerBatch) + 1.0)), 1,
                                               mostBatchesPerPass);

        for (int64_t batch = 0; ! renderDone;)
        {
            if (batch == batchLimit)
                return failure (result, "the song did not end within twice its expected length");
            player.applyPendingChanges();

            // The pass ends early with the batch the song ends in.
            const auto wanted = (int) std::min<int64_t> (batchesPerPass, batchLimit - batch);
            const int batches = renderCycles (wanted, options.multiTrack);
            convertPass (batches);

            for (int b = 0; b < batches; ++b, ++batch)
            {
                listener.batchStarted (batch, neededBatches);
                if (! writeBatch (b * batchFrames))
                    return failure (result, "cannot write the audio data");
                result.batches = batch + 1;
                forwardChipDiagnostics();
                listener.batchWritten (batch, neededBatches);

                if (listener.shouldCancel())
                {
                    result.outcome = RenderResult::Outcome::canceled;
                    return result;
                }
            }
        }
        result.outcome = RenderResult::Outcome::done;
        return result;
    }

private:
    void endOfCycle (const VGMStream& song)
    {
        songEnd.afterCycle (song.loopCount, song.finished, fadeGain, fading, renderDone);
    }

    // The cycles of up to `wanted` batches, each batch's count taken as the
    // batch starts, stopping after the batch in which the song ends; their
    // chip-rate samples go into the lanes. Returns the batches rendered.
    int renderCycles (int wanted, bool stems)
    {
        if (stems)
            beginStemCycles();
        else
            player.beginMixCycles (fmLeft, fmRight, psgLeft, psgRight);
        const VGMStream& song = *player.song();
        const bool hold = player.holding();
        int batches = 0;
        cycles = 0;
        while (batches < wanted && ! renderDone)
        {
            const int count = player.takeCycleCount (cyclesPerBatch);
            batchCycles[batches] = count;
            for (int i = 0; i < count;)
            {
                // The song's loop count and end change only in cycles that do
                // something, so a quiet stretch's end checks can follow it.
                int queued = player.queueQuietCycles (count - i, hold);
                if (queued == 0)
                {
                    player.queueCycle (hold);
                    queued = 1;
                }
                for (int k = 0; k < queued; ++k, ++cycles)
                {
                    gains[cycles] = fadeGain;
                    endOfCycle (song);
                }
                i += queued;
            }
            ++batches;
        }
        player.finishCycles();
        if (stems)
            scaleStemCycles (cycles);
        else
            mixCycles (cycles);
        return batches;
    }

    void mixCycles (int count)
    {
        Lane& mix = lanes[0];
        player.mixCycles (count, fmLeft, fmRight, psgLeft, psgRight, gains, mix.chipLeft, mix.chipRight);
    }

    void beginStemCycles()
    {
        StemScratch& stems = *stemScratch;
        double* fmLeft[6];
        double* fmRight[6];
        for (int ch = 0; ch < 6; ++ch)
        {
            fmLeft[ch] = stems.left[ch];
            fmRight[ch] = stems.right[ch];
        }
        int16_t* psgStemLeft[4];
        int16_t* psgStemRight[4];
        for (int ch = 0; ch < 4; ++ch)
        {
            psgStemLeft[ch] = stems.psgLeft[ch];
            psgStemRight[ch] = stems.psgRight[ch];
        }
        player.beginStemCycles (fmLeft, fmRight, psgStemLeft, psgStemRight);
    }

    void scaleStemCycles (int count)
    {
        const StemScratch& stems = *stemScratch;
        const double* fmLeft[6];
        const double* fmRight[6];
        for (int ch = 0; ch < 6; ++ch)
        {
            fmLeft[ch] = stems.left[ch];
            fmRight[ch] = stems.right[ch];
        }
        const int16_t* psgStemLeft[4];
        const int16_t* psgStemRight[4];
        for (int ch = 0; ch < 4; ++ch)
        {
            psgStemLeft[ch] = stems.psgLeft[ch];
            psgStemRight[ch] = stems.psgRight[ch];
        }
        float* outLeft[10];
        float* outRight[10];
        for (int k = 0; k < 10; ++k)
        {
            outLeft[k] = lanes[k].chipLeft;
            outRight[k] = lanes[k].chipRight;
        }
        player.scaleStemCycles (count, fmLeft, fmRight, psgStemLeft, psgStemRight, gains, outLeft, outRight);
    }

    // Filter, resample to 64 output frames per batch and apply the main
    // level: the mix through filter 0 and the mix resamplers, stem k through
    // filter k + 1 and channel resamplers k. Batch by batch, as if each had
    // been rendered alone: the resamplers' buffering (and so the rounding of
    // their time register) follows how their input is cut.
    void convertPass (int batches)
    {
        const int outputs = options.numOutputs();
        float* chipLeft[10];
        float* chipRight[10];
        float* outLeft[10];
        float* outRight[10];
        for (int k = 0; k < outputs; ++k)
        {
            chipLeft[k] = lanes[k].chipLeft;
            chipRight[k] = lanes[k].chipRight;
            outLeft[k] = lanes[k].outLeft;
            outRight[k] = lanes[k].outRight;
        }
        player.convertPass (outputs, options.multiTrack, batches, batchCycles, chipLeft, chipRight, outLeft, outRight);
    }

    // Writes each output's 64 frames of the batch that starts `from` frames
    // into the pass, as 32-bit integers for the integer formats (see
    // toFixedPoint: writeFromFloatArrays would allocate and clear a 16 KiB
    // scratch buffer on every call, which cost more than a batch's writing).
    bool writeBatch (int from)
    {
        for (int k = 0; k < options.numOutputs(); ++k)
        {
            const float* left = lanes[k].outLeft + from;
            const float* right = lanes[k].outRight + from;
            listener.framesRendered (k, left, right, batchFrames);
            if (writers[k]->isFloatingPoint())
            {
                const float* frames[2] = { left, right };
                if (! writers[k]->writeFromFloatArrays (frames, 2, batchFrames))
                    return false;
                continue;
            }
            toFixedPoint (left, fixedLeft, batchFrames);
            toFixedPoint (right, fixedRight, batchFrames);
            const int* frames[3] = { fixedLeft, fixedRight, nullptr };
            if (! writers[k]->write (frames, batchFrames))
                return false;
        }
        return true;
    }

    void forwardChipDiagnostics()
    {
        DiagnosticQueue::Line line;
        while (player.popDiagnostic (line))
            listener.chipDiagnostic (line.text);
    }

    PlayerControl& control;
    Player& player;
    const AudioExportOptions& options;
    juce::AudioFormatWriter* const* writers;
    RenderListener& listener;
    std::unique_ptr<Lane[]> lanes;
    // The stems' cycles before they are scaled (stem exports only): the six
    // FM channels and the four PSG channels.
    struct StemScratch
    {
        double left[6][Player::maxBlock];
        double right[6][Player::maxBlock];
        int16_t psgLeft[4][Player::maxBlock];
        int16_t psgRight[4][Player::maxBlock];
    };
    std::unique_ptr<StemScratch> stemScratch;
    // The mix's cycles before they are mixed: FM pair, PSG pair, fade gain.
    float fmLeft[Player::maxBlock] {}, fmRight[Player::maxBlock] {};
    int16_t psgLeft[Player::maxBlock] {}, psgRight[Player::maxBlock] {};
    double gains[Player::maxBlock] {};
    double cyclesPerBatch = 0;
    int cycles = 0; // the current pass's cycles
    int batchCycles[mostBatchesPerPass] {}; // and each of its batches'
    // The song's end, owned by this render: every render starts at full gain.
    SongEnd songEnd;
    double fadeGain = 1.0;
    bool fading = false;
    bool renderDone = false;
    int fixedLeft[batchFrames] {};
    int fixedRight[batchFrames] {};
};
} // namespace

RenderResult renderSong (Engine& engine, const AudioExportOptions& options,
                         juce::AudioFormatWriter* const* writers, RenderListener& listener)
{
    return Loop (engine, options, writers, listener).run();
}
