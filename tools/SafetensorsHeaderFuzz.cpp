// Feeds arbitrary bytes to the model file header reader: it must either give an index whose
// every tensor lies inside the bytes, or throw LocalModelError; anything else is a fault.
// Built with clang's libFuzzer when present; otherwise its own bounded mutation loop.
#include "LocalModel/LocalModelError.h"
#include "LocalModel/SafetensorsHeader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so the sanitizer sees any read past the end.
    std::vector<uint8_t> bytes(data, data + size);
    try {
        const SafetensorsHeader::Index index = SafetensorsHeader::parse(bytes.data(), bytes.size(), "fuzz");
        for (const auto& [name, entry] : index) {
            if (entry.offset > size || entry.bytes > size - entry.offset) std::abort();
            volatile uint8_t sink = 0;
            for (size_t i = 0; i < entry.bytes; ++i) sink = uint8_t(sink ^ bytes[entry.offset + i]);
            (void)sink;
        }
    } catch (const LocalModelError&) {
    }
    return 0;
}

#ifdef QUILLORY_OWN_FUZZ_LOOP
#include <fstream>
#include <iterator>
#include <random>

// quillory-safetensors-fuzz RUNS SEED_FILE...
int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const long runs = std::strtol(argv[1], nullptr, 10);
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::mt19937 random(12345);
    for (long run = 0; run < runs; ++run) {
        std::vector<uint8_t> input = seeds[size_t(run) % seeds.size()];
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const size_t at = random() % input.size();
            switch (random() % 4) {
            case 0: input[at] = uint8_t(random()); break;
            case 1: input.erase(input.begin() + long(at)); break;
            case 2: input.insert(input.begin() + long(at), uint8_t("0123456789[]{},:\"-"[random() % 18])); break;
            case 3: input.resize(at); break;
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld inputs read\n", runs);
    return 0;
}
#endif
