// orva-render as a user runs it: a separate process, files in and out, one line on failure.

#include <unistd.h>

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "ProcessAndFiles.h"
#include "editor/TolvaneEditor.h"
#include "processor/FactoryPresets.h"
#include "support/ProcessorHarness.h"

namespace
{
using namespace orva::test;

// ORVA_RENDER must expand to the renderer's path when this file is compiled.
const juce::File kRenderer { ORVA_RENDER };

// Standard output and standard error come back as one text, so the checks for a single line cover
// both streams.
Run render(const juce::StringArray& args) { return runTool(kRenderer, args); }

// gtest builds a new fixture for each test, so every TEST_F here starts in an empty folder. The
// tests that count the files in it depend on that.
struct RendererFiles : InTempFolder
{
    // Reports a failed write with EXPECT, as it returns a value and ASSERT would not compile here;
    // the test then goes on with the file's path.
    juce::File write(const juce::String& name, const std::vector<std::vector<float>>& signal, double rate, int bits = 32)
    {
        const auto file = dir.getChildFile(name);
        EXPECT_TRUE(writeWav(file, signal, rate, bits)) << name;
        return file;
    }

    static juce::AudioBuffer<float> read(const juce::File& file) { return readAudio(file); }
};

TEST_F(RendererFiles, BypassedRenderIsTheInputDelayedByTheLatency)
{
    const auto signal = orva::test::testSignal(1, 30000, 48000.0, 41);
    const auto in = write("mono.wav", signal, 48000.0);
    const auto out = dir.getChildFile("out.wav");
    const auto run = render({ in.getFullPathName(), out.getFullPathName(), "--bypass", "1", "--block", "300" });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("latency 3 samples")) << run.output;
    EXPECT_TRUE(run.output.contains("CPU s")) << run.output;

    const auto rendered = read(out);
    ASSERT_EQ(rendered.getNumChannels(), 1);
    // The untrimmed output keeps the input's length, so it begins with three samples of delay and
    // lacks the last three of the input. The loop starts at 3 for that reason.
    ASSERT_EQ(rendered.getNumSamples(), 30000);
    for (int i = 3; i < 30000; ++i)
        ASSERT_EQ(rendered.getSample(0, i), signal[0][static_cast<size_t>(i - 3)]) << i;

    // trimmed: aligned with the input and just as long
    const auto trimmed = dir.getChildFile("trimmed.wav");
    // With --trim-latency, output sample i is input sample i, up to the last one. To fill the
    // final three places the renderer has to fetch what is still held back by the delay after the
    // input has ended.
    ASSERT_EQ(render({ in.getFullPathName(), trimmed.getFullPathName(), "--bypass", "1", "--trim-latency" }).exitCode, 0);
    const auto aligned = read(trimmed);
    ASSERT_EQ(aligned.getNumSamples(), 30000);
    for (int i = 0; i < 30000; ++i)
        ASSERT_EQ(aligned.getSample(0, i), signal[0][static_cast<size_t>(i)]) << i;
}

// What the packaging and manual scripts read from the renderer instead of the sources.
TEST(Renderer, PrintsTheProgramTableAndTheIconsKnob)
{
    const auto table = render({ "--preset-table" });
    ASSERT_EQ(table.exitCode, 0) << table.output;
    // Without trimEnd, the line break at the end could add an empty line to the count.
    const auto lines = juce::StringArray::fromLines(table.output.trimEnd());
    // One heading and one line per program. This has to be an ASSERT, as the loop below reads
    // lines[i + 1].
    ASSERT_EQ(lines.size(), 1 + tolvane::kNumFactoryPresets) << table.output;
    EXPECT_EQ(lines[0], "number\tname\tdescription\tdrive\tsource\tload\toutput\tmod");
    for (int i = 0; i < tolvane::kNumFactoryPresets; ++i)
    {
        SCOPED_TRACE(lines[i + 1]);
        const auto& preset = tolvane::kFactoryPresets[static_cast<size_t>(i)];
        // The empty last argument means that no character acts as a quote, so a quotation mark in
        // a description stays part of its text.
        const auto fields = juce::StringArray::fromTokens(lines[i + 1], "\t", "");
        ASSERT_EQ(fields.size(), 8);
        EXPECT_EQ(fields[0], juce::String(i));
        EXPECT_EQ(fields[1], juce::String::fromUTF8(preset.name));
        EXPECT_EQ(fields[2], juce::String::fromUTF8(preset.description));
        // Drive and output are compared as numbers, since the table may print them with fewer
        // digits than the float holds. The source, load and mod positions are compared as text.
        EXPECT_NEAR(fields[3].getDoubleValue(), preset.drive, 1e-4);
        EXPECT_EQ(fields[4], juce::String(preset.source));
        EXPECT_EQ(fields[5], juce::String(preset.load));
        EXPECT_NEAR(fields[6].getDoubleValue(), preset.output, 1e-4);
        EXPECT_EQ(fields[7], juce::String(preset.mod));
    }

    // x y width height in panel units, then the strip's frames: the layout tests place the knob at
    // (1129, 533, 212, 195) at 1520 px, two pixels per unit, and its strip is 64 frames of 195 px
    const auto knob = render({ "--print", "output-knob" });
    ASSERT_EQ(knob.exitCode, 0) << knob.output;
    // Halving the pixels gives the text: 1129 / 2 = 564.5, 533 / 2 = 266.5, 212 / 2 = 106 and 195
    // / 2 = 97.5. If the knob moves in the layout, this line has to follow.
    EXPECT_EQ(knob.output, "564.5 266.5 106 97.5 64\n");

    // where the help menu looks for the manual, which the Windows installer's check reads
    juce::String folders;
    // Taken from the editor's own list, so the renderer's output is held to the same folders in
    // the same order, one on each line.
    for (const auto& folder : TolvaneEditor::ManualOpener::system().folders)
        folders << folder.getFullPathName() << "\n";
    const auto manual = render({ "--print", "manual-folders" });
    ASSERT_EQ(manual.exitCode, 0) << manual.output;
    EXPECT_EQ(manual.output, folders);
    EXPECT_TRUE(manual.output.contains("/usr/share/doc/orva-di\n")) << manual.output;
}

TEST_F(RendererFiles, BadInputFailsWithOneLineAndLeavesNoFile)
{
    const auto good = write("good.wav", orva::test::testSignal(2, 4800, 48000.0, 1), 48000.0);
    const auto threeChannels = write("three.wav", orva::test::testSignal(3, 4800, 48000.0, 1), 48000.0);
    const auto text = dir.getChildFile("text.wav");
    text.replaceWithText("not audio");
    const auto out = dir.getChildFile("out.wav");
    // Its parent folder is never created, so the renderer has to refuse it instead of making the
    // folder.
    const auto nowhere = dir.getChildFile("missing-folder/out.wav");

    struct Case
    {
        juce::StringArray args;
        // A part of the message that names the reason, so a case cannot pass by failing for some
        // other cause.
        const char* says;
    };
    // The values lie just outside what is accepted: drive ends at 10, load takes the whole
    // positions 0 to 2, and the nine programs are numbered 0 to 8, so --preset 9 is the first that
    // does not exist.
    const Case cases[] = {
        { { dir.getChildFile("absent.wav").getFullPathName(), out.getFullPathName() }, "cannot find" },
        { { text.getFullPathName(), out.getFullPathName() }, "not a readable" },
        { { threeChannels.getFullPathName(), out.getFullPathName() }, "3 channels" },
        { { good.getFullPathName(), out.getFullPathName(), "--drive", "11" }, "--drive must be" },
        { { good.getFullPathName(), out.getFullPathName(), "--load", "1.5" }, "--load must be" },
        { { good.getFullPathName(), out.getFullPathName(), "--output", "loud" }, "--output must be" },
        { { good.getFullPathName(), out.getFullPathName(), "--preset", "9" }, "--preset 9" },
        { { good.getFullPathName(), out.getFullPathName(), "--frobnicate" }, "unknown option" },
        { { good.getFullPathName() }, "expected IN and OUT" },
        { { good.getFullPathName(), nowhere.getFullPathName() }, "does not exist" },
        { { good.getFullPathName(), dir.getChildFile("out.mp3").getFullPathName() }, "cannot tell the format" },
        { { good.getFullPathName(), dir.getChildFile("out.flac").getFullPathName(), "--bits", "32" }, "FLAC holds 16 or 24" },
        { { good.getFullPathName(), out.getFullPathName(), "--bits", "20" }, "--bits must be 16, 24 or 32" },
        { { good.getFullPathName(), out.getFullPathName(), "--format", "flac" }, "--format goes with --out-dir" },
        { { good.getFullPathName(), "--out-dir", dir.getFullPathName(), "--format", "mp3" }, "--format must be" },
        { { good.getFullPathName(), "--out-dir", good.getFullPathName() }, "is a file" },
        { { "--print", "tape" }, "--print knows output-knob" },
    };
    for (const auto& c : cases)
    {
        const auto run = render(c.args);
        SCOPED_TRACE(c.args.joinIntoString(" "));
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.output.startsWith("orva-render: ")) << run.output;
        EXPECT_TRUE(run.output.contains(c.says)) << run.output;
        // After the final line break is trimmed, no other may be left, so the message is a single
        // line.
        EXPECT_EQ(run.output.trimEnd().indexOfChar('\n'), -1) << run.output;
        EXPECT_FALSE(out.exists());
        // The three are good.wav, three.wav and text.wav. Counting them also finds a temporary
        // file under a name that the test does not know.
        EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 3); // nothing half-written beside it
    }
}

TEST_F(RendererFiles, ParametersAndOfflineFlagTakeEffect)
{
    const auto in = write("in.wav", orva::test::testSignal(2, 24000, 44100.0, 2), 44100.0, 24);
    // Renders with the given options and returns the RMS level of the second channel, without the
    // first 4410 samples, which are 0.1 s at 44100 Hz. An output that cannot be read gives 0, and
    // the checks for a level above 0 then fail.
    auto level = [&](const juce::StringArray& options)
    {
        const auto out = dir.getChildFile("level.wav");
        juce::StringArray args { in.getFullPathName(), out.getFullPathName() };
        args.addArray(options);
        const auto run = render(args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const auto b = read(out);
        // Removed after each render, so a later call cannot measure the file of an earlier one.
        out.deleteFile();
        return b.getNumSamples() > 0 ? b.getRMSLevel(1, 4410, b.getNumSamples() - 4410) : 0.0f;
    };
    // The second render also uses another block size. If the level depended on it, the difference
    // below would miss -6 dB.
    const float flat = level({}), down = level({ "--output", "-6", "--block", "64" });
    ASSERT_GT(flat, 0.0f);
    // -6 dB is a ratio of about 0.501 between the two levels. The logarithm is safe to read only
    // because flat was found to be above 0.
    EXPECT_NEAR(20.0 * std::log10(down / flat), -6.0, 0.05);
    EXPECT_GT(level({ "--offline", "--quality", "0" }), 0.0f);
}

TEST_F(RendererFiles, RefusesToWriteOverItsInputBeforeReadingIt)
{
    // the take is not even audio: a renderer that opened it first would say so instead of refusing
    const auto take = dir.getChildFile("take.wav");
    ASSERT_TRUE(take.replaceWithText("the only DI take of the session"));
    // Kept so that the take can be compared byte for byte after every refusal.
    juce::MemoryBlock original;
    ASSERT_TRUE(take.loadFileAsData(original));
    const auto soft = dir.getChildFile("soft.wav"), hard = dir.getChildFile("hard.wav"), sub = dir.getChildFile("sub"),
               linkedDir = dir.getChildFile("linked-dir");
    // The target is relative, so it is looked up from the link's own folder and leads to the take
    // beside it.
    ASSERT_EQ(symlink("take.wav", soft.getFullPathName().toRawUTF8()), 0);
    // A hard link has no target path to follow: hard.wav and take.wav are two equal names for one
    // file. Comparing resolved paths does not reveal that; the files' identity has to be compared.
    ASSERT_EQ(link(take.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE(sub.createDirectory());
    // A second way into the same folder, for outputs that reach an input through a linked
    // directory.
    ASSERT_EQ(symlink(dir.getFullPathName().toRawUTF8(), linkedDir.getFullPathName().toRawUTF8()), 0);
    const auto out = dir.getChildFile("out");

    const auto path = take.getFullPathName();
    // With --out-dir the output name comes from the input: take.wav into its own folder is
    // take.wav again. In the last case the first input does not exist and the second, hard.wav,
    // would be written through linked-dir onto itself, so all the inputs must be checked before a
    // missing one is reported.
    const juce::StringArray cases[] = {
        { path, path },
        { path, soft.getFullPathName() },
        { soft.getFullPathName(), hard.getFullPathName() },
        { path, sub.getFullPathName() + "/../take.wav" },
        { path, "--out-dir", dir.getFullPathName() },
        { sub.getChildFile("absent.flac").getFullPathName(), hard.getFullPathName(), "--out-dir", linkedDir.getFullPathName() },
    };
    // Checks after each refusal that the folder is as it was. ASSERT is allowed here because the
    // lambda returns nothing, but it ends only the lambda and not the test.
    auto expectNothingWritten = [&]
    {
        juce::MemoryBlock now;
        ASSERT_TRUE(take.loadFileAsData(now));
        EXPECT_TRUE(now == original);
        EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 3); // take, soft, hard
        EXPECT_EQ(sub.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
        EXPECT_FALSE(out.exists());
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        const auto run = render(args);
        // 2 is the code for a command that is refused; the tests below expect 1 when a render
        // fails on its audio or a batch has a bad file.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.output.startsWith("orva-render: will not write over an input: ")) << run.output;
        EXPECT_EQ(run.output.trimEnd().indexOfChar('\n'), -1) << run.output;
        expectNothingWritten();
    }

    // two inputs that would land on one output name are refused as well, before the folder is made
    const auto run = render({ path, sub.getChildFile("take.aiff").getFullPathName(), "--out-dir", out.getFullPathName() });
    // take.wav and take.aiff would both become out/take.wav. The second one does not exist, so the
    // clash has to be found from the names alone.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.output.contains("would both be written to " + out.getChildFile("take.wav").getFullPathName())) << run.output;
    expectNothingWritten();
}

TEST_F(RendererFiles, AudioThatIsNotFiniteFailsTheRenderAndLeavesTheOldOutput)
{
    const auto in = write("in.wav", orva::test::testSignal(2, 9000, 48000.0, 7), 48000.0);
    const auto out = dir.getChildFile("out.flac");
    // A good render first, so that there is an earlier output which the failing renders could
    // damage.
    const auto earlier = render({ in.getFullPathName(), out.getFullPathName(), "--bypass", "1" });
    ASSERT_EQ(earlier.exitCode, 0) << earlier.output;
    juce::MemoryBlock before;
    ASSERT_TRUE(out.loadFileAsData(before));

    // the first sample, one inside a later block, and the last one of the trimmed file's tail
    for (const char* at : { "0", "4321", "8999" })
    {
        SCOPED_TRACE(at);
        const auto run = render({ in.getFullPathName(), out.getFullPathName(), "--trim-latency", "--inject-nan-at", at });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.output.startsWith("orva-render: the processed audio of " + in.getFullPathName() + " holds a non-finite sample"))
            << run.output;
        // The closing bracket ends the number, so the message must name exactly the sample that
        // was spoiled, counted in the trimmed output.
        EXPECT_TRUE(run.output.contains("sample " + juce::String(at) + ")")) << run.output;
        EXPECT_EQ(run.output.trimEnd().indexOfChar('\n'), -1) << run.output;
        juce::MemoryBlock after;
        ASSERT_TRUE(out.loadFileAsData(after));
        // The old file must be intact even when the bad sample is the very last, 8999, after
        // nearly everything has been processed. The output can therefore only be replaced once the
        // whole render is known to be good.
        EXPECT_TRUE(after == before);
        EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 2); // in and the earlier out: no temporary left
    }
    // and with no earlier output, none appears
    const auto fresh = dir.getChildFile("fresh.wav");
    EXPECT_EQ(render({ in.getFullPathName(), fresh.getFullPathName(), "--inject-nan-at", "100" }).exitCode, 1);
    EXPECT_FALSE(fresh.exists());
}

TEST_F(RendererFiles, WritesEachFormatAtEachWordLength)
{
    const auto signal = orva::test::testSignal(2, 20000, 44100.0, 9);
    const auto in = write("in.wav", signal, 44100.0);

    struct Case
    {
        const char* name;
        const char* bits; // nullptr: the format's default
        const char* describes;
        int fileBits;
        bool isFloat;
        const char* soxEncoding;
    };
    // The file name's ending picks the format, in capitals too (f.AIFF) and in the short form
    // (d.aif). Without --bits, WAV and AIFF get 32-bit float and FLAC gets 24 bits.
    const Case cases[] = {
        { "a.wav", nullptr, "WAV 32-bit float", 32, true, "Floating Point PCM" },
        { "b.wav", "24", "WAV 24-bit", 24, false, "Signed Integer PCM" },
        { "c.wav", "16", "WAV 16-bit", 16, false, "Signed Integer PCM" },
        { "d.aif", nullptr, "AIFF 32-bit float", 32, true, "Floating Point PCM" },
        { "e.aiff", "24", "AIFF 24-bit", 24, false, "Signed Integer PCM" },
        { "f.AIFF", "16", "AIFF 16-bit", 16, false, "Signed Integer PCM" },
        { "g.flac", nullptr, "FLAC 24-bit", 24, false, "FLAC" },
        { "h.flac", "16", "FLAC 16-bit", 16, false, "FLAC" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto out = dir.getChildFile(c.name);
        juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--bypass", "1", "--trim-latency" };
        if (c.bits != nullptr)
            args.addArray(juce::StringArray { "--bits", c.bits });
        const auto run = render(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // 20000 samples at 44100 Hz last 0.4535 s, printed as 0.45.
        EXPECT_TRUE(run.output.startsWith(juce::String(c.name) + ": 0.45 s of audio, " + c.describes + ", ")) << run.output;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(out));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->sampleRate, 44100.0);
        EXPECT_EQ(static_cast<int>(reader->bitsPerSample), c.fileBits);
        EXPECT_EQ(reader->usesFloatingPointData, c.isFloat);
        juce::AudioBuffer<float> back(2, 20000);
        // Checked before reading, so that the buffer of 20000 samples is filled completely and not
        // padded with silence.
        ASSERT_EQ(reader->lengthInSamples, 20000);
        reader->read(&back, 0, 20000, 0, true, true);

        // float is exact; a word is within half a step, or within the dither's step and a half
        const double step = std::ldexp(1.0, 1 - c.fileBits);
        // For 16 bits the step is 2^-15, and 1.5 steps are about 4.6e-5: up to one step of dither
        // and half a step of rounding. For 24 bits the step is 2^-23, and half of it is about
        // 6e-8. The 1e-9 added below is small against both.
        const double tolerance = c.isFloat ? 0.0 : (c.fileBits == 16 ? 1.5 : 0.5) * step;
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 20000; ++i)
                worst = std::max(worst, std::abs(static_cast<double>(back.getSample(ch, i)) - signal[static_cast<size_t>(ch)][static_cast<size_t>(i)]));
        EXPECT_LE(worst, tolerance + 1e-9);

        // and another program reads it the same way
        const auto sox = runProcess({ "soxi", out.getFullPathName() }, 30000);
        EXPECT_TRUE(sox.output.contains("Channels       : 2")) << sox.output;
        EXPECT_TRUE(sox.output.contains("20000 samples")) << sox.output;
        EXPECT_TRUE(sox.output.contains(juce::String(c.fileBits) + "-bit " + c.soxEncoding)) << sox.output;
    }
}

TEST_F(RendererFiles, SixteenBitsCarryTriangularDitherAndRepeatExactly)
{
    // a 100 Hz sine of 0.3 LSB in both channels: plain rounding would write nothing but zeros
    constexpr int n = 48000;
    constexpr double lsb = 1.0 / 32768.0;
    std::vector<std::vector<float>> signal(2, std::vector<float>(n));
    // The peak is 0.3 of a step and rounding needs 0.5 to reach the next value, so only the dither
    // can carry this signal into the file.
    for (int i = 0; i < n; ++i)
        signal[0][static_cast<size_t>(i)] = signal[1][static_cast<size_t>(i)]
            = static_cast<float>(0.3 * lsb * std::sin(2.0 * juce::MathConstants<double>::pi * 100.0 * i / 48000.0));
    const auto in = write("quiet.wav", signal, 48000.0);
    const auto out = dir.getChildFile("quiet16.wav"), again = dir.getChildFile("again16.wav");
    // Bypass and trimming make output sample i the input sample i plus the error of the 16-bit
    // conversion, which is what the sums below measure.
    ASSERT_EQ(render({ in.getFullPathName(), out.getFullPathName(), "--bypass", "1", "--trim-latency", "--bits", "16" }).exitCode, 0);
    ASSERT_EQ(render({ in.getFullPathName(), again.getFullPathName(), "--bypass", "1", "--trim-latency", "--bits", "16" }).exitCode, 0);
    // The dither must be the same noise in every run, so it cannot be seeded from the clock or
    // another changing source.
    EXPECT_TRUE(out.hasIdenticalContentTo(again));

    const auto b = read(out);
    ASSERT_EQ(b.getNumSamples(), n);
    double sumSquares = 0.0, errorSignal = 0.0, outSignal = 0.0, signalSquares = 0.0, errorLR = 0.0, largest = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // Everything from here on is counted in steps of the 16-bit word: the input peaks at 0.3
        // and the output has whole numbers.
        const double s = signal[0][static_cast<size_t>(i)] / lsb;
        const double l = b.getSample(0, i) / lsb, r = b.getSample(1, i) / lsb;
        const double el = l - s, er = r - s;
        sumSquares += el * el;
        errorSignal += el * s;
        outSignal += l * s;
        signalSquares += s * s;
        // Both channels carry the same signal, so if they shared one dither their errors would be
        // equal, and this sum would match sumSquares with a ratio of 1 instead of 0.
        errorLR += el * er;
        largest = std::max(largest, std::abs(el));
    }
    // Triangular dither of ±1 has a variance of 1/6 and rounding adds 1/12, which makes 1/4 and an
    // RMS of 0.5. The signal's own RMS is 0.3 / √2, about 0.21.
    const double errorRms = std::sqrt(sumSquares / n), signalRms = std::sqrt(signalSquares / n);
    // triangular dither of ±1 LSB plus rounding: an error of 1/4 LSB², independent of the signal
    EXPECT_NEAR(errorRms, 0.5, 0.02);
    // Rounding alone errs by 0.5 at most, so a larger error proves that dither was added; 1.5 is
    // the limit of dither and rounding together.
    EXPECT_GT(largest, 0.9);
    EXPECT_LE(largest, 1.5);
    // This is the correlation between error and signal, from -1 to 1. Plain rounding would write
    // zeros, the error would be the signal turned over, and the result would be -1.
    EXPECT_NEAR(errorSignal / (n * errorRms * signalRms), 0.0, 0.03);
    // so the signal survives in the noise instead of vanishing...
    EXPECT_GT(outSignal / signalSquares, 0.9);
    // The ratio is the signal's gain in the output: 1 when it survives whole, 0 when only zeros
    // are written. signalSquares is about 0.045 × 48000 = 2160, so noise of 0.5 shifts the ratio
    // by only about 0.01.
    EXPECT_LT(outSignal / signalSquares, 1.1);
    // ...and the two channels' dither is independent
    EXPECT_NEAR(errorLR / sumSquares, 0.0, 0.03);
}

TEST_F(RendererFiles, BatchRendersEqualSingleRendersAndGoOnPastAFailure)
{
    // The inputs differ in channels, length, sample rate and word length, so anything carried over
    // from one file of the batch to the next is likely to show in the comparison.
    const auto a = write("a.wav", orva::test::testSignal(1, 30000, 44100.0, 11), 44100.0, 24);
    const auto b = write("b.wav", orva::test::testSignal(2, 40000, 48000.0, 12), 48000.0);
    const auto c = write("c.wav", orva::test::testSignal(2, 25000, 96000.0, 13), 96000.0, 16);
    const auto broken = dir.getChildFile("broken.wav");
    ASSERT_TRUE(broken.replaceWithText("not audio"));
    // One list for the batch and for the single renders, so both are asked for the same sound.
    const juce::StringArray options { "--preset", "3", "--drive", "7", "--block", "256", "--bits", "16" };

    const auto batch = dir.getChildFile("batch");
    // The unreadable file stands second of four, with two good ones after it, and two jobs run at
    // once.
    juce::StringArray args { a.getFullPathName(), broken.getFullPathName(), b.getFullPathName(), c.getFullPathName(),
                             "--out-dir", batch.getFullPathName(), "--format", "flac", "--jobs", "2" };
    args.addArray(options);
    const auto run = render(args);
    // One bad file makes the whole batch exit with 1, although the other three are written.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.output.contains("orva-render: " + broken.getFullPathName() + " is not a readable")) << run.output;
    EXPECT_TRUE(run.output.contains("orva-render: 1 of 4 files failed")) << run.output;
    EXPECT_FALSE(batch.getChildFile("broken.flac").exists());

    for (const auto& in : { a, b, c })
    {
        SCOPED_TRACE(in.getFileName());
        const auto name = in.getFileNameWithoutExtension() + ".flac";
        // The first and the last match are the same place when the name starts at most one line.
        // Both are also equal, at -1, when there is no match, so the next check asks for the name
        // itself.
        EXPECT_EQ(run.output.indexOf("\n" + name + ": "), run.output.lastIndexOf("\n" + name + ": ")) << run.output;
        EXPECT_TRUE(run.output.contains(name + ": ")) << run.output;

        const auto alone = dir.getChildFile("alone-" + name);
        juce::StringArray single { in.getFullPathName(), alone.getFullPathName() };
        single.addArray(options);
        ASSERT_EQ(render(single).exitCode, 0);
        // Identical bytes, at 16 bits, mean that the dither starts afresh for each file. Noise
        // that ran on from file to file, or was shared between the two jobs, would make the result
        // depend on the order of the work.
        EXPECT_TRUE(batch.getChildFile(name).hasIdenticalContentTo(alone));
        // Guards against two outputs that are identical because both are next to empty.
        EXPECT_GT(alone.getSize(), 1000);
    }
    // a.flac, b.flac and c.flac. Folders count as well, so neither a temporary file nor anything
    // from the broken input may remain.
    EXPECT_EQ(batch.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 3);

    // all well: exit 0, outputs of an earlier batch replaced
    const auto rerun = render({ a.getFullPathName(), c.getFullPathName(), "--out-dir", batch.getFullPathName(), "--format", "flac", "--bits", "16" });
    EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
    // The second batch leaves out the preset and the drive setting, so a.flac must now differ from
    // the single render made with them. If it were still equal, the old file would not have been
    // replaced.
    EXPECT_FALSE(batch.getChildFile("a.flac").hasIdenticalContentTo(dir.getChildFile("alone-a.flac")));
}
} // namespace
