// A directory's kept listing changed in place when the kernel itself creates, renames or
// deletes an entry: the same DOS names a fresh reading gives, no second reading, and changes
// made on the host meanwhile still seen.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "machine/hostfs/dir_listing.hpp"
#include "machine/hostfs/host_names.hpp"
#include "machine/machine.hpp"
#include "support/dos_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using machine::DirListing;
using machine::ListedEntry;

// The listing's (host name, DOS name) pairs in its order.
std::vector<std::string> pairs(const DirListing& listing) {
    std::vector<std::string> out;
    for (const ListedEntry& e : listing.entries) out.push_back(e.host + " = " + machine::dos_text(e.key));
    return out;
}

DirListing fresh(const std::set<std::string>& hosts) {
    std::vector<ListedEntry> raw;
    for (const std::string& h : hosts) raw.push_back(ListedEntry{h, machine::DosKey{}, DT_REG});
    return machine::name_entries(std::move(raw));
}

// Each step adds (+) one host name under the DOS name the kernel's call gives, or removes (-)
// one. After every step each entry that stays keeps its DOS name, a name removed names
// nothing, and the new name is the call's; named afresh, the listing names its entries as a
// fresh naming of the same host names does, clashes included.
TEST(ListingUpdate, ChangedInPlaceEveryOtherEntryKeepsItsName) {
    struct Step {
        char op;
        std::string host;
        std::string dos;  // for an added name: the name the call gave
    };
    const std::string long_alias = machine::dos_text(machine::alias_key("Long File Name.html", 0));
    const std::vector<Step> steps = {
        {'+', "new.txt", "NEW.TXT"},                  // a legal name nobody holds
        {'+', "Long File Name.html", long_alias},     // an alias
        {'+', "Readme", "README"},
        {'+', "readme", machine::dos_text(machine::alias_key("readme", 0))},  // the twin that loses the name
        {'-', "Readme", ""},                          // readme keeps its alias; README names nothing
        {'+', "README", "README"},                    // a file made under the name gone
        {'+', "Long File Name.htm", machine::dos_text(machine::alias_key("Long File Name.htm", 0))},
        {'-', "Long File Name.html", ""},
        {'-', "new.txt", ""},
        {'+', "NEW.TXT", "NEW.TXT"},
    };
    std::set<std::string> hosts = {"a.txt", "b.dat", "x.tar.gz", "readme.txt"};
    DirListing listing = fresh(hosts);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.op) + step.host);
        std::map<std::string, std::string> before;
        for (const ListedEntry& e : listing.entries) before[e.host] = machine::dos_text(e.key);
        std::string removed_name = before.count(step.host) ? before[step.host] : "";
        if (step.op == '+') {
            machine::add_listed(listing, step.host, DT_REG, *machine::parse_dos_component(step.dos, false));
            hosts.insert(step.host);
        } else {
            machine::remove_listed(listing, step.host);
            hosts.erase(step.host);
        }
        std::set<std::string> names;
        for (const ListedEntry& e : listing.entries) {
            std::string name = machine::dos_text(e.key);
            EXPECT_TRUE(names.insert(name).second) << name << " twice";
            if (e.host == step.host) EXPECT_EQ(name, step.dos);
            else EXPECT_EQ(name, before[e.host]) << e.host;
        }
        if (step.op == '-') {
            EXPECT_EQ(listing.find(*machine::parse_dos_component(removed_name, false)), nullptr) << "names nothing";
        }
    }
    machine::name_afresh(listing);
    EXPECT_EQ(pairs(listing), pairs(fresh(hosts)));
    EXPECT_TRUE(listing.gone.empty());
}

std::vector<std::string> host_listing_names(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    DirListing listing;
    EXPECT_EQ(machine::read_listing(fd, listing), 0);
    ::close(fd);
    std::vector<std::string> names;
    for (const ListedEntry& e : listing.entries) names.push_back(machine::dos_text(e.key));
    return names;
}

const machine::ListingCache::Kept* kept_for(testing_support::DosFixture& dos, const fs::path& dir) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return nullptr;
    auto& kept = dos.ds->m.drives.host.listings.kept;
    auto it = kept.find(machine::DevIno{st.st_dev, st.st_ino});
    return it == kept.end() ? nullptr : &it->second;
}

// Creating, making a directory, renaming and deleting through the kernel: each time the kept
// listing is changed, not read again, and lists what the host directory holds.
TEST(ListingUpdate, KernelChangesKeepTheListing) {
    testing_support::DosFixture dos;
    dos.tree.file("SUB/OLD.TXT", "old");
    dos.tree.file("SUB/Long File Name.html", "long");
    fs::path sub = dos.tree.root / "SUB";
    ASSERT_EQ(dos.names("C:\\SUB\\*.*").size(), 4u);

    struct Change {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Change> changes = {
        {"create", [&] { dos.close(dos.create("C:\\SUB\\NEW.TXT")); }},
        // Enough that some wait beside the entries and some are merged in before the search.
        {"create forty",
         [&] {
             for (int i = 39; i >= 0; --i) dos.close(dos.create("C:\\SUB\\F" + std::to_string(i) + ".DAT"));
         }},
        {"make directory", [&] { dos.call(0x3900, 0, 0, dos.text("C:\\SUB\\INNER")); }},
        {"rename", [&] { dos.call(0x5600, 0, 0, dos.text("C:\\SUB\\OLD.TXT"), 0, dos.text("C:\\SUB\\RENAMED.TXT")); }},
        {"move out", [&] { dos.call(0x5600, 0, 0, dos.text("C:\\SUB\\NEW.TXT"), 0, dos.text("C:\\NEW.TXT")); }},
        {"delete", [&] { dos.call(0x4100, 0, 0, dos.text("C:\\SUB\\RENAMED.TXT")); }},
        {"remove directory", [&] { dos.call(0x3A00, 0, 0, dos.text("C:\\SUB\\INNER")); }},
    };
    for (const Change& c : changes) {
        c.act();
        ASSERT_FALSE(dos.failed()) << c.what << ": error " << dos.error();
        const machine::ListingCache::Kept* kept = kept_for(dos, sub);
        ASSERT_NE(kept, nullptr) << c.what;
        EXPECT_TRUE(kept->patched) << c.what << ": changed in place";
        std::vector<std::string> listed = host_listing_names(sub);
        DirListing merged = *kept->listing;
        machine::merge_added(merged);
        std::vector<std::string> kept_names;
        for (const ListedEntry& e : merged.entries) kept_names.push_back(machine::dos_text(e.key));
        EXPECT_EQ(kept_names, listed) << c.what;
        std::vector<std::string> found = dos.names("C:\\SUB\\*.*");
        found.erase(found.begin(), found.begin() + 2);  // . and ..
        EXPECT_EQ(found, listed) << c.what;
    }
    EXPECT_TRUE(dos.tree.exists("new.txt")) << "moved out, in lower case";
}

// A file the host adds right after the kernel's own change, within the same clock tick (so
// that the directory's times do not tell), is listed once those times have settled.
TEST(ListingUpdate, HostChangesMeanwhileAreStillSeen) {
    testing_support::DosFixture dos;
    dos.tree.file("SUB/ONE.TXT", "1");
    ASSERT_EQ(dos.names("C:\\SUB\\*.*").size(), 3u);
    dos.close(dos.create("C:\\SUB\\TWO.TXT"));
    dos.tree.file("SUB/three.txt", "from the host");
    // As if the host's change had left the directory's times as the kernel's change set them.
    struct stat st{};
    ASSERT_EQ(::stat((dos.tree.root / "SUB").c_str(), &st), 0);
    auto& same_tick = dos.ds->m.drives.host.listings.kept[machine::DevIno{st.st_dev, st.st_ino}];
    ASSERT_TRUE(same_tick.patched);
    same_tick.mtime = st.st_mtim;
    same_tick.ctime = st.st_ctim;
    // Past the file system's time granularity (50 ms on local file systems).
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    std::vector<std::string> found = dos.names("C:\\SUB\\*.*");
    EXPECT_EQ(found, (std::vector<std::string>{".", "..", "ONE.TXT", "THREE.TXT", "TWO.TXT"}));
    const machine::ListingCache::Kept* kept = kept_for(dos, dos.tree.root / "SUB");
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->patched) << "read again whole once the times settled";
}

}  // namespace
