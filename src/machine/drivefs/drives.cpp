/*
 * Builds the drive table from the configuration and translates between DOS directories and host
 * paths. Setup fills the table first and then looks for the drive that contains the host working
 * directory, so that the program starts where the user stands. Both directions of translation walk
 * one level at a time through directory listings, since a DOS name and its host name can differ.
 * The rest reports on the table: where the program is, which kind of drive a path lies on, and
 * what to say at exit.
 */
#include "machine/drivefs/drives.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "machine/dosdefs/cp437.hpp"
#include "machine/dosdefs/dos_errors.hpp"
#include "machine/escaped_text.hpp"
#include "machine/fatimage/fat_volume.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/internal_error.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

// The configured directory wins; when getcwd fails the host root stands in, so the result is never
// empty.
std::string host_working_dir(const Machine& m) {
    if (!m.config.working_dir.empty()) return m.config.working_dir;
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return "/";
    return buffer;
}

// Resolves links and dots, giving an empty string when the path does not resolve. Both sides of
// the containment test below go through it, so they compare as plain text.
std::string real_path(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The DOS names of a host path below a drive's root, found by listing each directory on the
// way; nothing when a step is not a listed directory.
std::optional<std::vector<DosKey>> dos_names_of(Machine& m, const Drive& d, const std::filesystem::path& rel) {
    UniqueFd dir(::open(d.host_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return std::nullopt;
    std::vector<DosKey> names;
    for (const auto& part : rel) {
        std::string host = part.string();
        // A working directory equal to the root arrives as "." and leaves names empty, which is
        // the drive's root.
        if (host.empty() || host == ".") continue;
        std::shared_ptr<const DirListing> listing;
        if (listing_of(m.drives.host.listings, dir.fd, listing) != 0) return std::nullopt;
        // Points into the listing, which the shared_ptr keeps alive until the key has been copied.
        const ListedEntry* found = nullptr;
        for (const ListedEntry& e : listing->entries)
            if (e.host == host) found = &e;
        if (!found) return std::nullopt;
        // The path came from realpath and holds no links, so a link met here means the tree has
        // changed, and O_NOFOLLOW refuses it.
        UniqueFd next(::openat(dir.fd, host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return std::nullopt;
        dir = std::move(next);
        names.push_back(found->key);
    }
    return names;
}

// The start directory: the DOS form of the host working directory in the first drive from C
// whose root contains it, when no longer than DOS allows; else the root of C.
void choose_start_directory(Machine& m) {
    DriveTable& table = m.drives.table;
    // Set before the search, so that each early return and a search without a match leave C
    // current.
    table.current = 2;
    std::string cwd = real_path(host_working_dir(m));
    if (cwd.empty()) return;
    // Starts at 2, so A and B are never chosen as the start drive.
    for (int n = 2; n < LAST_DRIVE; ++n) {
        Drive* d = drive_at(m, n);
        if (!d || d->image) continue;
        std::string root = real_path(d->host_root);
        if (root.empty()) continue;
        std::filesystem::path rel = std::filesystem::path(cwd).lexically_relative(root);
        // With root /home/u, /home/u/x gives "x" and is inside; /home/v gives "../v" and is not.
        if (rel.empty() || *rel.begin() == "..") continue;
        std::optional<std::vector<DosKey>> names = dos_names_of(m, *d, rel);
        if (!names || !fits_as_directory(*names)) continue;
        d->current = *names;
        table.current = static_cast<uint8_t>(n);
        return;
    }
}

}  // namespace

// The pointer goes into the table itself, so changes through it last, and it must not be kept
// across drives_init.
Drive* drive_at(Machine& m, int number) {
    if (number < 0 || number >= LAST_DRIVE) return nullptr;
    auto& slot = m.drives.table.drives[static_cast<size_t>(number)];
    return slot ? &*slot : nullptr;
}

// Walks down from the root and stops at the first level that is no longer found, returning the
// deepest host path reached. An image drive gives an empty string.
std::string current_host_directory(Machine& m) {
    Drive* d = drive_at(m, m.drives.table.current);
    if (!d || d->image) return "";
    std::string path = d->host_root;
    UniqueFd dir(::open(d->host_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const DosKey& key : d->current) {
        std::shared_ptr<const DirListing> listing;
        if (!dir || listing_of(m.drives.host.listings, dir.fd, listing) != 0) break;
        const ListedEntry* entry = listing->find(key);
        if (!entry) break;
        dir.reset(::openat(dir.fd, entry->host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir) break;
        // A root of "/" already ends in a slash and must not get a second one.
        if (path.empty() || path.back() != '/') path += '/';
        path += entry->host;
    }
    return path;
}

Place current_place(Machine& m) {
    Place place;
    Drive* d = drive_at(m, m.drives.table.current);
    if (!d) return place;
    if (!d->image) {
        place.host_directory = current_host_directory(m);
        return place;
    }
    place.dos_directory = std::string(1, d->letter) + ":\\";
    for (size_t i = 0; i < d->current.size(); ++i)
        place.dos_directory += (i ? "\\" : "") + utf8_from_cp437(dos_text(d->current[i]));
    place.image = d->host_root;
    return place;
}

bool on_host_drive(Machine& m, std::string_view dos_path) {
    DosPath path;
    if (parse_dos_path(m, dos_path, true, path) != 0) return true;  // the host walk gives the error
    // A successful parse has checked that the drive is mapped, so the pointer is not null.
    return !drive_at(m, path.drive)->image;
}

// Image notes come first, one line per image that has one; host drives that kept attributes in
// memory share a single line, listed as "C:, E:".
std::string exit_notes(Machine& m) {
    std::string letters, images;
    for (int n = 0; n < LAST_DRIVE; ++n) {
        Drive* d = drive_at(m, n);
        if (d && d->image) {
            if (std::string note = fat_exit_note(*d->image); !note.empty())
                images += program_message(m, escaped_text(note)) + "\n";
            continue;
        }
        if (!d || !d->attributes_in_memory) continue;
        if (!letters.empty()) letters += ", ";
        letters += d->letter;
        letters += ':';
    }
    if (letters.empty()) return images;
    return images + program_message(m, "the file system of " + letters +
                                  " has no user extended attributes; hidden, system and archive changes "
                                  "there were kept in memory for this run only") +
           "\n";
}

void drives_init(Machine& m) {
    // Replaces the whole state, which drops open files, cached listings and the counters along
    // with the old table.
    m.drives = DriveState{};
    DriveTable& table = m.drives.table;
    std::vector<DriveMapping> map = m.config.drives;
    // Without any mapping, C is the working directory and D the whole host tree.
    if (map.empty()) map = {{'C', host_working_dir(m)}, {'D', "/"}};
    for (const DriveMapping& mapping : map) {
        Drive drive;
        drive.letter = mapping.letter;
        std::error_code ec;
        std::filesystem::path root = std::filesystem::absolute(mapping.host_dir, ec);
        drive.host_root = root.lexically_normal().string();
        // Normalizing keeps a trailing slash: /srv/ becomes /srv, while a lone "/" stays.
        if (drive.host_root.size() > 1 && drive.host_root.back() == '/') drive.host_root.pop_back();
        if (mapping.image) {
            drive.image = std::make_shared<FatVolume>();
            drive.image->path = drive.host_root;
        }
        if (auto label = m.config.labels.find(mapping.letter); label != m.config.labels.end())
            drive.label = cp437_from_utf8(label->second).value_or(label->second);
        if (auto g = m.config.geometry.find(mapping.letter); g != m.config.geometry.end()) drive.geometry = g->second;
        // The letter is the index, so it must be an upper-case A to Z; C lands in slot 2. When a
        // letter is mapped twice, the later mapping stands.
        table.drives[static_cast<size_t>(mapping.letter - 'A')] = drive;
    }
    // C is the fallback of the start directory search, so it must exist before that runs.
    if (!table.drives[2]) internal_error("drive C is not mapped");
    choose_start_directory(m);
}
}  // namespace machine
