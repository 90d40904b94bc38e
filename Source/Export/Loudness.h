#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Loudness of rendered audio after EBU R128 (ITU-R BS.1770 K-weighted,
// gated), measured while the audio is rendered: integrated loudness and
// loudness range with libebur128, the true peak (four times oversampled)
// and sample peak, per track and over a set of tracks (an album).
//
// The export writes the results as ReplayGain and Opus R128 tags; the player
// can use the same measurement to even out the levels of a list.
struct LoudnessResult
{
    double integratedLufs = -70.0; // -70 (the absolute gate) for silence
    double rangeLu = 0.0;          // loudness range
    double truePeak = 0.0;         // linear, 1.0 is full scale; may exceed 1
    double samplePeak = 0.0;       // linear

    bool silent() const { return integratedLufs <= -70.0; }
};

// Measures one stereo signal. Feed it as it is rendered, then finish it.
//
// The loudness range and the true peak need a few seconds of audio history
// (about 3 MB); finish() takes the track's figures and frees that, keeping
// only what an album's loudness needs (the loudness of each 400 ms block,
// about 0.3 MB), so an album of a hundred tracks stays small.
class LoudnessMeter
{
public:
    explicit LoudnessMeter (uint32_t sampleRate);
    ~LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    // False when the measurement could not be set up (out of memory, an
    // unusable rate); such a meter measures nothing.
    bool ok() const { return state != nullptr; }

    void addFrames (const float* left, const float* right, int numFrames);

    // Ends the measurement; later frames are ignored.
    void finish();

    // The track's figures (finishing it first).
    LoudnessResult result();

    // The loudness of several tracks heard one after the other: the gating
    // runs over all their blocks together, so it is not an average of the
    // tracks' figures; the peaks are the highest of the tracks'. No range.
    // Meters that are not ok are left out; each is finished.
    static LoudnessResult combined (const std::vector<LoudnessMeter*>& meters);

private:
    struct State;
    State* state = nullptr;
    LoudnessResult track;
    std::vector<float> interleaved;
};

// Loudness tags: ReplayGain 2.0 (reference -18 LUFS) and the Opus R128 gains
// (reference -23 LUFS, a Q7.8 number of decibels).
namespace LoudnessTags
{
constexpr double replayGainReference = -18.0;
constexpr double r128Reference = -23.0;

// "-3.52 dB": the gain that brings the track to the reference level.
std::string replayGain (const LoudnessResult& r);
// "0.988831": the true peak (the sample peak where it is higher).
std::string replayGainPeak (const LoudnessResult& r);
// The gain to the R128 reference in 1/256 dB, rounded, within -32768..32767.
int r128Gain (const LoudnessResult& r);
} // namespace LoudnessTags

// The gain that evens out the levels of tracks heard one after another: it
// brings a track's integrated loudness to the ReplayGain reference, but never
// so far that its true peak would pass the ceiling, so the result never
// clips. Silence (below the absolute gate) keeps its level.
namespace LoudnessGain
{
constexpr double target = LoudnessTags::replayGainReference; // LUFS
constexpr double ceiling = -1.0;                             // dBTP

// In decibels; 0 for silence.
double decibels (const LoudnessResult& r);
// As a factor on the samples.
double factor (const LoudnessResult& r);
} // namespace LoudnessGain
