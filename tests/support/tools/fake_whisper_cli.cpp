// A stand-in for whisper.cpp's command-line engine, for tests of the on-device speech bridge.
//
//   fake_whisper_cli -m MODEL -f WAV -oj -of PREFIX -pp
//
// It checks that the input is a 16 kHz mono 16-bit WAV file, prints "progress = N%" lines as
// whisper.cpp does with -pp, and writes PREFIX.json in whisper.cpp's format with two segments
// (" Hello" over the first half of the audio, " world" over the second). The first word of the
// model file chooses a behaviour: "fail" (exit 3), "crash" (abort), "slow" (about 5 s of
// progress), "empty" (no segments), "nojson" (exit 0 without output); "hold" and "stubborn" print
// one progress line, write "PID\nWAV" to MODEL.held and then wait for about two minutes (enough
// for any test to end it), "stubborn" ignoring SIGTERM; anything else is normal.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

int usage(const char* why)
{
    std::cerr << "error: " << why << "\nusage: fake_whisper_cli -m MODEL -f WAV -oj -of PREFIX -pp\n";
    return 2;
}

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

std::string stamp(long ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld,%03ld", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::string model, wav, prefix;
    bool json = false, progress = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-m" && i + 1 < argc)
            model = argv[++i];
        else if (arg == "-f" && i + 1 < argc)
            wav = argv[++i];
        else if (arg == "-of" && i + 1 < argc)
            prefix = argv[++i];
        else if (arg == "-oj")
            json = true;
        else if (arg == "-pp")
            progress = true;
        else
            return usage(("unknown argument " + arg).c_str());
    }
    if (model.empty() || wav.empty() || prefix.empty() || !json || !progress)
        return usage("missing arguments");

    std::ifstream modelFile(model);
    if (!modelFile)
        return usage("cannot read the model file");
    std::string mode;
    modelFile >> mode;

    std::ifstream input(wav, std::ios::binary);
    std::vector<unsigned char> header(44);
    if (!input.read(reinterpret_cast<char*>(header.data()), 44) || std::memcmp(header.data(), "RIFF", 4) != 0
        || std::memcmp(header.data() + 8, "WAVEfmt ", 8) != 0 || le16(&header[20]) != 1 || le16(&header[22]) != 1
        || le32(&header[24]) != 16000 || le16(&header[34]) != 16) {
        std::cerr << "error: input is not a 16 kHz mono 16-bit WAV file\n";
        return 4;
    }
    const long durationMs = long(le32(&header[40]) / 32);

    std::cerr << "whisper_init_from_file: loading model from '" << model << "'\n";
    if (mode == "fail") {
        std::cerr << "error: failed to initialize whisper context\n";
        return 3;
    }
    if (mode == "crash")
        std::abort();

    if (mode == "hold" || mode == "stubborn") {
        if (mode == "stubborn")
            std::signal(SIGTERM, SIG_IGN);
        std::cerr << "whisper_print_progress_callback: progress = 0%\n" << std::flush;
        {
            std::ofstream held(model + ".held.tmp");
            held << getpid() << "\n" << wav << "\n";
        }
        std::rename((model + ".held.tmp").c_str(), (model + ".held").c_str());
        for (int i = 0; i < 1200; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 6;
    }

    const int steps = mode == "slow" ? 50 : 4;
    for (int i = 0; i <= steps; ++i) {
        std::cerr << "whisper_print_progress_callback: progress = " << (i * 100 / steps) << "%\n" << std::flush;
        if (mode == "slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (mode == "nojson")
        return 0;

    std::ofstream out(prefix + ".json");
    out << "{\n  \"systeminfo\": \"fake\",\n  \"model\": {\"type\": \"fake\"},\n  \"result\": {\"language\": \"en\"},\n"
        << "  \"transcription\": [";
    if (mode != "empty") {
        const long half = durationMs / 2;
        const struct {
            long from, to;
            const char* text;
        } segments[] = {{0, half, " Hello"}, {half, durationMs, " world"}};
        for (int i = 0; i < 2; ++i) {
            out << (i ? ",\n" : "\n") << "    {\"timestamps\": {\"from\": \"" << stamp(segments[i].from) << "\", \"to\": \""
                << stamp(segments[i].to) << "\"}, \"offsets\": {\"from\": " << segments[i].from << ", \"to\": " << segments[i].to
                << "}, \"text\": \"" << segments[i].text << "\"}";
        }
    }
    out << "\n  ]\n}\n";
    return out ? 0 : 5;
}
