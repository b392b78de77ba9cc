// orva-bassline: writes the demo's bass line, a plucked electric bass between E1 (41 Hz) and
// A2 (110 Hz) as it sounds recorded straight into a high-impedance input: a plucked string
// (Karplus-Strong loop with a fractional-delay tuner), the pluck position's comb, the finger's soft
// attack, and the fingers muting each note before the next.

#include <cstdio>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "bassline/PluckedBass.h"

namespace
{
constexpr double kRate = 48000.0;
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc != 2 || juce::String(argv[1]) == "--help" || juce::String(argv[1]) == "-h")
    {
        std::fputs("usage: orva-bassline OUT.wav\n"
                   "Writes a 48 kHz mono bass line (plucked notes from 41 to 110 Hz) as recorded into a\n"
                   "high-impedance input, peaking at -6 dBFS.\n",
                   argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }

    const auto mix = orva::bassline::render(kRate);
    const int length = static_cast<int>(mix.size());

    juce::AudioBuffer<float> buffer(1, length);
    for (int i = 0; i < length; ++i)
        buffer.setSample(0, i, static_cast<float>(mix[static_cast<size_t>(i)]));

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        stream != nullptr ? wav.createWriterFor(stream.get(), kRate, 1, 24, {}, 0) : nullptr);
    if (writer == nullptr)
    {
        std::fprintf(stderr, "orva-bassline: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    stream.release();
    if (! writer->writeFromAudioSampleBuffer(buffer, 0, length))
    {
        std::fprintf(stderr, "orva-bassline: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    writer.reset();
    std::printf("%s: %.1f s bass line, 48 kHz mono, peak -6.0 dBFS\n", file.getFileName().toRawUTF8(),
                length / kRate);
    return 0;
}
