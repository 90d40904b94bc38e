/*
 * Implements the two Ogg writers behind the framework's writer interface. The Opus writer
 * interleaves each batch of float frames for libopusenc, which calls writePage for every finished
 * page. The Vorbis writer fills libvorbis's per-channel buffers, and drain() moves finished
 * packets into pages written to the stream. A failed stream write clears the sticky writesOk flag
 * so write() reports it. Each destructor ends its stream, and the factories pass on the stream's
 * ownership only when open() succeeds.
 */
#include "Export/OggWriters.h"

#include <opus/opusenc.h>
#include <vorbis/vorbisenc.h>

#include <vector>

namespace
{
// Any fixed number does: a file holds one stream.
constexpr int streamSerial = 0x436f7276;

class OpusWriter : public juce::AudioFormatWriter
{
public:
    OpusWriter (juce::OutputStream* out, double rate) : juce::AudioFormatWriter (out, "Ogg Opus", rate, 2, 32)
    {
        usesFloatingPointData = true;
    }

    ~OpusWriter() override
    {
        if (encoder != nullptr)
        {
            // Draining encodes the remaining audio and writes the last pages before the encoder is
            // destroyed.
            ope_encoder_drain (encoder);
            ope_encoder_destroy (encoder);
        }
        if (comments != nullptr)
            ope_comments_destroy (comments);
        if (output != nullptr)
            output->flush();
    }

    bool open (int kbps)
    {
        comments = ope_comments_create();
        if (comments == nullptr)
            return false;
        OpusEncCallbacks callbacks { &OpusWriter::writePage, &OpusWriter::closeStream };
        int error = OPE_OK;
        // Mapping family 0 is the plain mono or stereo layout.
        encoder = ope_encoder_create_callbacks (&callbacks, this, comments, (opus_int32) sampleRate, 2, 0, &error);
        if (encoder == nullptr || error != OPE_OK)
            return false;
        // The bitrate is in bits per second: 128 kbps becomes 128000.
        return ope_encoder_ctl (encoder, OPE_SET_SERIALNO (streamSerial)) == OPE_OK
               && ope_encoder_ctl (encoder, OPUS_SET_BITRATE (kbps * 1000)) == OPE_OK;
    }

    // The render loop hands float samples through the integer interface
    // (the framework's convention for floating-point writers).
    bool write (const int** samples, int numSamples) override
    {
        const auto* left = reinterpret_cast<const float*> (samples[0]);
        const auto* right = reinterpret_cast<const float*> (samples[1]);
        interleaved.resize ((size_t) numSamples * 2);
        for (int i = 0; i < numSamples; ++i)
        {
            interleaved[2 * (size_t) i] = left[i];
            // A missing right channel repeats the left one.
            interleaved[2 * (size_t) i + 1] = right != nullptr ? right[i] : left[i];
        }
        // The count is frames per channel, not interleaved samples.
        return ope_encoder_write_float (encoder, interleaved.data(), numSamples) == OPE_OK && writesOk;
    }

    // The stream goes back to the caller when the encoder cannot be made.
    void giveBackStream() { output = nullptr; }

private:
    static int writePage (void* self, const unsigned char* data, opus_int32 length)
    {
        auto& writer = *static_cast<OpusWriter*> (self);
        writer.writesOk = writer.output->write (data, (size_t) length) && writer.writesOk;
        // A nonzero return tells libopusenc the page was not written; once writesOk is false it
        // stays false.
        return writer.writesOk ? 0 : 1;
    }

    // The stream is closed by its owner, not by the encoder.
    static int closeStream (void*) { return 0; }

    OggOpusComments* comments = nullptr;
    OggOpusEnc* encoder = nullptr;
    std::vector<float> interleaved;
    bool writesOk = true;
};

class VorbisWriter : public juce::AudioFormatWriter
{
public:
    VorbisWriter (juce::OutputStream* out, double rate) : juce::AudioFormatWriter (out, "Ogg Vorbis", rate, 2, 32)
    {
        usesFloatingPointData = true;
        vorbis_info_init (&info);
        vorbis_comment_init (&comment);
    }

    ~VorbisWriter() override
    {
        if (started)
        {
            // An empty write marks the end: the last page carries the exact
            // length, so a decoder gives back as many frames as were written.
            vorbis_analysis_wrote (&dsp, 0);
            drain();
            ogg_stream_clear (&ogg);
            vorbis_block_clear (&block);
            vorbis_dsp_clear (&dsp);
        }
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
        if (output != nullptr)
            output->flush();
    }

    bool open (int quality)
    {
        // Quality 0 to 10 becomes libvorbis's 0.0 to 1.0 scale: 5 gives 0.5.
        if (vorbis_encode_init_vbr (&info, 2, (long) sampleRate, (float) quality / 10.0f) != 0)
            return false;
        vorbis_analysis_init (&dsp, &info);
        vorbis_block_init (&dsp, &block);
        ogg_stream_init (&ogg, streamSerial);
        // Set only once every state is initialised, so the destructor clears only what was set up.
        started = true;

        ogg_packet identification, comments, codebooks;
        // The identification, comment and codebook headers must come before any audio packet.
        vorbis_analysis_headerout (&dsp, &comment, &identification, &comments, &codebooks);
        ogg_stream_packetin (&ogg, &identification);
        ogg_stream_packetin (&ogg, &comments);
        ogg_stream_packetin (&ogg, &codebooks);
        // The audio starts on a page of its own, as the format asks.
        ogg_page page;
        while (ogg_stream_flush (&ogg, &page) != 0)
            writePage (page);
        return writesOk;
    }

    bool write (const int** samples, int numSamples) override
    {
        const auto* left = reinterpret_cast<const float*> (samples[0]);
        const auto* right = reinterpret_cast<const float*> (samples[1]);
        float** buffer = vorbis_analysis_buffer (&dsp, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            buffer[0][i] = left[i];
            buffer[1][i] = right != nullptr ? right[i] : left[i];
        }
        // Reports how many frames were filled into the buffer just taken.
        vorbis_analysis_wrote (&dsp, numSamples);
        drain();
        return writesOk;
    }

    void giveBackStream() { output = nullptr; }

private:
    void drain()
    {
        ogg_packet packet;
        ogg_page page;
        // Each block ready for analysis is encoded and passed through the bitrate manager; pageout
        // returns only full pages, with the rest held until later writes or the final drain.
        while (vorbis_analysis_blockout (&dsp, &block) == 1)
        {
            vorbis_analysis (&block, nullptr);
            vorbis_bitrate_addblock (&block);
            while (vorbis_bitrate_flushpacket (&dsp, &packet) == 1)
            {
                ogg_stream_packetin (&ogg, &packet);
                while (ogg_stream_pageout (&ogg, &page) != 0)
                    writePage (page);
            }
        }
    }

    void writePage (const ogg_page& page)
    {
        // Both parts are written even after a failure, and writesOk keeps any earlier failure.
        writesOk = output->write (page.header, (size_t) page.header_len) && writesOk;
        writesOk = output->write (page.body, (size_t) page.body_len) && writesOk;
    }

    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    ogg_stream_state ogg {};
    bool started = false;
    bool writesOk = true;
};
} // namespace

std::unique_ptr<juce::AudioFormatWriter> createOpusWriter (std::unique_ptr<juce::OutputStream>& stream, double sampleRate, int kbps)
{
    // Other rates are refused before any encoder is made, so the stream is untouched.
    if (sampleRate != 48000.0)
        return nullptr;
    auto writer = std::make_unique<OpusWriter> (stream.get(), sampleRate);
    if (! writer->open (kbps))
    {
        writer->giveBackStream();
        return nullptr;
    }
    // Released only after open() succeeds; from here on the writer owns the stream.
    stream.release();
    return writer;
}

std::unique_ptr<juce::AudioFormatWriter> createVorbisWriter (std::unique_ptr<juce::OutputStream>& stream, double sampleRate,
                                                             int quality)
{
    auto writer = std::make_unique<VorbisWriter> (stream.get(), sampleRate);
    if (! writer->open (quality))
    {
        writer->giveBackStream();
        return nullptr;
    }
    stream.release();
    return writer;
}
