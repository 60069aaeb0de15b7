// DOS names of host names: legal names kept, the case-collision rule, stable aliases and
// their clash rule, and the components the program gives.
#include "machine/hostfs/host_names.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "machine/hostfs/dir_listing.hpp"

namespace {

using namespace machine;

// Compares the host spelling byte for byte, so siblings that differ only in case are told apart.
std::string name_of(const DirListing& l, const std::string& host) {
    for (const ListedEntry& e : l.entries)
        if (e.host == host) return dos_text(e.key);
    return "(missing)";
}

// Names all hosts in one call, because the DOS name of one can depend on its siblings.
DirListing listing(std::initializer_list<const char*> hosts) {
    std::vector<ListedEntry> raw;
    for (const char* h : hosts) raw.push_back({h, {}, 0});
    return name_entries(std::move(raw));
}

TEST(HostNames, LegalNamesAreKeptUpperCased) {
    struct Case {
        const char* host;
        const char* dos;  // empty: needs an alias
    };
    // A base over 8 characters, an extension over 3, a second dot, a leading or trailing dot, a
    // space or a plus sign each rule a name out. Code page 437 has a capital for e acute (90h) but
    // none for a grave, so only the former can be kept in upper case.
    const Case cases[] = {
        {"README.TXT", "README.TXT"}, {"readme.txt", "README.TXT"}, {"A", "A"},
        {"12345678.123", "12345678.123"}, {"123456789", ""}, {"A.1234", ""},
        {"A.B.C", ""}, {".profile", ""}, {"NAME.", ""}, {"a b", ""}, {"a+b", ""},
        {"~$WORD.DOC", "~$WORD.DOC"}, {"caf\xC3\xA9.txt", "CAF\x90.TXT"}, {"\xC3\xA0.txt", ""},
        {"bad\xFF", ""}, {"\xE2\x98\x83", ""},  // a byte that is no UTF-8; a snowman
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::optional<DosKey> key = legal_dos_key(c.host);
        EXPECT_EQ(key ? dos_text(*key) : std::string(), c.dos);
    }
}

TEST(HostNames, CaseCollisionsKeepOneSpelling) {
    DirListing both = listing({"readme.txt", "README.TXT", "ReadMe.txt"});
    EXPECT_EQ(name_of(both, "README.TXT"), "README.TXT") << "the all-upper-case spelling";
    EXPECT_NE(name_of(both, "readme.txt"), "README.TXT");
    DirListing mixed = listing({"readme.txt", "ReadMe.txt"});
    // 'R' (52h) sorts before 'r' (72h), so ReadMe.txt takes the plain name and readme.txt gets its
    // first alias.
    EXPECT_EQ(name_of(mixed, "ReadMe.txt"), "README.TXT") << "else the bytewise first";
    EXPECT_EQ(name_of(mixed, "readme.txt"), dos_text(alias_key("readme.txt", 0)));
}

TEST(HostNames, AliasesClashOnlyAmongSiblings) {
    // Two long names whose first alias is the same.
    std::map<DosKey, std::string> seen;
    std::string a, b;
    // Tries numbered names until emplace finds an alias already present; the stored host and the
    // new one are then the pair. Sorting them into a and b fixes which must give way.
    for (int i = 0; a.empty(); ++i) {
        std::string host = "Long name " + std::to_string(i) + ".html";
        auto [it, fresh] = seen.emplace(alias_key(host, 0), host);
        if (!fresh) {
            a = std::min(it->second, host);
            b = std::max(it->second, host);
        }
    }
    // Listed alone, b keeps attempt 0, which shows that its later move to attempt 1 comes from its
    // sibling a.
    DirListing alone = listing({b.c_str()});
    DirListing together = listing({a.c_str(), b.c_str()});
    EXPECT_EQ(name_of(alone, b), dos_text(alias_key(b, 0)));
    EXPECT_EQ(name_of(together, a), dos_text(alias_key(a, 0)));
    EXPECT_EQ(name_of(together, b), dos_text(alias_key(b, 1))) << "the bytewise greater moves on";

    // The first host's legal name is exactly the other's first alias, so the alias has to move on.
    DirListing taken = listing({dos_text(alias_key("My File.txt", 0)).c_str(), "My File.txt"});
    EXPECT_EQ(name_of(taken, "My File.txt"), dos_text(alias_key("My File.txt", 1))) << "a legal name keeps its own";
}

// E5h first marks a deleted entry: an alias skips a leading character that gives it, and
// keeps it anywhere else.
TEST(HostNames, NoAliasBeginsWithTheDeletedMark) {
    struct Case {
        const char* host;
        const char* prefix;  // of the alias, up to "~"
    };
    // Sigma is E5h in code page 437. The literals are split after \x83 because a hex escape would
    // otherwise swallow the following a or b as further digits.
    const Case cases[] = {
        {"\xCF\x83x.txt", "X~"},           // σx.txt
        {"\xCF\x83\xCF\x83" "abc", "ABC~"},  // σσabc
        {"\xCF\x83", "~"},
        {"a\xCF\x83" "b c", "A\xE5" "B~"},
        {"Long name.txt", "LON~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The attempt number may change only what follows the tilde, so the prefix must hold for
        // all three.
        for (uint32_t attempt = 0; attempt < 3; ++attempt) {
            std::string alias = dos_text(alias_key(c.host, attempt));
            EXPECT_EQ(alias.substr(0, alias.find('~') + 1), c.prefix);
        }
        // The cast matters where char is signed: E5h would otherwise compare as a negative number.
        EXPECT_NE(static_cast<uint8_t>(name_of(listing({c.host}), c.host)[0]), 0xE5);
    }
}

TEST(HostNames, ComponentsAsTheProgramGivesThem) {
    struct Case {
        const char* text;
        bool wildcards;
        const char* dos;  // empty: refused
    };
    // A star fills the rest of its field with question marks, so "A*" becomes A and seven of them.
    // Overlong parts are refused, not cut, and a trailing dot is dropped here, although a host
    // name ending in one needs an alias.
    const Case cases[] = {
        {"readme.txt", false, "README.TXT"}, {"README.", false, "README"}, {"*.*", true, "????????.???"},
        {"*.*", false, ""}, {"A*.T?T", true, "A???????.T?T"}, {"TOOLONGNAME", false, ""}, {"A.TOOL", false, ""},
        {".", false, ""}, {"..", false, ""}, {"A B", false, ""}, {"", false, ""}, {"\x82T\x82", false, "\x90T\x90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<DosKey> key = parse_dos_component(c.text, c.wildcards);
        EXPECT_EQ(key ? dos_text(*key) : std::string(), c.dos);
    }
    // A new file gets a lower-case UTF-8 name: 8Eh, A umlaut, becomes the two bytes of its small
    // letter.
    EXPECT_EQ(new_host_name(*parse_dos_component("\x8ERGER.TXT", false)), "\xC3\xA4rger.txt");
}

}  // namespace
