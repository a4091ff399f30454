#include "engine/archive.h"

#include <gtest/gtest.h>
#include <lzf.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch.h"
#include "tools/archive_writer.h"

extern "C" const unsigned char embedded_test_source[];
extern "C" const unsigned int embedded_test_source_size;
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::vector<std::u16string> kPageNames = {
    u"index.htm",
    u"global.css",
    u"build/bundle.css",
    u"build/bundle.js",
    u"build/bundle.js.map",
    u"assets/tqm_logo.png",
    u"assets/tqm_logo_full.png",
    u"assets/tqm_loader.gif",
    u"assets/colorfull/success_icon.svg",
    u"assets/colorfull/error_icon.svg",
    u"assets/colorless/download.svg",
    u"assets/colorless/check.svg",
    u"assets/colorless/arrow_right.svg",
    u"assets/colorless/arrow_down.svg",
    u"assets/colorless/retry.svg",
    u"assets/tqm_logo.svg",
    u"assets/tqm_logo_full.svg",
    u"assets/colorfull/update_icon.svg",
    u"assets/colorfull/uninstall_icon.svg",
    u"assets/colorless/basket.svg",
};
const std::u16string kEmptyItem = u"assets/colorless/basket.svg";

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }   // ASCII names only

bool isImage(const std::u16string& name) { return name.ends_with(u".png") || name.ends_with(u".gif"); }

// Text items repeat themselves (LZF shrinks them); images are noise (LZF cannot).
Bytes contentOf(const std::u16string& name) {
    if (name == kEmptyItem) return {};
    Bytes out;
    if (isImage(name)) {
        std::mt19937 noise(static_cast<unsigned>(std::hash<std::u16string>{}(name)));
        for (int i = 0; i < 1500; ++i) out.push_back(static_cast<std::uint8_t>(noise()));
        return out;
    }
    for (int i = 0; i < 40; ++i) {
        const std::string line = "<line n=\"" + std::to_string(i) + "\">" + narrow(name) + "</line>\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

Bytes readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& file, const Bytes& data) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

int runPacker(const std::vector<std::string>& args) {
    std::vector<std::string> all{TAVRENA_PACK_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using ArchivePtr = std::unique_ptr<HSARCHIVE__, decltype(&SciterCloseArchive)>;

ArchivePtr open(const Bytes& bytes) {
    return ArchivePtr(SciterOpenArchive(bytes.data(), static_cast<UINT>(bytes.size())), &SciterCloseArchive);
}

std::optional<Bytes> item(HSARCHIVE arc, const std::u16string& name) {
    const BYTE* data = nullptr;
    UINT length = 1234;
    if (!SciterGetArchiveItem(arc, name.c_str(), &data, &length)) return std::nullopt;
    return Bytes(data, data + length);
}

std::uint16_t get16(const Bytes& a, std::size_t at) { return static_cast<std::uint16_t>(a[at] | a[at + 1] << 8); }
std::uint32_t get32(const Bytes& a, std::size_t at) {
    return get16(a, at) | static_cast<std::uint32_t>(get16(a, at + 2)) << 16;
}
void set16(Bytes& a, std::size_t at, std::uint16_t v) {
    a[at] = static_cast<std::uint8_t>(v);
    a[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void set32(Bytes& a, std::size_t at, std::uint32_t v) {
    set16(a, at, static_cast<std::uint16_t>(v));
    set16(a, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void put16(Bytes& a, std::uint16_t v) {
    a.resize(a.size() + 2);
    set16(a, a.size() - 2, v);
}
void put32(Bytes& a, std::uint32_t v) {
    a.resize(a.size() + 4);
    set32(a, a.size() - 4, v);
}

struct Record {
    std::uint32_t offset, stored, unpacked;
};

Record record(const Bytes& a, std::size_t number) {
    const std::size_t at = 12 + 8 * std::size_t{get32(a, 4)} + 12 * (number - 1);
    return {get32(a, at), get32(a, at + 4), get32(a, at + 8)};
}

// An in-order walk of the name tree straight from the bytes: the names it holds, with the
// item number at each name's end. A sound tree yields the names sorted.
using Walked = std::vector<std::pair<std::u16string, int>>;
void walkTree(const Bytes& a, std::uint16_t node, const std::u16string& prefix, Walked& out) {
    if (node == 0xFFFF) return;
    const std::size_t at = 8 + 8 * std::size_t{node};
    const char16_t ch = get16(a, at);
    walkTree(a, get16(a, at + 2), prefix, out);
    if (ch == 0)
        out.emplace_back(prefix, get16(a, at + 4));
    else
        walkTree(a, get16(a, at + 4), prefix + ch, out);
    walkTree(a, get16(a, at + 6), prefix, out);
}

const std::vector<std::u16string> kAbsentPageNames = {
    u"", u"assets", u"assets/", u"index.ht", u"index.htm/", u"index.html", u"Index.htm",
    u"/index.htm", u"build/bundle.js.ma", u"build/bundle", u"global.cs", u"assets/tqm_logo",
};

TEST(ArchivePacker, PacksAFolderThatTheEngineReadsBack) {
    testsupport::ScratchDir dir;
    for (const auto& name : kPageNames) writeFile(dir / "pages" / narrow(name), contentOf(name));
    fs::create_directories(dir / "pages" / "assets" / "no_files_here");

    ASSERT_EQ(runPacker({(dir / "pages").string(), (dir / "app.archive").string()}), 0);
    const Bytes bytes = readFile(dir / "app.archive");
    ArchivePtr arc = open(bytes);
    ASSERT_TRUE(arc);

    for (const auto& name : kPageNames) {
        SCOPED_TRACE(narrow(name));
        EXPECT_EQ(item(arc.get(), name), contentOf(name));
    }
    for (const auto& name : kAbsentPageNames) EXPECT_FALSE(item(arc.get(), name)) << narrow(name);

    // Compressed only where it pays: the text shrinks, the noise and the empty item are stored.
    std::vector<std::u16string> sorted = kPageNames;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(get32(bytes, 8 + 8 * std::size_t{get32(bytes, 4)}), 20u);
    for (std::size_t n = 1; n <= sorted.size(); ++n) {
        SCOPED_TRACE(narrow(sorted[n - 1]));
        const Record r = record(bytes, n);
        const std::size_t size = contentOf(sorted[n - 1]).size();
        if (isImage(sorted[n - 1]) || size == 0) {
            EXPECT_EQ(r.unpacked, 0u);
            EXPECT_EQ(r.stored, size);
        } else {
            EXPECT_EQ(r.unpacked, size);
            EXPECT_LT(r.stored, size);
        }
    }
}

TEST(ArchivePacker, FailsWithoutWritingOnBadArguments) {
    testsupport::ScratchDir dir;
    EXPECT_NE(runPacker({(dir / "missing").string(), (dir / "out.archive").string()}), 0);
    EXPECT_NE(runPacker({(dir / "missing").string()}), 0);
    EXPECT_FALSE(fs::exists(dir / "out.archive"));
}

TEST(ArchiveWriter, PageNamesGiveOneNodePerPrefixAndNumbersInNameOrder) {
    std::vector<tools::ArchiveEntry> entries;
    for (const auto& name : kPageNames) entries.push_back({name, contentOf(name)});
    const Bytes bytes = tools::writeArchive(entries);

    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("SAr\0", 4));
    EXPECT_EQ(get32(bytes, 4), 243u);

    Walked walked;
    walkTree(bytes, 0, u"", walked);
    std::vector<std::u16string> sorted = kPageNames;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(walked.size(), sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(walked[i].first, sorted[i]);
        EXPECT_EQ(walked[i].second, static_cast<int>(i + 1));
    }
    EXPECT_EQ(walked.front().first, u"assets/colorfull/error_icon.svg");
    EXPECT_EQ(walked.back().first, u"index.htm");

    // Item data follows the records in item order, with no gaps.
    std::uint32_t next = 12 + 8 * 243 + 12 * 20;
    for (std::size_t n = 1; n <= 20; ++n) {
        const Record r = record(bytes, n);
        EXPECT_EQ(r.offset, next);
        next += r.stored;
    }
    EXPECT_EQ(next, bytes.size());
}

TEST(ArchiveWriter, RefusesNamesTheTreeCannotHold) {
    const std::vector<std::pair<const char*, std::vector<std::u16string>>> cases = {
        {"empty name", {u"a", u""}},
        {"zero inside a name", {std::u16string(u"a\0b", 3)}},
        {"same name twice", {u"index.htm", u"a", u"index.htm"}},
    };
    for (const auto& [what, names] : cases) {
        std::vector<tools::ArchiveEntry> entries;
        for (const auto& n : names) entries.push_back({n, {1, 2, 3}});
        EXPECT_THROW(tools::writeArchive(entries), std::invalid_argument) << what;
    }
}

TEST(ArchiveWriter, NoItemsGiveAnArchiveWhereNothingIsFound) {
    const Bytes bytes = tools::writeArchive({});
    EXPECT_EQ(bytes, (Bytes{'S', 'A', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ArchivePtr arc = open(bytes);
    ASSERT_TRUE(arc);
    EXPECT_FALSE(item(arc.get(), u"index.htm"));
    EXPECT_FALSE(item(arc.get(), u""));
}

// Three items written field by field: "a" stored, "ab" compressed with LZF, "c" empty.
//   node 0 'a' (hi 4) -> 1 end of "a" (hi 2) ; 2 'b' -> 3 end of "ab" ; 4 'c' -> 5 end of "c"
const std::string kPackedText = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "again and again ";
    return s;
}();

struct HandMade {
    Bytes bytes;
    std::size_t nodesAt = 8, itemCountAt, recordsAt, packedAt;
    std::size_t node(int i) const { return nodesAt + 8 * static_cast<std::size_t>(i); }
    std::size_t rec(int number) const { return recordsAt + 12 * static_cast<std::size_t>(number - 1); }
};

HandMade handMade() {
    HandMade h;
    Bytes packed(kPackedText.size());
    packed.resize(lzf_compress(kPackedText.data(), static_cast<unsigned>(kPackedText.size()), packed.data(),
                               static_cast<unsigned>(packed.size())));
    EXPECT_FALSE(packed.empty());

    Bytes& a = h.bytes;
    a = {'S', 'A', 'r', 0};
    put32(a, 6);
    const std::uint16_t none = 0xFFFF;
    const std::uint16_t nodes[6][4] = {
        {u'a', none, 1, 4}, {0, none, 1, 2}, {u'b', none, 3, none},
        {0, none, 2, none}, {u'c', none, 5, none}, {0, none, 3, none},
    };
    for (const auto& n : nodes)
        for (std::uint16_t field : n) put16(a, field);
    h.itemCountAt = a.size();
    put32(a, 3);
    h.recordsAt = a.size();
    const std::uint32_t dataAt = static_cast<std::uint32_t>(a.size() + 36);
    const std::uint32_t packedSize = static_cast<std::uint32_t>(packed.size());
    for (std::uint32_t field : {dataAt, 5u, 0u, dataAt + 5, packedSize, static_cast<std::uint32_t>(kPackedText.size()),
                                dataAt + 5 + packedSize, 0u, 0u})
        put32(a, field);
    a.insert(a.end(), {'h', 'e', 'l', 'l', 'o'});
    h.packedAt = a.size();
    a.insert(a.end(), packed.begin(), packed.end());
    return h;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ArchiveReader, ReadsAnArchiveWrittenFieldByField) {
    const HandMade h = handMade();
    ArchivePtr arc = open(h.bytes);
    ASSERT_TRUE(arc);

    const std::vector<std::pair<std::u16string, std::optional<Bytes>>> cases = {
        {u"a", text("hello")}, {u"ab", text(kPackedText)}, {u"c", Bytes{}},
        {u"", std::nullopt},   {u"b", std::nullopt},       {u"abc", std::nullopt},
        {u"ac", std::nullopt}, {u"aa", std::nullopt},      {u"d", std::nullopt},
        {u"A", std::nullopt},  {u"c\x00ff", std::nullopt}, {u"\xffff", std::nullopt},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(item(arc.get(), name), want) << narrow(name);

    // Stored items are served in place; an unpacked item is made once and stays put.
    const BYTE* first = nullptr;
    const BYTE* again = nullptr;
    UINT length = 0;
    ASSERT_TRUE(SciterGetArchiveItem(arc.get(), u"a", &first, &length));
    EXPECT_EQ(first, h.bytes.data() + get32(h.bytes, h.rec(1)));
    ASSERT_TRUE(SciterGetArchiveItem(arc.get(), u"ab", &first, &length));
    ASSERT_TRUE(SciterGetArchiveItem(arc.get(), u"ab", &again, &length));
    EXPECT_EQ(first, again);
}

TEST(ArchiveReader, RefusesMalformedArchives) {
    const HandMade h = handMade();
    const std::size_t end = h.bytes.size();
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> cases = {
        {"wrong magic", [](Bytes& a) { a[2] = 'R'; }},
        {"magic without its zero", [](Bytes& a) { a[3] = '!'; }},
        {"node count past the end", [](Bytes& a) { set32(a, 4, 0xFFFFFFFF); }},
        {"one node too many", [](Bytes& a) { set32(a, 4, 7); }},
        {"more nodes than 16 bits address", [](Bytes& a) { set32(a, 4, 0x10000); }},
        {"item count past the end", [&](Bytes& a) { set32(a, h.itemCountAt, 0xFFFFFFFF); }},
        {"link to a node that does not exist", [&](Bytes& a) { set16(a, h.node(0) + 6, 6); }},
        {"end node with item 0", [&](Bytes& a) { set16(a, h.node(1) + 4, 0); }},
        {"end node past the last item", [&](Bytes& a) { set16(a, h.node(5) + 4, 4); }},
        {"link back to the root", [&](Bytes& a) { set16(a, h.node(4) + 6, 0); }},
        {"node with two parents", [&](Bytes& a) { set16(a, h.node(2) + 6, 4); }},
        {"node that is its own child", [&](Bytes& a) { set16(a, h.node(2) + 2, 2); }},
        {"item data past the end", [&](Bytes& a) { set32(a, h.rec(3), static_cast<std::uint32_t>(end + 1)); }},
        {"item size past the end", [&](Bytes& a) { set32(a, h.rec(1) + 4, 0xFFFFFFFF); }},
        {"item offset wrapping round", [&](Bytes& a) { set32(a, h.rec(2), 0xFFFFFFF0); }},
        {"item data inside the header", [&](Bytes& a) { set32(a, h.rec(1), 0); }},
        {"unpacked size LZF cannot reach", [&](Bytes& a) { set32(a, h.rec(2) + 8, 0xFFFFFFFF); }},
        {"compressed item of no bytes", [&](Bytes& a) { set32(a, h.rec(3) + 8, 10); }},
    };
    ASSERT_TRUE(open(h.bytes));
    for (const auto& [what, spoil] : cases) {
        Bytes bytes = h.bytes;
        spoil(bytes);
        EXPECT_FALSE(open(bytes)) << what;
    }
    EXPECT_FALSE(SciterOpenArchive(nullptr, 100));
}

TEST(ArchiveReader, RefusesEveryTruncation) {
    const Bytes bytes = handMade().bytes;
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(SciterOpenArchive(bytes.data(), static_cast<UINT>(length))) << length;
}

TEST(ArchiveReader, DoesNotServeACompressedItemThatUnpacksWrong) {
    const auto recordUnpacked = [](HandMade& h, std::size_t size) {
        set32(h.bytes, h.rec(2) + 8, static_cast<std::uint32_t>(size));
    };
    const std::vector<std::pair<const char*, std::function<void(HandMade&)>>> cases = {
        {"unpacks shorter than recorded", [&](HandMade& h) { recordUnpacked(h, kPackedText.size() + 1); }},
        {"unpacks longer than recorded", [&](HandMade& h) { recordUnpacked(h, kPackedText.size() - 1); }},
        {"back reference before the start", [](HandMade& h) {
             h.bytes[h.packedAt] = 0xE0;
             h.bytes[h.packedAt + 1] = 0xFF;
         }},
    };
    for (const auto& [what, spoil] : cases) {
        HandMade h = handMade();
        spoil(h);
        ArchivePtr arc = open(h.bytes);
        ASSERT_TRUE(arc) << what;
        EXPECT_FALSE(item(arc.get(), u"ab")) << what;
        EXPECT_FALSE(item(arc.get(), u"ab")) << what << " (asked again)";
        EXPECT_EQ(item(arc.get(), u"a"), text("hello")) << what;
    }
}

TEST(ArchiveReader, SurvivesAnyByteSpoiled) {
    const Bytes good = handMade().bytes;
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes bytes = good;
            bytes[at] ^= flip;
            ArchivePtr arc = open(bytes);
            if (!arc) continue;
            for (const char16_t* name : {u"a", u"ab", u"c", u"", u"abc", u"b"}) item(arc.get(), name);
        }
    }
}

TEST(ArchiveReader, RefusesMissingArguments) {
    const HandMade h = handMade();
    ArchivePtr arc = open(h.bytes);
    ASSERT_TRUE(arc);
    const BYTE* data = nullptr;
    UINT length = 0;
    EXPECT_FALSE(SciterGetArchiveItem(nullptr, u"a", &data, &length));
    EXPECT_FALSE(SciterGetArchiveItem(arc.get(), nullptr, &data, &length));
    EXPECT_FALSE(SciterGetArchiveItem(arc.get(), u"a", nullptr, &length));
    EXPECT_FALSE(SciterGetArchiveItem(arc.get(), u"a", &data, nullptr));
    EXPECT_FALSE(SciterCloseArchive(nullptr));
}

TEST(Embed, CompilesAFileInAsItsBytes) {
    const Bytes file = readFile(EMBEDDED_SOURCE);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Bytes(embedded_test_source, embedded_test_source + embedded_test_source_size), file);
    EXPECT_EQ(embedded_test_source[embedded_test_source_size], 0);
}

}  // namespace
