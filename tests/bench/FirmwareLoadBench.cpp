// Loading a .bfu file against zlib's crc32 alone over the same bytes: the
// load reads, checks and places every byte, and should cost no more than a
// small multiple of the checksum pass.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "firmware/BfuWriter.h"
#include "firmware/Firmware.h"
#include "platform/ScriptedPrompter.h"

namespace ostrel {
namespace {

struct Fixture {
    std::filesystem::path path;
    std::vector<uint8_t> bytes;
};

Fixture WriteFixture(const std::string& name, const std::vector<uint8_t>& bytes) {
    Fixture fixture{std::filesystem::temp_directory_path() / name, bytes};
    WriteFileBytes(fixture.path, fixture.bytes);
    return fixture;
}

// A distributed file of about 16 MiB: one scrambled record per page.
const Fixture& DistributedFile() {
    static const Fixture fixture = [] {
        ScriptedPrompter prompter;
        CFirmware image(prompter);
        image.Version = 0x05020011;
        const uint32_t pages = 16u * 1024 * 1024 / (BIN_BLOCK_SIZE + BFU_RECORD_HEADER_SIZE);
        std::vector<uint8_t> data(pages * BIN_BLOCK_SIZE);
        uint32_t x = 1;
        for (uint8_t& byte : data) {
            x = x * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(x >> 24);
        }
        image.AddData(0x10000, data.data(), static_cast<uint32_t>(data.size()));
        return WriteFixture("ostrel-bench-16mib.bfu", MakeBfu(image, 0));
    }();
    return fixture;
}

// The crafted worst case: one-byte records, each on a page of its own, in
// descending order, as many as an image may hold.
const Fixture& ScatteredFile() {
    static const Fixture fixture = [] {
        BfuWriter writer({});
        const uint8_t byte = 0x42;
        for (uint32_t i = MAX_IMAGE_PAGES; i > 0; --i) {
            writer.AddRecord(REC_PLAIN, i * 3 * BIN_BLOCK_SIZE + 17, &byte, 1);
        }
        return WriteFixture("ostrel-bench-scattered.bfu", writer.Bytes());
    }();
    return fixture;
}

void LoadFileBenchmark(benchmark::State& state, const Fixture& fixture) {
    ScriptedPrompter prompter;
    CFirmware image(prompter);
    for (auto _ : state) {
        if (image.LoadFile(fixture.path.string()) == 0 || image.PageCount() == 0) {
            state.SkipWithError("the fixture did not load");
            break;
        }
        benchmark::DoNotOptimize(image.TailPage());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.bytes.size()));
}

void BM_LoadBfu16MiB(benchmark::State& state) {
    LoadFileBenchmark(state, DistributedFile());
}

void BM_Crc32Same16MiB(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = DistributedFile().bytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32_z(0L, bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_LoadScatteredOneByteRecords(benchmark::State& state) {
    LoadFileBenchmark(state, ScatteredFile());
    state.counters["pages"] = static_cast<double>(MAX_IMAGE_PAGES);
}

BENCHMARK(BM_LoadBfu16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Same16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScatteredOneByteRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel

BENCHMARK_MAIN();
