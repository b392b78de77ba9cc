#pragma once

// What the outside-in tests share: running one of our programs as a separate process, and writing
// and reading the WAV files they exchange with it.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace orva::test
{
struct Run
{
    int exitCode;
    juce::String output; // stdout and stderr together
};

inline Run runProcess(const juce::StringArray& command, int timeoutMs)
{
    juce::ChildProcess process;
    if (! process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + command[0] };
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish(timeoutMs);
    return { static_cast<int>(process.getExitCode()), text };
}

// One of our command-line tools run with these arguments, as a user runs it.
inline Run runTool(const juce::File& tool, const juce::StringArray& args)
{
    juce::StringArray command { tool.getFullPathName() };
    command.addArray(args);
    return runProcess(command, 120000);
}

// A test with a fresh folder of its own under the temporary directory, removed afterwards.
struct InTempFolder : testing::Test
{
    void SetUp() override
    {
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile("orva-tool-tests-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
        dir.createDirectory();
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File dir;
};

// One vector per channel; false when the file cannot be written.
inline bool writeWav(const juce::File& file, const std::vector<std::vector<float>>& signal, double rate, int bits = 32)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(signal.size()), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    juce::AudioBuffer<float> buffer(static_cast<int>(signal.size()), static_cast<int>(signal[0].size()));
    for (size_t c = 0; c < signal.size(); ++c)
        buffer.copyFrom(static_cast<int>(c), 0, signal[c].data(), static_cast<int>(signal[c].size()));
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

// Any format JUCE reads; an empty buffer when the file is missing or unreadable.
inline juce::AudioBuffer<float> readAudio(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    juce::AudioBuffer<float> buffer;
    if (reader != nullptr)
    {
        buffer.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    }
    return buffer;
}
} // namespace orva::test
