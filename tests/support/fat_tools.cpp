/*
 * Runs the host's FAT tools as child processes and turns their text output into values a test can
 * compare with what the volume code reads and writes. Tool calls go through run_tool. fsck_fat
 * hands back the raw result, while the other wrappers record a test failure when the exit status
 * is not 0 and then carry on. FatDisk joins both views of one image file: a file written through
 * the volume is flushed before write_file succeeds, and a change made by mcopy is followed by a
 * release of the volume.
 */
#include "support/fat_tools.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Tries the PATH directories in order and then the two system ones; the first executable match
// wins. With PATH=/usr/bin, mkfs.fat is tried in /usr/bin, /usr/sbin and /sbin.
std::string find_tool(const std::string& tool) {
    std::string dirs = ::getenv("PATH") ? ::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin";
    std::stringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');) {
        // An unset PATH leaves the list starting with a colon, which gives one empty element here.
        if (dir.empty()) continue;
        std::string path = dir + "/" + tool;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    // execve does no PATH search, so a tool that was not found normally ends as status 127.
    return tool;
}

// mtools writes a path inside the image given with -i as "::/SUB/NAME"; an empty file gives "::/",
// the root.
std::string image_path(const std::string& file) { return "::/" + file; }

}  // namespace

ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args) {
    ToolRun run;
    int out[2];
    // The result still has status -1 here, which the wrappers report as a failure.
    if (::pipe(out) != 0) return run;
    std::string path = find_tool(tool);
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> environment = {"MTOOLS_SKIP_CHECK=1", "MTOOLSRC=/dev/null"};
    // The caller's own MTOOLS variables are left out, so that they cannot compete with the two
    // settings above.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("MTOOLS", 0) != 0) environment.push_back(*e);
    // These arrays point into the strings of words and environment, so neither vector may change
    // from here until execve. Both end with a null pointer, as execve requires.
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Everything that allocates is done before the fork; the child makes only system calls. It
    // leaves with _exit so that buffers and exit handlers inherited from the test process do not
    // run twice.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    // Reading ends when the last write end closes, which is why the parent closed its own copy.
    // The output is drained before waitpid, because a child that fills the pipe would otherwise
    // block while the parent waits for it.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    // A failed fork or a child killed by a signal keeps status -1.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// With -C, mkfs.fat creates the file itself, and the size in KiB comes last: a 1440 KiB image is
// made by "-C", the options, the path, "1440". The path is returned even when the tool failed.
fs::path make_fat_image(const fs::path& dir, const std::string& name, unsigned kb,
                        const std::vector<std::string>& options) {
    fs::path image = dir / name;
    std::vector<std::string> args = {"-C"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(image.string());
    args.push_back(std::to_string(kb));
    ToolRun made = run_tool("mkfs.fat", args);
    EXPECT_EQ(made.status, 0) << made.output;
    return image;
}

ToolRun fsck_fat(const fs::path& image) { return run_tool("fsck.fat", {"-n", image.string()}); }

// Takes the counts from the last text of the form "12/2847 clusters": at is the blank before
// "clusters", from the blank before "12", so sscanf starts on the digits. When parsing fails, the
// test fails and the counts are not to be relied on.
ClusterCounts fsck_clusters(const fs::path& image) {
    ToolRun run = fsck_fat(image);
    EXPECT_EQ(run.status, 0) << run.output;
    ClusterCounts counts;
    size_t at = run.output.rfind(" clusters");
    size_t from = run.output.rfind(' ', at - 1);
    // The search for from is harmless when at is npos; this test must still come before the
    // sscanf, which needs a real position.
    if (at == std::string::npos || from == std::string::npos ||
        std::sscanf(run.output.c_str() + from + 1, "%u/%u", &counts.used, &counts.total) != 2)
        ADD_FAILURE() << run.output;
    return counts;
}

std::vector<MdirRow> mdir(const fs::path& image, const std::string& dir) {
    ToolRun run = run_tool("mdir", {"-a", "-i", image.string(), image_path(dir)});
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<MdirRow> rows;
    std::stringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // Entry lines: name in columns 0-7, extension in 9-11, then size or <DIR>, date, time.
        if (line.size() < 24 || line[0] == ' ' || line.rfind("Directory for", 0) == 0) continue;
        // The short name and extension are padded with blanks to their column widths, so only
        // trailing blanks go.
        auto trim = [](std::string s) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        MdirRow row;
        std::string base = trim(line.substr(0, 8)), ext = trim(line.substr(9, 3));
        // A name without an extension gets no dot: "SUB" stays "SUB", while "README" and "TXT"
        // become "README.TXT".
        row.name = ext.empty() ? base : base + "." + ext;
        std::stringstream rest(line.substr(12));
        std::string size;
        rest >> size >> row.date >> row.time;
        row.directory = size == "<DIR>";
        // The size is converted only for files, as stoull would throw on "<DIR>".
        row.size = row.directory ? 0 : std::stoull(size);
        std::getline(rest, row.long_name);
        // The first character left after the time is a separator and is dropped; nothing left
        // means no long name.
        row.long_name = trim(row.long_name.empty() ? "" : row.long_name.substr(1));
        rows.push_back(row);
    }
    return rows;
}

std::string mtype(const fs::path& image, const std::string& file) {
    ToolRun run = run_tool("mtype", {"-i", image.string(), image_path(file)});
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
}

std::string mattrib(const fs::path& image, const std::string& file) {
    ToolRun run = run_tool("mattrib", {"-i", image.string(), image_path(file)});
    EXPECT_EQ(run.status, 0) << run.output;
    // The flags stand before the image path, so the text is cut at its "::" and the column blanks
    // are removed.
    std::string flags;
    for (char c : run.output.substr(0, run.output.find("::")))
        if (c != ' ') flags += c;
    return flags;
}

void mattrib_set(const fs::path& image, const std::string& change, const std::string& file) {
    ToolRun run = run_tool("mattrib", {"-i", image.string(), change, image_path(file)});
    EXPECT_EQ(run.status, 0) << run.output;
}

void mcopy_in(const fs::path& image, const fs::path& host, const std::string& target) {
    ToolRun run = run_tool("mcopy", {"-i", image.string(), host.string(), image_path(target)});
    EXPECT_EQ(run.status, 0) << run.output;
}

void mmd(const fs::path& image, const std::string& dir) {
    ToolRun run = run_tool("mmd", {"-i", image.string(), image_path(dir)});
    EXPECT_EQ(run.status, 0) << run.output;
}

// "SUB\FILE.TXT" gives two keys and an empty path gives none. A component that does not parse
// fails the test and is left out, so the result is then shorter than the path.
std::vector<machine::DosKey> dos_names(const std::string& path) {
    std::vector<machine::DosKey> names;
    std::stringstream parts(path);
    for (std::string part; std::getline(parts, part, '\\');) {
        std::optional<machine::DosKey> key = machine::parse_dos_component(part, false);
        EXPECT_TRUE(key) << part;
        if (key) names.push_back(*key);
    }
    return names;
}

FatDisk::FatDisk(unsigned kb, const std::vector<std::string>& options) {
    image = make_fat_image(tree.root, "disk.img", kb, options);
    volume.path = image.string();
}

// Reads the host file directly, not through the volume.
std::string FatDisk::bytes() const {
    std::ifstream f(image, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Writing 10000 bytes with the default chunk takes calls of 4096, 4096 and 1808 bytes. Empty
// contents make no write call, only a create and a flush. chunk must be above 0, since the offset
// advances by it. A failure returns at once, without the flush.
bool FatDisk::write_file(const std::string& path, const std::string& contents, uint32_t chunk) {
    machine::FatFile file;
    if (machine::fat_create(volume, dos_names(path), 0, file) != 0) return false;
    for (size_t at = 0; at < contents.size(); at += chunk) {
        uint32_t count = static_cast<uint32_t>(std::min<size_t>(chunk, contents.size() - at));
        uint32_t done = 0;
        auto* data = reinterpret_cast<const uint8_t*>(contents.data() + at);
        if (machine::fat_write(volume, file, data, count, done) != 0 || done != count) return false;
    }
    return machine::fat_flush(volume, file) == 0;
}

std::optional<std::string> FatDisk::read_file(const std::string& path) {
    machine::FatFile file;
    if (machine::fat_open(volume, dos_names(path), true, false, file) != 0) return std::nullopt;
    std::string out;
    uint8_t buffer[4096];
    // done starts at 1 only to enter the loop; a successful read of 0 bytes is the end of the
    // file. An empty file therefore gives an empty string, not nullopt.
    for (uint32_t done = 1; done > 0;) {
        if (machine::fat_read(volume, file, buffer, sizeof buffer, done) != 0) return std::nullopt;
        out.append(reinterpret_cast<const char*>(buffer), done);
    }
    return out;
}

// run_tool waits for mcopy to end, so the host file can be removed at once. The release has to
// follow the copy, or the volume could go on working from what it knew before.
void FatDisk::put(const std::string& target, const std::string& contents) {
    fs::path host = tree.file("put.tmp", contents);
    mcopy_in(image, host, target);
    fs::remove(host);
    machine::fat_release(volume, false);
}

// The year since 1980 is in the top 7 bits, then 4 bits of month and 5 of day: 0x5821 gives 44, 1
// and 1, so "2024-01-01".
std::string dos_date_text(uint16_t date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
    return text;
}

// The hour is in the top 5 bits and the minute in the next 6; the seconds below are dropped.
// 0x48A0 gives "9:05", with no leading zero on the hour.
std::string dos_time_text(uint16_t time) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", time >> 11, (time >> 5) & 0x3F);
    return text;
}

}  // namespace testing_support
