// Runs a fuzz target without libFuzzer, as a test in the ordinary suite:
// every seed of its corpus, then a fixed number of deterministic mutations
// of them. The same build, corpus and seed always give the same inputs, so
// a failure here repeats; the input that was running when the process died
// is written beside it as crash-<target>-<n>.
//
//   replay <corpus folder> [mutations] [prng seed]
//   replay --input FILE...         runs the given files only

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

using Bytes = std::vector<uint8_t>;

// The input running now, for the handlers below.
const Bytes *g_current = nullptr;
char g_crashPath[512] = {};

void saveCurrent()
{
    if (!g_current)
        return;
    const int fd = ::open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, g_current->data(), g_current->size());
    (void)written;
    ::close(fd);
    const char note[] = "replay: the failing input is in ";
    (void)!::write(2, note, sizeof note - 1);
    (void)!::write(2, g_crashPath, std::strlen(g_crashPath));
    (void)!::write(2, "\n", 1);
    g_current = nullptr;
}

void onSignal(int signal)
{
    saveCurrent();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// splitmix64: small, and the same numbers on every platform and library,
// unlike the standard distributions.
class Prng {
public:
    explicit Prng(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n == 0 ? 0 : size_t(next() % n); }

private:
    uint64_t m_state;
};

// Bytes that sit on the edges of lengths, counts and type tags.
constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff, '\r', '\n', ':', '{', '"', 0xc0};

void mutateOnce(Bytes &input, const std::vector<Bytes> &seeds, Prng &prng)
{
    switch (prng.below(7)) {
    case 0: // flip a bit
        if (!input.empty())
            input[prng.below(input.size())] ^= uint8_t(1u << prng.below(8));
        break;
    case 1: // insert a byte
        input.insert(input.begin() + std::ptrdiff_t(prng.below(input.size() + 1)), uint8_t(prng.next()));
        break;
    case 2: // delete a run of bytes
        if (!input.empty()) {
            const size_t at = prng.below(input.size());
            const size_t count = 1 + prng.below(std::min<size_t>(8, input.size() - at));
            input.erase(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + count));
        }
        break;
    case 3: // truncate
        input.resize(prng.below(input.size() + 1));
        break;
    case 4: { // splice: a head of this one and a tail of another seed
        const Bytes &other = seeds[prng.below(seeds.size())];
        const size_t cut = prng.below(input.size() + 1);
        const size_t from = prng.below(other.size() + 1);
        input.resize(cut);
        input.insert(input.end(), other.begin() + std::ptrdiff_t(from), other.end());
        break;
    }
    case 5: // overwrite with a byte from the edges
        if (!input.empty())
            input[prng.below(input.size())] = kInteresting[prng.below(sizeof kInteresting)];
        break;
    case 6: { // repeat a run of bytes in place
        if (input.empty())
            break;
        const size_t at = prng.below(input.size());
        const size_t count = 1 + prng.below(std::min<size_t>(32, input.size() - at));
        const Bytes run(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + count));
        input.insert(input.begin() + std::ptrdiff_t(at), run.begin(), run.end());
        break;
    }
    }
}

bool readFile(const std::filesystem::path &path, Bytes &into)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    into.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void run(const Bytes &input)
{
    // An allocation of exactly the input's size, so a read past its end is
    // caught by AddressSanitizer instead of landing in vector capacity.
    auto *copy = new uint8_t[input.size()];
    std::copy(input.begin(), input.end(), copy);
    g_current = &input;
    LLVMFuzzerTestOneInput(copy, input.size());
    g_current = nullptr;
    delete[] copy;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [mutations] [seed] | --input FILE...\n", argv[0]);
        return 2;
    }
    const std::string target = std::filesystem::path(argv[0]).filename().string();
    std::snprintf(g_crashPath, sizeof g_crashPath, "crash-%s", target.c_str());
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(saveCurrent);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, onSignal);
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    if (std::strcmp(argv[1], "--input") == 0) {
        for (int i = 2; i < argc; ++i) {
            Bytes input;
            if (!readFile(argv[i], input)) {
                std::fprintf(stderr, "%s: cannot read %s\n", target.c_str(), argv[i]);
                return 2;
            }
            run(input);
        }
        std::printf("%s: %d inputs ran\n", target.c_str(), argc - 2);
        return 0;
    }

    const std::filesystem::path folder = argv[1];
    const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 2000;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;

    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    if (error) {
        std::fprintf(stderr, "%s: cannot read the corpus %s: %s\n", target.c_str(), folder.c_str(),
                     error.message().c_str());
        return 2;
    }
    if (files.empty()) {
        std::fprintf(stderr, "%s: the corpus %s holds no seeds\n", target.c_str(), folder.c_str());
        return 2;
    }
    // The folder's order is the file system's; the runs must not depend on it.
    std::sort(files.begin(), files.end());

    std::vector<Bytes> seeds(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!readFile(files[i], seeds[i])) {
            std::fprintf(stderr, "%s: cannot read %s\n", target.c_str(), files[i].c_str());
            return 2;
        }
        std::snprintf(g_crashPath, sizeof g_crashPath, "crash-%s-seed-%zu", target.c_str(), i);
        run(seeds[i]);
    }

    Prng prng(seed);
    for (long n = 0; n < mutations; ++n) {
        Bytes input = seeds[prng.below(seeds.size())];
        const size_t rounds = 1 + prng.below(4);
        for (size_t r = 0; r < rounds; ++r)
            mutateOnce(input, seeds, prng);
        std::snprintf(g_crashPath, sizeof g_crashPath, "crash-%s-%ld", target.c_str(), n);
        run(input);
    }
    std::printf("%s: %zu seeds and %ld mutations ran (prng seed %llu)\n", target.c_str(), seeds.size(), mutations,
                static_cast<unsigned long long>(seed));
    return 0;
}
