/*
 * Checks a level.dat from front to back without building a tree, and can pick two version lists
 * out of its root on the way. A walker holds the bytes not yet read and each step cuts its share
 * off the front, so the calls must follow the order of the format exactly. Both entry points start
 * from the same header check, walk the root compound to its end tag and then demand that nothing
 * is left over.
 */
#include "formats/level_dat.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/leveldb_manifest.h"

namespace quarn {

namespace {

// payload() goes one call deeper for each list or compound it enters, so this bounds the stack a
// file can use. Depth 256 still passes; 257 throws.
constexpr int MAX_DEPTH = 256;

enum TagType : unsigned char {
    end = 0,
    byte_tag = 1,
    short_tag = 2,
    int_tag = 3,
    long_tag = 4,
    float_tag = 5,
    double_tag = 6,
    byte_array = 7,
    string_tag = 8,
    list = 9,
    compound = 10,
    int_array = 11,
    long_array = 12,
};

// Walks one NBT payload after another, checking that each lies within the bytes.
class NbtWalker {
public:
    explicit NbtWalker(std::string_view bytes) : rest_(bytes) {}

    bool done() const { return rest_.empty(); }

    unsigned char type() { return static_cast<unsigned char>(take(1).front()); }

    std::string_view name() { return take(unsigned_le(2)); }

    // A list's payload when it holds 32-bit whole numbers; otherwise the list is walked and nothing given.
    std::optional<std::vector<long long>> int_list(int depth) {
        unsigned char element = this->type();
        std::uint64_t elements = count();
        // An empty list may have end as its element type and gives nothing, while an int list
        // without elements gives an empty vector.
        if (element != int_tag) {
            if (element == end && elements != 0) throw FormatError("level.dat list of end tags");
            for (std::uint64_t i = 0; element != end && i < elements; ++i) payload(element, depth + 1);
            return std::nullopt;
        }
        // Grown as the numbers are read and not reserved from the count, which a file may
        // overstate.
        std::vector<long long> numbers;
        for (std::uint64_t i = 0; i < elements; ++i) {
            auto raw = static_cast<std::uint32_t>(unsigned_le(4));
            // Goes through 32 bits, so that ff ff ff ff becomes -1 and not 4294967295.
            numbers.push_back(static_cast<std::int32_t>(raw));
        }
        return numbers;
    }

    // Steps over one payload; the caller has already read the type and, for a compound's member,
    // the name.
    void payload(unsigned char type, int depth) {
        if (depth > MAX_DEPTH) throw FormatError("level.dat nests too deeply");
        switch (type) {
            case byte_tag: take(1); break;
            case short_tag: take(2); break;
            case int_tag:
            case float_tag: take(4); break;
            case long_tag:
            case double_tag: take(8); break;
            case byte_array: take(count()); break;
            case string_tag: take(unsigned_le(2)); break;
            // A count is below 2^31 and held in 64 bits, so the product cannot wrap and slip past
            // the length check in take().
            case int_array: take(count() * 4); break;
            case long_array: take(count() * 8); break;
            case list: {
                unsigned char element = this->type();
                std::uint64_t elements = count();
                if (element == end) {
                    if (elements != 0) throw FormatError("level.dat list of end tags");
                    break;
                }
                // Elements have no type or name of their own. Each takes at least one byte, so an
                // overstated count ends in an error once the bytes run out.
                for (std::uint64_t i = 0; i < elements; ++i) payload(element, depth + 1);
                break;
            }
            case compound:
                // An end tag has no name or payload, so the type is tested before either is read.
                for (unsigned char member = this->type(); member != end; member = this->type()) {
                    name();
                    payload(member, depth + 1);
                }
                break;
            default: throw FormatError("level.dat has an unknown tag type");
        }
    }

private:
    std::string_view take(std::uint64_t length) {
        // Must come before remove_prefix, which is undefined past the end of the view.
        if (length > rest_.size()) throw FormatError("level.dat is cut short");
        std::string_view taken = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return taken;
    }

    std::uint64_t unsigned_le(int bytes) {
        std::string_view raw = take(bytes);
        std::uint64_t value = 0;
        // Starts at the last byte, as the lowest comes first: 34 12 gives 0x12, then 0x1234.
        for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(raw[i]);
        return value;
    }

    // A signed 32-bit element count; a negative one is no count.
    std::uint64_t count() {
        std::uint64_t raw = unsigned_le(4);
        if (raw & 0x80000000u) throw FormatError("level.dat has a negative length");
        return raw;
    }

    std::string_view rest_;
};

}  // namespace

namespace {

// The walker at the root compound's first member, once the header is checked.
NbtWalker root_of(std::string_view file_bytes) {
    if (file_bytes.size() < 8) throw FormatError("level.dat header is cut short");
    std::uint64_t length = 0;
    // Bytes 4 to 7 hold the length; the storage version before them is not checked.
    for (int i = 7; i >= 4; --i) length = length << 8 | static_cast<unsigned char>(file_bytes[i]);
    if (length != file_bytes.size() - 8) throw FormatError("level.dat length does not match its header");
    NbtWalker walker(file_bytes.substr(8));
    if (walker.type() != compound) throw FormatError("level.dat root is not a compound");
    walker.name();
    return walker;
}

}  // namespace

void check_level_dat(std::string_view file_bytes) {
    NbtWalker walker = root_of(file_bytes);
    walker.payload(compound, 0);
    if (!walker.done()) throw FormatError("level.dat has bytes after its root");
}

LevelVersions read_level_versions(std::string_view file_bytes) {
    NbtWalker walker = root_of(file_bytes);
    LevelVersions versions;
    // Does the work of payload()'s compound case so that the names can be seen. Members are at
    // depth 1, as they are when check_level_dat starts the root at 0.
    for (unsigned char member = walker.type(); member != end; member = walker.type()) {
        std::string_view name = walker.name();
        if (member != list) {
            walker.payload(member, 1);
        } else if (name == "lastOpenedWithVersion") {
            // Should the name occur on two lists, the later one replaces the earlier, even with
            // nothing.
            versions.last_opened = walker.int_list(1);
        } else if (name == "MinimumCompatibleClientVersion") {
            versions.minimum_client = walker.int_list(1);
        } else {
            walker.int_list(1);
        }
    }
    if (!walker.done()) throw FormatError("level.dat has bytes after its root");
    return versions;
}

}  // namespace quarn
