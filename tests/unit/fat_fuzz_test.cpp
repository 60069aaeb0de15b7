// Mutated FAT images, seeded and bounded: each mutation is opened, listed and every file read
// with no fault, and no byte of the image is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "machine/dosdefs/attribute_bits.hpp"
#include "machine/fatimage/fat_entries.hpp"
#include "machine/fatimage/fat_files.hpp"
#include "machine/fatimage/fat_geometry.hpp"
#include "support/fat_tools.hpp"

namespace {

using namespace machine;
using testing_support::FatDisk;

constexpr int MUTATIONS_PER_IMAGE = 2500;
constexpr auto TIME_PER_IMAGE = std::chrono::seconds(20);
constexpr size_t MAX_DEPTH = 4, MAX_DIRECTORIES = 64, MAX_FILES = 256;

// Everything a user could reach: the figures, the label, each directory and each file read
// to its end, within bounds, since mutated directories can name each other.
struct Explorer {
    FatVolume& volume;
    size_t directories = 0, files = 0;

    void all() {
        FatSpace space;
        fat_free_space(volume, space);
        std::optional<FatLabel> label;
        fat_label(volume, label);
        directory({});
    }
    void directory(const std::vector<DosKey>& names) {
        if (++directories > MAX_DIRECTORIES) return;
        std::vector<FatEntry> entries;
        if (fat_list(volume, names, entries) != 0) return;
        for (const FatEntry& e : entries) {
            if (e.key.bytes[0] == '.' || !parse_dos_component(dos_text(e.key), false)) continue;
            std::vector<DosKey> path = names;
            path.push_back(e.key);
            FatEntry found;
            fat_lookup(volume, path, found);
            if (e.attributes & attr::DIRECTORY) {
                if (path.size() < MAX_DEPTH) directory(path);
            } else if (++files <= MAX_FILES) {
                read(path);
            }
        }
    }
    void read(const std::vector<DosKey>& path) {
        FatFile f;
        if (fat_open(volume, path, true, false, f) != 0) return;
        uint8_t buffer[4096];
        uint32_t done = 1;
        while (done > 0 && fat_read(volume, f, buffer, sizeof buffer, done) == 0) {
        }
        uint32_t position = 0;
        fat_seek(volume, f, 2, 0, position);
    }
};

// A small image with sub-directories, long names and files of several clusters.
void fill(FatDisk& disk) {
    testing_support::mmd(disk.image, "DIR");
    testing_support::mmd(disk.image, "DIR/INNER");
    disk.put("DIR/INNER/deep file.txt", std::string(3000, 'd'));
    disk.put("DIR/A.TXT", "a");
    disk.put("Long Name Here.doc", std::string(1200, 'l'));
    disk.put("BIG.BIN", std::string(5000, 'b'));
    disk.put("EMPTY", "");
    testing_support::run_tool("mattrib", {"-i", disk.image.string(), "+h", "::/EMPTY"});
}

// Seeded mutations of an image in place: on the boot sector, the FATs, the root and the first
// data clusters, where the directories lie.
struct Mutator {
    Mutator(FatDisk& disk, uint32_t seed) : random(seed), fd(::open(disk.image.c_str(), O_RDWR)) {
        original = disk.bytes();
        mutated = original;
        now.resize(original.size());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(read_geometry(reinterpret_cast<const uint8_t*>(original.data()), original.size(), g), "");
        region = std::min<uint64_t>(original.size(), g.data_offset + 16ull * g.cluster_bytes());
    }
    ~Mutator() { ::close(fd); }
    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); }
    void put(uint64_t at, uint8_t v) {
        mutated[at] = static_cast<char>(v);
        touched.push_back(at);
    }
    void mutate() {
        for (uint64_t n = 1 + below(6); n > 0; --n) {
            uint64_t at = below(region);
            switch (below(4)) {
                case 0: put(at, static_cast<uint8_t>(below(256))); break;
                case 1: put(at, static_cast<uint8_t>(mutated[at] ^ (1u << below(8)))); break;
                case 2: put(below(64), static_cast<uint8_t>(below(256))); break;  // the BPB
                default: {
                    // The same change in every FAT copy, so that it is met past the comparison.
                    uint64_t in_fat = below(g.table_bytes);
                    uint8_t v = static_cast<uint8_t>(below(256));
                    for (uint32_t copy = 0; copy < g.fat_count; ++copy)
                        put(g.fat_offset + copy * g.fat_bytes + in_fat, v);
                }
            }
        }
        for (uint64_t at : touched) EXPECT_EQ(::pwrite(fd, mutated.data() + at, 1, static_cast<off_t>(at)), 1);
    }
    // Whether the image holds the mutated bytes still.
    bool unchanged() {
        return ::pread(fd, now.data(), now.size(), 0) == static_cast<ssize_t>(now.size()) && now == mutated;
    }
    void restore(bool whole) {
        if (whole) {
            EXPECT_EQ(::pwrite(fd, original.data(), original.size(), 0), static_cast<ssize_t>(original.size()));
        }
        for (uint64_t at : touched) {
            mutated[at] = original[at];
            if (!whole) {
                EXPECT_EQ(::pwrite(fd, original.data() + at, 1, static_cast<off_t>(at)), 1);
            }
        }
        touched.clear();
    }

    std::mt19937 random;
    int fd;
    std::string original, mutated, now;
    FatGeometry g;
    uint64_t region = 0;
    std::vector<uint64_t> touched;
};

FatVolume volume_of(const FatDisk& disk) {
    FatVolume v;
    v.path = disk.image.string();
    return v;
}

void fuzz_reading(FatDisk& disk, uint32_t seed) {
    Mutator mutator(disk, seed);
    auto deadline = std::chrono::steady_clock::now() + TIME_PER_IMAGE;
    int done = 0;
    for (; done < MUTATIONS_PER_IMAGE && std::chrono::steady_clock::now() < deadline; ++done) {
        mutator.mutate();
        FatVolume volume = volume_of(disk);
        Explorer{volume}.all();
        ASSERT_TRUE(mutator.unchanged()) << "mutation " << done << " of seed " << seed << " was written to";
        mutator.restore(false);
    }
    testing::Test::RecordProperty("mutations", done);
}

TEST(FatFuzz, MutatedFat12FloppyIsReadWithoutFaultOrWrite) {
    FatDisk disk(160);
    fill(disk);
    fuzz_reading(disk, 1980);
}

TEST(FatFuzz, MutatedFat16ImageIsReadWithoutFaultOrWrite) {
    FatDisk disk(2400, {"-F", "16", "-s", "1"});
    fill(disk);
    fuzz_reading(disk, 1994);
}

}  // namespace

namespace {

// Writes of every kind on mutated images: no fault, and once a mutation has shown itself as
// damage no byte of the image changes.
TEST(FatFuzz, MutatedImagesTakeWritesWithoutFaultAndDamageStopsThem) {
    FatDisk disk(160);
    fill(disk);
    Mutator mutator(disk, 2026);
    auto deadline = std::chrono::steady_clock::now() + TIME_PER_IMAGE;
    const std::string data(2500, 'w');
    for (int done = 0; done < MUTATIONS_PER_IMAGE / 2 && std::chrono::steady_clock::now() < deadline; ++done) {
        mutator.mutate();
        FatVolume volume = volume_of(disk);
        Explorer{volume}.all();
        bool damaged = !volume.damage.empty();
        FatFile f;
        uint32_t written = 0;
        if (fat_create(volume, testing_support::dos_names("DIR\\NEW.TXT"), 0, f) == 0)
            fat_write(volume, f, reinterpret_cast<const uint8_t*>(data.data()), 2500, written);
        fat_delete(volume, testing_support::dos_names("BIG.BIN"));
        fat_make_directory(volume, testing_support::dos_names("MADE"));
        fat_rename(volume, testing_support::dos_names("DIR\\A.TXT"), testing_support::dos_names("MOVED.TXT"));
        fat_set_attributes(volume, testing_support::dos_names("EMPTY"), 0);
        fat_remove_directory(volume, testing_support::dos_names("DIR\\INNER"));
        if (fat_open(volume, testing_support::dos_names("LONGNA~1.DOC"), true, true, f) == 0)
            fat_write(volume, f, nullptr, 0, written);
        if (damaged) {
            ASSERT_TRUE(mutator.unchanged()) << "mutation " << done << ": " << volume.damage;
        }
        mutator.restore(true);
    }
}

}  // namespace
