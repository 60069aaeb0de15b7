// What the DOS kernel must never do to the user's files: reach outside a drive, touch a file
// other than the one a name names, replace on rename, empty a file open under another handle,
// or let a read-only file go, whoever runs it (tests run as root).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "machine/machine.hpp"
#include "support/dos_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::DosFixture;

// Finds the generated short name of a file by its size, since the test cannot know beforehand
// which alias a colliding name gets. It returns the first name holding a tilde whose size matches,
// or an empty string, so sizes must differ among aliased files and dir must end in a backslash.
std::string alias_of(DosFixture& f, const std::string& dir, uint32_t size) {
    for (const testing_support::FindRow& r : f.find_all(dir + "*.*"))
        if (r.name.find('~') != std::string::npos && r.size == size) return r.name;
    return "";
}

// Builds links that stay inside the drive and links that leave it, runs the refused ones through
// several DOS functions, then checks that the outside tree is untouched and that the inside links
// still open. Both halves matter: refusing every link would pass the first alone.
TEST(DosSafety, NoPathLeavesItsDrive) {
    testing_support::TempTree outside;
    outside.file("victim.txt", "outside");
    outside.dir("odir");
    DosFixture f;
    f.tree.file("inside.txt", "inside");
    f.tree.dir("sub");
    fs::create_symlink(outside.root / "victim.txt", f.tree.root / "outfile");
    fs::create_symlink(outside.root / "odir", f.tree.root / "outdir");
    // The two dot-dots climb from sub to the drive's root and then to its parent, so the link
    // reaches the victim only when both temporary trees lie side by side.
    fs::create_symlink("../../" + outside.root.filename().string() + "/victim.txt", f.tree.root / "sub" / "climb");
    fs::create_symlink(f.tree.root / "inside.txt", f.tree.root / "absin");  // absolute, inside
    fs::create_symlink("../inside.txt", f.tree.root / "sub" / "relin");     // relative, inside
    // Chains through absolute links, every hop inside the drive.
    fs::create_symlink(f.tree.root / "sub" / "link2", f.tree.root / "link1");
    fs::create_symlink(f.tree.root / "inside.txt", f.tree.root / "sub" / "link2");
    fs::create_symlink("../absin", f.tree.root / "sub" / "rel2abs");
    fs::create_symlink(f.tree.root / "sublink", f.tree.root / "dirlink");
    fs::create_symlink("sub", f.tree.root / "sublink");
    // Chains that leave, loop or run too long.
    fs::create_symlink(f.tree.root / "outfile", f.tree.root / "chainout");
    // The target's text begins with the drive's own root, so comparing prefixes without resolving
    // the dot-dots would take it for a path inside.
    fs::create_symlink(f.tree.root.string() + "/sub/../../" + outside.root.filename().string() + "/victim.txt",
                       f.tree.root / "absclimb");
    // One link of the loop is relative and the other absolute, so following it needs both ways of
    // resolving a target.
    fs::create_symlink("loopb", f.tree.root / "loopa");
    fs::create_symlink(f.tree.root / "loopa", f.tree.root / "loopb");
    for (int hop = 1; hop <= 41; ++hop)  // hop n links to hop n - 1, hop 0 is the file
        fs::create_symlink(hop == 1 ? std::string("inside.txt") : "hop" + std::to_string(hop - 1),
                           f.tree.root / ("hop" + std::to_string(hop)));

    struct Case {
        const char* name;
        int function;
        std::string path;
        uint16_t error;
    };
    // Where the last name is a link that cannot be served, the error is 5, access denied. Where a
    // directory on the way, or the one to change to, lies outside or does not exist, it is 3, path
    // not found.
    const Case cases[] = {
        {"open a link to outside", 0x3D, "C:\\OUTFILE", 5},
        {"create over a link to outside", 0x3C, "C:\\OUTFILE", 5},
        {"open through a climbing link", 0x3D, "C:\\SUB\\CLIMB", 5},
        {"find in a linked directory outside", 0x4E, "C:\\OUTDIR\\*.*", 3},
        {"create in a linked directory outside", 0x3C, "C:\\OUTDIR\\NEW.TXT", 3},
        {"change to a linked directory outside", 0x3B, "C:\\OUTDIR", 3},
        {"dot-dot above the root", 0x3D, "C:\\..\\INSIDE.TXT", 3},
        {"dot-dot above the root from a directory", 0x3D, "C:\\SUB\\..\\..\\INSIDE.TXT", 3},
        {"an absolute host path", 0x3D, (outside.root / "victim.txt").string(), 3},
        {"an absolute host path in DOS form", 0x3D, "C:\\TMP\\VICTIM.TXT", 3},
        {"attributes through a link to outside", 0x4301, "C:\\OUTFILE", 5},
        {"open a chain that leaves at its last hop", 0x3D, "C:\\CHAINOUT", 5},
        {"open an absolute link that climbs out", 0x3D, "C:\\ABSCLIMB", 5},
        {"open a loop of links", 0x3D, "C:\\LOOPA", 5},
        {"open a chain of 41 links", 0x3D, "C:\\HOP41", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A function up to FFh is an AH value and moves to the high byte, 3Dh becoming 3D00h;
        // 4301h is already a whole AX. CX then asks for read-only with 4301h, and for hidden,
        // system and directory entries with 4Eh.
        uint16_t ax = c.function > 0xFF ? static_cast<uint16_t>(c.function) : static_cast<uint16_t>(c.function << 8);
        f.call(ax, 0, ax == 0x4301 ? 1 : ax == 0x4E00 ? 0x16 : 0, f.text(c.path));
        EXPECT_TRUE(f.failed());
        EXPECT_EQ(f.error(), c.error);
    }
    EXPECT_EQ(outside.read("victim.txt"), "outside");
    EXPECT_TRUE(fs::is_empty(outside.root / "odir"));
    // The 4301h case asked for read-only on OUTFILE, so a lost write permission here would mean
    // the change had followed the link.
    EXPECT_EQ(fs::status(outside.root / "victim.txt").permissions() & fs::perms::owner_write, fs::perms::owner_write);

    // HOP40 is served where HOP41 above is refused, which puts the limit at exactly 40 links
    // followed.
    for (const char* path : {"C:\\ABSIN", "C:\\SUB\\RELIN", "C:\\LINK1", "C:\\SUB\\REL2ABS", "C:\\DIRLINK\\RELIN",
                             "C:\\HOP40"}) {
        SCOPED_TRACE(path);
        int h = f.open(path);
        ASSERT_GE(h, 5) << "links inside the drive are served";
        EXPECT_EQ(f.read_all(h), "inside");
        f.close(h);
    }
    // This comes after the cases because OUTFILE and CHAINOUT both need the link to exist.
    f.call(0x4100, 0, 0, f.text("C:\\OUTFILE"));
    EXPECT_FALSE(f.failed()) << "deleting the link is the link's own business";
    EXPECT_EQ(outside.read("victim.txt"), "outside");
}

// Three host names differ only in case and so compete for one DOS name. README.TXT answers to the
// upper-case file, and the other two are reached through aliases. Each step changes one file and
// checks that its neighbours kept their contents.
TEST(DosSafety, CaseCollidingAndAliasedNamesTouchExactlyTheirFile) {
    DosFixture f;
    f.tree.file("README.TXT", "upper");
    f.tree.file("readme.txt", "lower!");
    f.tree.file("Readme.txt", "mixed!!");
    // The contents are 5, 6 and 7 bytes long so that size tells the files apart. Both aliases are
    // taken before any write, because "new lower" makes the second file 9 bytes long and a later
    // search for 6 would miss it.
    std::string lower = alias_of(f, "C:\\", 6), mixed = alias_of(f, "C:\\", 7);
    ASSERT_FALSE(lower.empty());
    ASSERT_FALSE(mixed.empty());

    int h = f.create("C:\\README.TXT");
    f.write(h, "new upper");
    f.close(h);
    EXPECT_EQ(f.tree.read("README.TXT"), "new upper");
    EXPECT_EQ(f.tree.read("readme.txt"), "lower!");
    EXPECT_EQ(f.tree.read("Readme.txt"), "mixed!!");

    h = f.create("C:\\" + lower);
    f.write(h, "new lower");
    f.close(h);
    EXPECT_EQ(f.tree.read("readme.txt"), "new lower");
    EXPECT_EQ(f.tree.read("Readme.txt"), "mixed!!");

    f.call(0x5600, 0, 0, f.text("C:\\" + mixed), 0, f.text("C:\\OTHER.TXT"));
    EXPECT_FALSE(f.failed());
    EXPECT_EQ(f.tree.read("other.txt"), "mixed!!");
    EXPECT_FALSE(f.tree.exists("Readme.txt"));

    // The alias found at the start must still name the same file although one of the colliding
    // names has gone; an alias numbered anew could hit another file or none.
    f.call(0x4100, 0, 0, f.text("C:\\" + lower));
    EXPECT_FALSE(f.failed());
    EXPECT_FALSE(f.tree.exists("readme.txt"));
    EXPECT_EQ(f.tree.read("README.TXT"), "new upper");
}

// Create empties an existing file, so copying a file onto itself would destroy the source before
// it is read. The refusal has to recognise the host file itself, as the paths in the first two
// cases differ.
TEST(DosSafety, AFileOpenUnderOneHandleIsNeverEmptiedThroughAnotherPath) {
    // D is the data directory below C's root, so one host file has a path on each drive.
    DosFixture f([](machine::MachineConfig& c) { c.drives.push_back({'D', c.working_dir + "/data"}); });
    f.tree.file("data/X.TXT", "precious");
    fs::create_symlink("X.TXT", f.tree.root / "data" / "SAME.TXT");
    struct Case {
        const char* name;
        const char* source;
        const char* destination;
    };
    const Case cases[] = {
        {"the same file through another drive", "C:\\DATA\\X.TXT", "D:\\X.TXT"},
        {"the same file through a symlink", "D:\\X.TXT", "D:\\SAME.TXT"},
        {"the same path", "D:\\X.TXT", "D:\\X.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int in = f.open(c.source);
        ASSERT_GE(in, 5);
        EXPECT_EQ(f.create(c.destination), -1);
        EXPECT_EQ(f.error(), 5);
        f.close(in);
        EXPECT_EQ(f.tree.read("data/X.TXT"), "precious");
    }
    // The same create now succeeds, so the refusal came from the open handle, which close must
    // release, and not from the link.
    int h = f.create("D:\\SAME.TXT");
    EXPECT_GE(h, 5) << "with nothing open the create goes ahead";
    f.close(h);
}

// Root may write to a file whatever its permission bits say, so the host would not stop these
// calls: the kernel has to check the attribute itself before it empties, deletes or opens for
// writing.
TEST(DosSafety, ReadOnlyFilesSurviveCreateAndDeleteAsRoot) {
    DosFixture f;
    fs::path ro = f.tree.file("KEEP.TXT", "protected");
    f.call(0x4301, 0, 0x01, f.text("C:\\KEEP.TXT"));
    ASSERT_FALSE(f.failed());
    EXPECT_EQ(f.create("C:\\KEEP.TXT"), -1);
    EXPECT_EQ(f.error(), 5);
    f.call(0x4100, 0, 0, f.text("C:\\KEEP.TXT"));
    EXPECT_EQ(f.error(), 5);
    EXPECT_EQ(f.open("C:\\KEEP.TXT", 1), -1);
    EXPECT_EQ(f.tree.read("KEEP.TXT"), "protected");
    f.call(0x5600, 0, 0, f.text("C:\\KEEP.TXT"), 0, f.text("C:\\MOVED.TXT"));
    EXPECT_FALSE(f.failed()) << "DOS renames read-only files";
    EXPECT_EQ(f.tree.read("moved.txt"), "protected");
}

// A path whose NUL is not within the 128 bytes DOS takes is refused whole: cut short it would
// name another file (here VICTIM for VICTIM.BAK).
TEST(DosSafety, PathsLongerThanDosTakesAreRefusedNeverCut) {
    DosFixture f;
    f.tree.dir("SUB");
    f.tree.file("VICTIM", "victim");
    f.tree.file("VICTIM.BAK", "backup");
    // 13 + 7 * climbs + 2 * dots characters.
    auto path = [](int climbs, int dots, const std::string& name) {
        std::string p = "C:";
        // Each round enters SUB and leaves it again, and each "\." stays put, so the path grows by
        // 7 or 2 characters while still naming an entry of the root. SUB has to exist for this.
        for (int i = 0; i < climbs; ++i) p += "\\SUB\\..";
        for (int i = 0; i < dots; ++i) p += "\\.";
        return p + "\\" + name;
    };
    // The length is 13 + 7 * 17 = 132, and the four characters past 128 are exactly ".BAK". The
    // assertions keep the cases below from passing merely because the padding was wrong.
    std::string cut_to_victim = path(17, 0, "VICTIM.BAK");  // its first 128 bytes end in \VICTIM
    ASSERT_EQ(cut_to_victim.size(), 132u);
    ASSERT_EQ(cut_to_victim.substr(0, 128), path(17, 0, "VICTIM"));

    // 13 + 7 * 16 + 2 = 127 characters, the longest path accepted; the next one has 13 + 7 * 15 +
    // 2 * 5 = 128.
    int h = f.open(path(16, 1, "VICTIM.BAK"));
    EXPECT_GE(h, 5) << "127 characters and the NUL fit";
    f.close(h);
    EXPECT_EQ(f.open(path(15, 5, "VICTIM.BAK")), -1) << "128 characters leave no room for the NUL";
    EXPECT_EQ(f.error(), 3);

    struct Case {
        const char* name;
        uint16_t ax, cx;
        std::string path, second;
    };
    // Most of these paths, cut at 128 bytes, would name something the call could act on: VICTIM,
    // the empty SUB, or a new entry such as NEWNAM for the last rename. A success or a changed
    // tree would therefore show the cut.
    const Case cases[] = {
        {"41h delete", 0x4100, 0, cut_to_victim, ""},
        {"43h set attributes", 0x4301, 0x01, cut_to_victim, ""},
        {"43h get attributes", 0x4300, 0, cut_to_victim, ""},
        {"3Ch create", 0x3C00, 0, cut_to_victim, ""},
        {"3Dh open for writing", 0x3D01, 0, cut_to_victim, ""},
        {"4Eh find first", 0x4E00, 0x16, cut_to_victim, ""},
        {"39h make directory", 0x3900, 0, path(16, 5, "NEWDIR.XYZ"), ""},  // cut: \\NEW
        {"3Ah remove directory", 0x3A00, 0, path(16, 5, "SUB.XYZ"), ""},   // cut: \\SUB
        {"3Bh change directory", 0x3B00, 0, path(16, 5, "SUB.XYZ"), ""},
        {"56h rename from", 0x5600, 0, cut_to_victim, "C:\\MOVED"},
        {"56h rename to", 0x5600, 0, "C:\\VICTIM.BAK", path(17, 0, "NEWNAME.X")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.call(c.ax, 0, c.cx, f.text(c.path), 0, f.text(c.second));
        EXPECT_TRUE(f.failed());
        EXPECT_EQ(f.error(), 3);
    }
    EXPECT_EQ(f.tree.read("VICTIM"), "victim");
    EXPECT_EQ(f.tree.read("VICTIM.BAK"), "backup");
    EXPECT_EQ(fs::status(f.tree.root / "VICTIM").permissions() & fs::perms::owner_write, fs::perms::owner_write);
    // Listing the host directory itself also catches stray entries that a cut name would have
    // made, such as NEW or NEWNAM.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(f.tree.root)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"SUB", "VICTIM", "VICTIM.BAK"}));
    EXPECT_EQ(f.names("C:\\*.*").size(), 3u) << "the current directory is still the root";
}

// Each level adds 9 characters, so depth n stands at 9n - 1 after the root: 62 at the seventh
// level, which is allowed, and 71 at the eighth, which is not.
TEST(DosSafety, DirectoriesLongerThanDosAllowsAreRefused) {
    DosFixture f;
    std::string path = "C:";
    for (int depth = 1; depth <= 8; ++depth) {
        path += "\\DDDDDDDD";
        SCOPED_TRACE(path);
        f.call(0x3900, 0, 0, f.text(path));
        EXPECT_EQ(f.failed() ? f.error() : 0, depth <= 7 ? 0 : 3) << path.size() - 3 << " after C:\\";
    }
    std::string seventh = path.substr(0, path.size() - 9);  // 62 characters after the root

    // Made directly on the host, because function 39h refuses this depth. With the directory and
    // file really there, error 3 below comes from the length and not from a missing name.
    f.tree.dir("DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/EIGHTH");
    f.tree.file("DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDDD/EIGHTH/DEEP.TXT");
    struct Case {
        const char* name;
        uint16_t ax, cx;
        std::string path;
        uint16_t error;
    };
    // Only the directory part is measured: FILE.TXT in the seventh directory makes 71 characters
    // after the root and is still accepted, while EIGHTH as a directory makes 69 and is refused.
    const Case cases[] = {
        {"a file in the deepest directory", 0x3C00, 0, seventh + "\\FILE.TXT", 0},
        {"a search in it", 0x4E00, 0x16, seventh + "\\*.*", 0},
        {"changing to it", 0x3B00, 0, seventh, 0},
        {"a directory below it", 0x3B00, 0, seventh + "\\EIGHTH", 3},
        {"a search below it", 0x4E00, 0x16, seventh + "\\EIGHTH\\*.*", 3},
        {"a file below it", 0x3D00, 0, seventh + "\\EIGHTH\\DEEP.TXT", 3},
        {"renaming a directory to a name too long", 0x5600, 0, seventh, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the rename uses this target. It swaps the last 8-character name for one of 12,
        // giving 66 characters after the root, so a directory cannot grow past the limit by being
        // renamed.
        platform::Near to = f.text(seventh.substr(0, seventh.size() - 9) + "\\DDDDDDDD.DDD");
        f.call(c.ax, 0, c.cx, f.text(c.path), 0, to);
        EXPECT_EQ(f.failed() ? f.error() : 0, c.error);
        // Of these cases only a successful create leaves a handle open, and AX holds it.
        if (c.ax == 0x3C00 && !f.failed()) f.close(f.last.ax);
    }
}

}  // namespace
