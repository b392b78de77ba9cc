// orva-render: renders audio files through the plug-in, one file or many at once, driving the
// processor exactly as a host does.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "CommandLine.h"
#include "OutputFormat.h"
#include "RenderFile.h"
#include "SameFile.h"
#include "editor/TolvaneEditor.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterIDs.h"
#include "processor/TolvaneProcessor.h"

namespace
{
using namespace orva::render;

// The ranges in this text are typed by hand, not taken from kParams, kMaxJobs or
// kNumFactoryPresets, so a change to any of those has to be repeated here.
constexpr const char* kUsage =
    R"(usage: orva-render IN OUT [options]
       orva-render IN... --out-dir DIR [--format EXT] [--jobs N] [options]

Renders IN (WAV, AIFF or FLAC; mono or stereo) through Orva DI into OUT. OUT's extension chooses
the format: .wav, .aif or .aiff, .flac. OUT is never the input itself: a render onto its own input
(by any link) is refused before anything is read.

Output:
  --bits N         16, 24 or 32. 32 is float (WAV and AIFF only); FLAC holds 16 or 24.
                   Default: 32 for WAV and AIFF, 24 for FLAC. 16 bits are TPDF-dithered.

Several files:
  --out-dir DIR    render every IN into DIR (made if missing) under its own name with the
                   extension of --format; an IN whose output would be an input is refused
  --format EXT     wav, aif, aiff or flac                (default wav)
  --jobs N         files rendered at once, one processor each (default: the number of cores)
                   One progress line for all, one summary line per file; a file that fails is
                   reported and the others go on; the exit code is 1 if any failed.

Parameters (raw values, as the host sees them):
  --drive X        0 to 10                        (default 5)
  --source N       0 Passive, 1 Line              (default 0)
  --load N         0 150, 1 600, 2 1.5k ohm        (default 1)
  --output X       -12 to +12 dB                  (default 0)
  --bypass N       0 off, 1 on                    (default 0)
  --pickup N       0 Precision, 1 Jazz, 2 Passive Humbucker   (default 0)
  --cable N        0 Modern Short, 1 Modern Long, 2 Vintage Coiled (default 1)
  --mod N          0 Stock, 1 Mod                 (default 1)
  --quality N      0 Eco, 1 Ultra                 (default 0)
  --preset N       load factory program N first (0 to 8); the options above override it

Rendering:
  --block N        host block size in samples (default 512)
  --offline        render as a host's offline bounce (non-real-time flag raised)
  --no-ultra-on-export   offline renders follow the quality parameter
  --trim-latency   drop the reported latency from the start and render the tail, so the output
                   is as long as the input and aligned with it
  --quiet          no progress bar
  -h, --help       this text
  --version        print the product name and version and exit

Information (each prints and exits):
  --list-presets   the factory programs: number, tab, name
  --preset-table   the factory programs as the plug-in sets them, tab-separated under a header
                   line: number, name, description, drive, source, load, output, mod
                   (raw values, as above)
  --print WHAT     a figure of the editor; WHAT is output-knob: where the OUTPUT knob is drawn,
                   x y width height in panel units (the panel is 760 x 470), then the frames of
                   its film strip; or manual-folders: where the help menu looks for the manual on
                   this system, one folder a line, in order

Checking:
  --inject-nan-at N   turn output sample N into NaN after processing, to see the render refused
                   (a render whose audio holds a NaN or infinity fails and writes nothing)

Each render ends with one line: duration, format, CPU seconds, real-time factor, peak level,
latency. On an error orva-render prints one line and exits non-zero (2 for a mistake on the
command line) without leaving a partial file.
)";

// How parse checks one option that sets a plug-in parameter. Both limits are inclusive and in raw
// units, not normalised to 0..1; integer sends the text through integerIn, which turns 1.5 away.
struct ParamOption
{
    const char* id;
    double min, max;
    bool integer;
};

// Keyed by the option as typed, dashes included. A new row is enough for parse to accept another
// parameter, but the table is searched after the fixed options, so a key equal to one of those
// would never be reached.
const std::map<juce::String, ParamOption> kParams = {
    { "--drive", { tolvane::ids::drive, 0.0, 10.0, false } },
    { "--source", { tolvane::ids::source, 0.0, 1.0, true } },
    { "--load", { tolvane::ids::load, 0.0, 2.0, true } },
    { "--output", { tolvane::ids::output, -12.0, 12.0, false } },
    { "--bypass", { tolvane::ids::bypass, 0.0, 1.0, true } },
    { "--pickup", { tolvane::ids::pickup, 0.0, 2.0, true } },
    { "--cable", { tolvane::ids::cable, 0.0, 2.0, true } },
    { "--mod", { tolvane::ids::mod, 0.0, 1.0, true } },
    { "--quality", { tolvane::ids::quality, 0.0, 1.0, true } },
};

// Bounds --jobs only. Without that option the thread count comes from the number of cores and is
// limited just by the number of files.
constexpr int kMaxJobs = 256;

// Accepts text only if the whole of it is one finite number: "5" and "1e2" pass, while "5dB"
// leaves strtod stopped at the d, and "nan" or "inf" fail the isfinite test. The empty case needs
// its own check, since there strtod would stop at the terminator at once and the text would pass
// as 0.
std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(trimmed.toRawUTF8(), &end);
    if (end == nullptr || *end != '\0' || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

// The command line after parse. An empty optional means the option was not given, which later
// steps rely on: outDir decides between batch and single-file mode, and empty bits leave the depth
// to formatFor.
struct Options
{
    juce::StringArray inputs;
    std::optional<juce::String> output, outDir, format;
    std::optional<int> bits;
    int jobs = 0; // 0: one per core
    RenderSettings settings;
    bool quiet = false, help = false, listPresets = false, version = false, presetTable = false;
    std::optional<juce::String> print;
};

// Walks the arguments once, left to right, and throws Failure with code 2 at the first mistake.
// Files and options may be mixed in any order, because positional arguments are only gathered here
// and interpreted after the loop, once it is known whether --out-dir was given.
Options parse(const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        // A reference to the option's own element, so it still names the option in messages after
        // value() has moved i on to the next argument.
        const auto& a = args[i];
        auto value = [&]() -> juce::String
        {
            // The following argument is taken whatever it looks like, which is what lets "--output
            // -6" work although -6 starts with a dash. Advancing i keeps the loop from reading the
            // value again as an option or a file.
            if (i + 1 >= args.size())
                throw Failure { a + " needs a value", 2 };
            return args[++i];
        };
        auto integerIn = [&](const juce::String& name, const juce::String& text, int lo, int hi)
        {
            // The range is tested on the double, before the cast, so a huge number such as 1e300
            // is refused instead of overflowing the int. "2.0" counts as whole; "2.5" does not, as
            // its floor is 2.
            const auto v = parseNumber(text);
            if (! v || *v != std::floor(*v) || *v < lo || *v > hi)
                throw Failure { name + " must be a whole number from " + juce::String(lo) + " to " + juce::String(hi)
                                    + ", not \"" + text + "\"",
                                2 };
            return static_cast<int>(*v);
        };

        if (a == "-h" || a == "--help")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--offline")
            o.settings.offline = true;
        else if (a == "--no-ultra-on-export")
            o.settings.ultraOnExport = false;
        else if (a == "--trim-latency")
            o.settings.trimLatency = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--preset-table")
            o.presetTable = true;
        else if (a == "--print")
        {
            o.print = value();
            if (*o.print != "output-knob" && *o.print != "manual-folders")
                throw Failure { "--print knows output-knob and manual-folders, not \"" + *o.print + "\"", 2 };
        }
        else if (a == "--block")
            o.settings.block = integerIn(a, value(), 1, 1 << 16);
        else if (a == "--preset")
        {
            // The wide limit lets a number just past the last program through integerIn, so that
            // the check below can answer with how many programs this build has rather than with a
            // bare range.
            const int preset = integerIn(a, value(), 0, 1 << 20);
            if (preset >= tolvane::kNumFactoryPresets)
                throw Failure { "--preset " + juce::String(preset) + " is not available: this build has "
                                    + juce::String(tolvane::kNumFactoryPresets) + " program(s)",
                                2 };
            o.settings.preset = preset;
        }
        else if (a == "--bits")
        {
            const auto text = value();
            const auto bits = parseNumber(text);
            if (! bits || (*bits != 16 && *bits != 24 && *bits != 32))
                throw Failure { "--bits must be 16, 24 or 32, not \"" + text + "\"", 2 };
            o.bits = static_cast<int>(*bits);
        }
        else if (a == "--out-dir")
            o.outDir = value();
        else if (a == "--format")
            o.format = value();
        else if (a == "--jobs")
            o.jobs = integerIn(a, value(), 1, kMaxJobs);
        else if (a == "--inject-nan-at")
            o.settings.nanAt = integerIn(a, value(), 0, std::numeric_limits<int>::max());
        else if (auto it = kParams.find(a); it != kParams.end())
        {
            // Values are appended in the order given, so an option repeated on the command line
            // adds a second entry and leaves the first in the list.
            const auto& option = it->second;
            const auto text = value();
            if (option.integer)
                o.settings.parameters.emplace_back(option.id, integerIn(a, text, static_cast<int>(option.min),
                                                                        static_cast<int>(option.max)));
            else
            {
                const auto v = parseNumber(text);
                if (! v || *v < option.min || *v > option.max)
                    throw Failure { a + " must be a number from " + juce::String(option.min) + " to " + juce::String(option.max)
                                        + ", not \"" + text + "\"",
                                    2 };
                o.settings.parameters.emplace_back(option.id, static_cast<float>(*v));
            }
        }
        else if (a.startsWith("-") && a.length() > 1)
            throw Failure { "unknown option " + a + " (see --help)", 2 };
        else
            positional.add(a);
    }
    // Requests for information need no files, so they leave before the positional arguments are
    // counted. The loop has already finished by then, so a bad option elsewhere on the line is
    // still reported, even next to --help.
    if (o.help || o.version || o.listPresets || o.presetTable || o.print)
        return o;
    if (o.outDir)
    {
        if (positional.isEmpty())
            throw Failure { "expected one or more IN files before --out-dir (see --help)", 2 };
        o.inputs = positional;
    }
    else
    {
        if (positional.size() != 2)
            throw Failure { "expected IN and OUT (see --help)", 2 };
        if (o.format)
            throw Failure { "--format goes with --out-dir; with IN OUT, OUT's extension chooses the format", 2 };
        o.inputs.add(positional[0]);
        o.output = positional[1];
    }
    return o;
}

// getChildFile resolves a relative path against the working directory and returns an absolute one
// unchanged, so both kinds can be passed. juce::File itself expects absolute paths.
juce::File fromCommandLine(const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile(path); }

// One format serves the whole run, since a batch shares --format and a single render has one
// output. It touches no file, which lets main call it before plan and refuse a bad format before
// any folder is made.
OutputFormat chooseFormat(const Options& o)
{
    std::optional<Container> container;
    if (o.outDir)
    {
        // The dot is added to match the form getFileExtension returns in the other branch. The
        // default must stay an extension that containerForExtension knows, because the error
        // message below reads o.format, which is empty when the default was used.
        container = containerForExtension("." + o.format.value_or("wav"));
        if (! container)
            throw Failure { "--format must be wav, aif, aiff or flac, not \"" + *o.format + "\"", 2 };
    }
    else
    {
        const auto extension = fromCommandLine(*o.output).getFileExtension();
        container = containerForExtension(extension);
        if (! container)
            throw Failure { "cannot tell the format of " + *o.output + " from its extension"
                                + (extension.isEmpty() ? juce::String() : " \"" + extension + "\"")
                                + ": use .wav, .aif, .aiff or .flac",
                            2 };
    }
    // Filled in by formatFor when the container cannot hold the requested depth, and passed on as
    // the error text.
    juce::String whyNot;
    const auto format = formatFor(*container, o.bits, whyNot);
    if (! format)
        throw Failure { whyNot, 2 };
    return *format;
}

// One file to render. The worker that claimed it writes progress while the main thread reads it
// for the bar, hence the atomic; an atomic can be neither copied nor moved, so jobs are held
// through unique_ptr.
struct Job
{
    juce::File in, out;
    double weight = 1.0; // share of the whole batch, by input size
    std::atomic<float> progress { 0.0f };
};

// Every input paired with its output, refused before anything is read when an output would be an
// input (through any link) or two inputs would share an output.
std::vector<std::unique_ptr<Job>> plan(const Options& o)
{
    // The checks run in a fixed order: pair up, compare, and only then create the output folder. A
    // refused command line therefore leaves the disk as it was.
    std::vector<std::unique_ptr<Job>> jobs;
    juce::Array<juce::File> inputs;
    for (const auto& path : o.inputs)
        inputs.add(fromCommandLine(path));

    if (o.outDir)
    {
        const auto dir = fromCommandLine(*o.outDir);
        if (dir.existsAsFile())
            throw Failure { "--out-dir " + dir.getFullPathName() + " is a file, not a folder", 2 };
        // Lower-cased so that "--format WAV" still produces names ending in .wav.
        const juce::String extension = "." + o.format.value_or("wav").toLowerCase();
        for (const auto& in : inputs)
        {
            auto job = std::make_unique<Job>();
            job->in = in;
            job->out = dir.getChildFile(in.getFileNameWithoutExtension() + extension);
            // Names lose their folder and extension on the way to the output folder, so a/kick.wav
            // and b/kick.aif both become kick.wav. Without this check two workers could write the
            // same file at once. Listing one input twice is refused for the same reason.
            for (const auto& other : jobs)
                if (other->out == job->out)
                    throw Failure { other->in.getFullPathName() + " and " + in.getFullPathName() + " would both be written to "
                                        + job->out.getFullPathName(),
                                    2 };
            jobs.push_back(std::move(job));
        }
    }
    else
    {
        auto job = std::make_unique<Job>();
        job->in = inputs[0];
        job->out = fromCommandLine(*o.output);
        jobs.push_back(std::move(job));
    }

    // Each output is compared with all inputs, not just its own: an existing file in the output
    // folder may be a link to another input in the batch, which would be overwritten while it is
    // still needed.
    for (const auto& job : jobs)
        for (const auto& in : inputs)
            if (isSameFile(job->out, in))
                throw Failure { "will not write over an input: " + job->out.getFullPathName()
                                    + (job->out == in ? juce::String(" is IN itself") : " is the same file as " + in.getFullPathName()),
                                2 };

    if (o.outDir)
    {
        // Made once here, before any worker starts, so the threads need not race to create it.
        // These failures concern the disk rather than the command line, so they leave the code to
        // Failure's default instead of passing 2.
        const auto dir = fromCommandLine(*o.outDir);
        if (! dir.isDirectory() && ! dir.createDirectory())
            throw Failure { "cannot create the folder " + dir.getFullPathName() };
    }
    else
    {
        // Exactly one job exists in this mode, so front() is valid. Unlike --out-dir, a missing
        // folder is an error here and is not created.
        const auto& out = jobs.front()->out;
        if (out.isDirectory())
            throw Failure { out.getFullPathName() + " is a folder" };
        if (! out.getParentDirectory().isDirectory())
            throw Failure { "cannot write " + out.getFullPathName() + ": its folder does not exist" };
    }
    // At least 1, so an empty or unreadable input still counts for something and the total that
    // run divides by can never be 0.
    for (auto& job : jobs)
        job->weight = std::max<double>(1.0, static_cast<double>(job->in.getSize()));
    return jobs;
}

// One line on the terminal, redrawn in place: the share of the whole work done.
class Progress
{
public:
    // Drawn only when stderr is a terminal; in a log file or a pipe the carriage returns would
    // pile up as one long line.
    Progress(bool enabled, int files) : on(enabled && isatty(fileno(stderr))), numFiles(files) {}

    void draw(double fraction, int filesDone)
    {
        if (! on)
            return;
        const int percent = static_cast<int>(100.0 * std::clamp(fraction, 0.0, 1.0));
        // run calls this about ten times a second, so nothing is written unless the percentage or
        // the file count has changed.
        if (percent == lastPercent && filesDone == lastFiles)
            return;
        lastPercent = percent;
        lastFiles = filesDone;
        // The bar has 40 cells: 37 % gives 37 * 40 / 100 = 14 filled and 26 dotted, the integer
        // division rounding down.
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(40 - filled), '.').c_str(), percent);
        if (numFiles > 1)
            std::fprintf(stderr, "  %d/%d files", filesDone, numFiles);
        std::fflush(stderr);
    }

    void clear()
    {
        // A lastPercent of -1 means no bar is on the screen, so there is nothing to wipe.
        // Resetting it also makes the next draw print again even if the percentage has not moved.
        // The 70 blanks must cover the longest line: 47 characters of bar, then the file count.
        if (on && lastPercent >= 0)
        {
            std::fprintf(stderr, "\r%70s\r", "");
            std::fflush(stderr);
            lastPercent = -1;
        }
    }

private:
    bool on;
    int numFiles;
    // Start at -1, a value no real percentage or count can have, so the first draw is never
    // skipped.
    int lastPercent = -1, lastFiles = -1;
};

// What a worker hands to the printing thread: the summary line with code 0, or the error message
// with the exit code it calls for.
struct Outcome
{
    bool failed;
    juce::String line;
    int code;
};

// Runs the jobs on worker threads; only this thread prints, so lines never interleave.
int run(std::vector<std::unique_ptr<Job>>& jobs, const OutputFormat& format, const Options& o)
{
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // No more threads than files: 8 cores and 3 files give 3 workers, and --jobs 2 gives 2. The
    // clamp needs at least one job, which parse and plan ensure.
    const int workers = std::clamp(o.jobs > 0 ? o.jobs : cores, 1, static_cast<int>(jobs.size()));

    // The workers capture all of these by reference, so every thread must be joined before this
    // function returns. The mutex guards outcomes; next and each job's progress are atomics and
    // need no lock.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Outcome> outcomes;
    std::atomic<size_t> next { 0 };

    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back(
            [&]
            {
                // next++ hands each index to exactly one worker. Files are claimed one at a time
                // instead of being split up beforehand, so a long file holds up only its own
                // thread. Each worker leaves on the first index past the end.
                for (size_t i = next++; i < jobs.size(); i = next++)
                {
                    auto& job = *jobs[i];
                    Outcome outcome;
                    // An exception that left the thread function would end the whole program, and
                    // a job without an outcome would keep the loop below waiting forever. Caught
                    // here, a failure becomes an ordinary outcome and the worker goes on to its
                    // next file.
                    try
                    {
                        outcome = { false, renderFile(job.in, job.out, format, o.settings, job.progress), 0 };
                    }
                    catch (const Failure& f)
                    {
                        outcome = { true, f.message, f.code };
                    }
                    catch (const std::exception& e)
                    {
                        outcome = { true, job.in.getFullPathName() + ": " + e.what(), 1 };
                    }
                    // A failed render may have stopped partway, so its share is filled up here to
                    // let the bar reach 100 %. It happens before the outcome is queued, so a file
                    // counted as done is also counted in full.
                    job.progress = 1.0f;
                    const std::scoped_lock guard(lock);
                    outcomes.push_back(std::move(outcome));
                    changed.notify_one();
                }
            });

    Progress progress(! o.quiet, static_cast<int>(jobs.size()));
    double totalWeight = 0.0;
    for (const auto& job : jobs)
        totalWeight += job->weight;
    int done = 0, failures = 0, lastCode = 0;
    // Ends once every job has delivered its outcome, failed or not.
    while (done < static_cast<int>(jobs.size()))
    {
        std::deque<Outcome> arrived;
        {
            std::unique_lock guard(lock);
            // Wakes for a new outcome, or after 100 ms to redraw the bar while long files render.
            // The predicate is checked under the lock, so an outcome queued before the wait began
            // is not missed.
            changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return ! outcomes.empty(); });
            // The queue is emptied in one swap and printed after the lock is released, so a slow
            // terminal does not hold up the workers. Outcomes come out in the order files finish,
            // not the order they were given.
            arrived.swap(outcomes);
        }
        if (! arrived.empty())
            progress.clear();
        for (const auto& outcome : arrived)
        {
            ++done;
            if (outcome.failed)
            {
                // Errors go to stderr and summaries to stdout, so the summaries can be redirected
                // on their own.
                ++failures;
                lastCode = outcome.code;
                std::fprintf(stderr, "orva-render: %s\n", outcome.line.toRawUTF8());
                std::fflush(stderr);
            }
            else
            {
                std::printf("%s\n", outcome.line.toRawUTF8());
                std::fflush(stdout);
            }
        }
        // Weighted by input size, so the bar follows work rather than file count. With inputs of 3
        // MB and 1 MB, the larger half done and the other not begun, it is (3 * 0.5 + 1 * 0) / 4 =
        // 0.375, drawn as 37 %.
        double finished = 0.0;
        for (const auto& job : jobs)
            finished += job->weight * static_cast<double>(job->progress.load());
        progress.draw(finished / totalWeight, done);
    }
    // The workers have no jobs left by now, but a std::thread destroyed while still joinable
    // terminates the program.
    for (auto& t : threads)
        t.join();
    progress.clear();

    // With a single file its own code is passed on, and lastCode can only be that one. A batch may
    // mix several codes, so it reports 1 for any failure.
    if (! o.outDir)
        return failures > 0 ? lastCode : 0;
    if (failures > 0)
    {
        std::fprintf(stderr, "orva-render: %d of %d files failed\n", failures, static_cast<int>(jobs.size()));
        return 1;
    }
    return 0;
}

// Each program's settings as the processor holds them once the program is chosen, and its menu line.
void printPresetTable()
{
    // Going through a real processor shows what choosing a program really sets, including
    // parameters the program leaves alone.
    TolvaneProcessor processor;
    // Must keep the order of the last five names in the header line below, which is written out
    // separately.
    const char* columns[] = { tolvane::ids::drive, tolvane::ids::source, tolvane::ids::load, tolvane::ids::output,
                              tolvane::ids::mod };
    std::printf("number\tname\tdescription\tdrive\tsource\tload\toutput\tmod\n");
    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        // Has to come before the values are read, since they are taken from the processor's live
        // parameters. The same index picks the description from kFactoryPresets, so programs and
        // table entries must correspond one to one.
        processor.setCurrentProgram(i);
        std::printf("%d\t%s\t%s", i, processor.getProgramName(i).toRawUTF8(),
                    tolvane::kFactoryPresets[static_cast<size_t>(i)].description);
        // getRawParameterValue points to an atomic holding the value in the parameter's own range,
        // so a drive of 5 prints as 5 and not as 0.5.
        for (const auto* id : columns)
            std::printf("\t%g", static_cast<double>(processor.apvts.getRawParameterValue(id)->load()));
        std::printf("\n");
    }
}
} // namespace

int main(int argc, char* argv[])
{
    // Keeps JUCE's message system alive until main returns, which the processors and editor code
    // used below depend on, so it is declared first and destroyed last.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = commandLineArguments(argc, argv);
    try
    {
        const auto options = parse(args);
        if (options.help || args.isEmpty())
        {
            std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
            return args.isEmpty() ? 2 : 0;
        }
        // The information options are tested in a fixed order and the first match wins, wherever
        // it stood on the command line: --version with --list-presets prints only the version.
        if (options.version)
        {
            std::printf("orva-render (%s) %s\n", JucePlugin_Name, JucePlugin_VersionString);
            return 0;
        }
        if (options.listPresets)
        {
            TolvaneProcessor processor;
            for (int i = 0; i < processor.getNumPrograms(); ++i)
                std::printf("%d\t%s\n", i, processor.getProgramName(i).toRawUTF8());
            return 0;
        }
        if (options.presetTable)
        {
            printPresetTable();
            return 0;
        }
        if (options.print && *options.print == "manual-folders")
        {
            for (const auto& folder : TolvaneEditor::ManualOpener::system().folders)
                std::printf("%s\n", folder.getFullPathName().toRawUTF8());
            return 0;
        }
        // parse lets only two words through for --print and the other has returned above, so no
        // further test is needed.
        if (options.print) // output-knob
        {
            const auto area = TolvaneEditor::outputKnobArea();
            std::printf("%g %g %g %g %d\n", static_cast<double>(area.getX()), static_cast<double>(area.getY()),
                        static_cast<double>(area.getWidth()), static_cast<double>(area.getHeight()),
                        TolvaneEditor::FilmKnob::kFrames);
            return 0;
        }
        // Format first, then plan, because plan may create the output folder and a bad format or
        // depth should be refused before that.
        const auto format = chooseFormat(options);
        auto jobs = plan(options);
        return run(jobs, format, options);
    }
    catch (const Failure& f)
    {
        // Reached by failures from parse, chooseFormat and plan. Those thrown by renderFile are
        // caught on the worker threads and reported by run.
        std::fprintf(stderr, "orva-render: %s\n", f.message.toRawUTF8());
        return f.code;
    }
}
