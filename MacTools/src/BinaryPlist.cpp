// SPDX-License-Identifier: MIT
#include "mactools/BinaryPlist.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "diskcore/foundation/Utf8.h"
#include "mactools/Journal.h"

namespace mactools::BinaryPlist {

namespace {

// Converts between a PlistObject tree and the bytes of a bplist00 binary property list. When
// encoding, Writer::add() walks the tree, numbers the objects and notes which children a container
// refers to; finish() then fills in those references and appends the offset table and the 32-byte
// trailer. When decoding, Reader::read() checks the trailer, and object() follows references from
// the top object through the offset table. A failure anywhere ends the whole conversion with an
// empty result, not a partial one. finish() alters the stored bodies, so it may run once per
// Writer, after the last add().
constexpr double kReferenceOffset = 978307200.0;  // 2001-01-01 in Unix time

// Writes only the low `bytes` bytes, highest first, so the caller must pick a width that holds the
// value: 0x1234 in 2 bytes becomes 12 34.
void appendBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Only 1, 2, 4 and 8 are returned because integer() stores the width as a power of two; a 3-byte
// value therefore takes 4.
int bytesFor(uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFFull) return 4;
    return 8;
}

// Expects valid UTF-8, which add() ensures by calling sanitized() first. The lead byte gives the
// number of continuation bytes, and each of those adds six bits.
std::u16string utf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        uint8_t c = text[i];
        uint32_t cp;
        int extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; extra = 1; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; extra = 2; }
        else { cp = c & 0x07; extra = 3; }
        // The size test keeps a sequence cut off at the end of the text from being read past it.
        for (int k = 0; k < extra && i + 1 + k < text.size(); ++k) {
            cp = (cp << 6) | (uint8_t(text[i + 1 + k]) & 0x3F);
        }
        i += 1 + extra;
        // Code points above U+FFFF need a surrogate pair. U+1F600 leaves 0xF600 after the
        // subtraction; its top ten bits give D83D and its low ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

// Object numbers are positions in `objects`. The root is added first and gets number 0, which
// finish() relies on when it writes 0 as the top object.
class Writer {
public:
    std::vector<std::string> objects;

    // Adds the object (and its children) and returns its number.
    std::optional<uint64_t> add(const PlistObject& object) {
        // The slot is reserved before the children are added, so a parent has a lower number than
        // its children. The body is built in a local string and stored by index at the end,
        // because the recursive calls can reallocate `objects`.
        uint64_t index = objects.size();
        objects.emplace_back();
        std::string body;
        const auto& s = object.storage();
        if (auto* dict = std::get_if<PlistObject::Dictionary>(&s)) {
            std::vector<uint64_t> keys, values;
            for (const auto& [key, value] : *dict) {
                // A key becomes a string object of its own. Equal strings are not shared, so a key
                // used in two dictionaries is written twice.
                auto k = add(PlistObject(PlistObject::Storage(key)));
                auto v = add(value);
                if (!k || !v) return std::nullopt;
                keys.push_back(*k);
                values.push_back(*v);
            }
            header(body, 0xD, dict->size());
            // The format wants all key references first, then all values in the same order. They
            // are only noted here, since their width depends on the final object count.
            refs.push_back({index, keys});
            refs.back().second.insert(refs.back().second.end(), values.begin(), values.end());
        } else if (auto* array = std::get_if<PlistObject::Array>(&s)) {
            std::vector<uint64_t> items;
            for (const auto& value : *array) {
                auto v = add(value);
                if (!v) return std::nullopt;
                items.push_back(*v);
            }
            header(body, 0xA, array->size());
            refs.push_back({index, items});
        } else if (auto* text = std::get_if<std::string>(&s)) {
            if (diskcore::utf8::isAscii(*text)) {
                header(body, 0x5, text->size());
                body += *text;
            } else {
                // The count in the header is in UTF-16 units, not bytes or characters, so a
                // character that needs a surrogate pair counts as two.
                auto units = utf16(diskcore::utf8::sanitized(*text));
                header(body, 0x6, units.size());
                for (char16_t u : units) appendBigEndian(body, u, 2);
            }
        } else if (auto* number = std::get_if<int64_t>(&s)) {
            integer(body, *number);
        } else if (auto* big = std::get_if<PlistObject::OutOfRangeInteger>(&s)) {
            // Accepts digits only, so a minus sign fails the encoding. If the multiplication
            // wraps, dividing by ten no longer gives the previous value: 18446744073709551616
            // wraps to 0 on its last digit and is refused, while a number one lower still fits.
            uint64_t value = 0;
            for (char c : big->text) {
                if (c < '0' || c > '9') return std::nullopt;
                uint64_t next = value * 10 + uint64_t(c - '0');
                if (next / 10 != value) return std::nullopt;
                value = next;
            }
            // Eight-byte integers are read as signed, so a value above INT64_MAX takes the 16-byte
            // form with a zero upper half.
            body += char(0x14);
            appendBigEndian(body, 0, 8);
            appendBigEndian(body, value, 8);
        } else if (auto* real = std::get_if<double>(&s)) {
            body += char(0x23);
            appendBigEndian(body, std::bit_cast<uint64_t>(*real), 8);
        } else if (auto* flag = std::get_if<bool>(&s)) {
            body += char(*flag ? 0x09 : 0x08);
        } else if (auto* data = std::get_if<PlistObject::Data>(&s)) {
            header(body, 0x4, data->bytes.size());
            body += data->bytes;
        } else if (auto* date = std::get_if<PlistObject::DateText>(&s)) {
            // Dates are stored as a double counting seconds from 2001, so Unix time 978307260 is
            // written as 60.0. A date that can't be parsed fails the whole encoding.
            auto unix = parseIsoDate(date->iso8601);
            if (!unix) return std::nullopt;
            body += char(0x33);
            appendBigEndian(body, std::bit_cast<uint64_t>(double(*unix) - kReferenceOffset), 8);
        }
        objects[index] = std::move(body);
        return index;
    }

    std::string finish() {
        // References must be appended before any offset is measured, because they lengthen the
        // container bodies.
        int refSize = bytesFor(objects.size());
        for (auto& [index, list] : refs) {
            for (uint64_t ref : list) appendBigEndian(objects[index], ref, refSize);
        }
        std::string out = "bplist00";
        std::vector<uint64_t> offsets;
        for (const auto& body : objects) {
            offsets.push_back(out.size());
            out += body;
        }
        uint64_t tableOffset = out.size();
        // The table starts after every object, so a width that holds its offset holds all the
        // object offsets too.
        int offsetSize = bytesFor(tableOffset);
        for (uint64_t offset : offsets) appendBigEndian(out, offset, offsetSize);
        // The trailer is 32 bytes: six zeros, the two widths, then the object count, the top
        // object's number and the table offset at 8 bytes each. read() finds these fields by
        // position from the end.
        out.append(6, '\0');
        out += char(offsetSize);
        out += char(refSize);
        appendBigEndian(out, objects.size(), 8);
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    // For each container, its object number and the child numbers still to be appended to its
    // body.
    std::vector<std::pair<uint64_t, std::vector<uint64_t>>> refs;

    // Negative numbers take the full 8 bytes in two's complement, because shorter widths are read
    // back as unsigned. 300 needs 2 bytes and becomes 11 01 2C, the low nibble of the marker being
    // the power of two.
    static void integer(std::string& out, int64_t value) {
        if (value < 0) {
            out += char(0x13);
            appendBigEndian(out, uint64_t(value), 8);
            return;
        }
        int bytes = bytesFor(uint64_t(value));
        out += char(0x10 | std::countr_zero(unsigned(bytes)));
        appendBigEndian(out, uint64_t(value), bytes);
    }

    // A low nibble of 15 means that an integer object with the count follows, so only 0 to 14 fit
    // in the marker. An ASCII string of 20 bytes starts with 5F 10 14.
    static void header(std::string& out, int type, uint64_t count) {
        if (count < 15) {
            out += char((type << 4) | int(count));
            return;
        }
        out += char((type << 4) | 0xF);
        integer(out, int64_t(count));
    }
};

// Holds a view and not a copy, so the bytes must outlive the Reader.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<PlistObject> read() {
        if (m_bytes.size() < 8 + 32 || m_bytes.substr(0, 8) != "bplist00") return std::nullopt;
        auto trailer = m_bytes.substr(m_bytes.size() - 32);
        m_offsetSize = uint8_t(trailer[6]);
        m_refSize = uint8_t(trailer[7]);
        m_count = be(trailer, 8, 8);
        uint64_t top = be(trailer, 16, 8);
        m_table = be(trailer, 24, 8);
        // The order of these tests matters: the width is known to be nonzero before the division,
        // and the table to start before the trailer before the subtraction. Dividing instead of
        // multiplying avoids overflow, and it limits m_count by the input size before m_active is
        // allocated.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || top >= m_count ||
            m_table < 8 || m_table >= m_bytes.size() - 32 ||
            m_count > (m_bytes.size() - 32 - m_table) / m_offsetSize) {
            return std::nullopt;
        }
        m_active.assign(m_count, false);
        return object(top, 0);
    }

private:
    // Does no bounds check; callers test the range first. More than 8 bytes would push the upper
    // ones out.
    uint64_t be(std::string_view from, size_t at, size_t size) const {
        uint64_t n = 0;
        for (size_t i = 0; i < size; ++i) n = (n << 8) | uint8_t(from[at + i]);
        return n;
    }

    // Objects must end before the offset table, so that is the limit and not the end of the input.
    // Subtracting keeps a huge `size` from wrapping the sum.
    bool has(uint64_t at, uint64_t size) const {
        return at <= m_table && size <= m_table - at;
    }

    // The count of a container or string: the low nibble, or an integer
    // object after it. Advances `at` past the header.
    std::optional<uint64_t> count(uint8_t marker, uint64_t& at) const {
        uint64_t n = marker & 0x0F;
        ++at;
        if (n != 0x0F) return n;
        if (!has(at, 1)) return std::nullopt;
        uint8_t intMarker = uint8_t(m_bytes[at]);
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return std::nullopt;
        uint64_t size = 1ull << (intMarker & 0x0F);
        if (!has(at + 1, size)) return std::nullopt;
        n = be(m_bytes, at + 1, size);
        at += 1 + size;
        return n;
    }

    // Checking against m_count here lets object() index m_active and the offset table without a
    // test of its own.
    std::optional<uint64_t> ref(uint64_t at, uint64_t i) const {
        uint64_t r = be(m_bytes, at + i * m_refSize, m_refSize);
        if (r >= m_count) return std::nullopt;
        return r;
    }

    std::optional<PlistObject> object(uint64_t number, int depth) {
        // An object already marked active is one of its own ancestors, so following it would never
        // end. The depth limit bounds the recursion for long chains without a cycle.
        if (depth > 256 || m_active[number]) return std::nullopt;
        uint64_t at = be(m_bytes, m_table + number * m_offsetSize, m_offsetSize);
        if (at < 8 || !has(at, 1)) return std::nullopt;
        uint8_t marker = uint8_t(m_bytes[at]);
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08) return PlistObject(PlistObject::Storage(false));
                if (marker == 0x09) return PlistObject(PlistObject::Storage(true));
                return std::nullopt;
            case 0x1: {
                uint64_t size = 1ull << (marker & 0x0F);
                if ((marker & 0x0F) > 4 || !has(at + 1, size)) return std::nullopt;
                if (size == 16) {
                    // Only values that fit in 64 unsigned bits are accepted. Those above INT64_MAX
                    // are kept as decimal text, the form add() turns back into a 16-byte integer.
                    uint64_t high = be(m_bytes, at + 1, 8), low = be(m_bytes, at + 9, 8);
                    if (high != 0) return std::nullopt;
                    if (low <= uint64_t(INT64_MAX)) return PlistObject(PlistObject::Storage(int64_t(low)));
                    return PlistObject(PlistObject::Storage(PlistObject::OutOfRangeInteger{std::to_string(low)}));
                }
                uint64_t raw = be(m_bytes, at + 1, size);
                // Widths below 8 bytes come out as non-negative, so a single FF is 255; eight
                // bytes of FF give -1.
                return PlistObject(PlistObject::Storage(int64_t(raw)));
            }
            case 0x2: {
                if (marker == 0x22 && has(at + 1, 4)) {
                    return PlistObject(PlistObject::Storage(
                        double(std::bit_cast<float>(uint32_t(be(m_bytes, at + 1, 4))))));
                }
                if (marker == 0x23 && has(at + 1, 8)) {
                    return PlistObject(PlistObject::Storage(std::bit_cast<double>(be(m_bytes, at + 1, 8))));
                }
                return std::nullopt;
            }
            case 0x3: {
                if (marker != 0x33 || !has(at + 1, 8)) return std::nullopt;
                double seconds = std::bit_cast<double>(be(m_bytes, at + 1, 8));
                // Written as a negated range so that NaN, which fails both comparisons, is refused
                // as well. The limit also keeps the conversion to int64_t in range; fractions of a
                // second are dropped.
                if (!(seconds > -1e12 && seconds < 1e12)) return std::nullopt;
                return PlistObject(PlistObject::Storage(
                    PlistObject::DateText{isoDate(int64_t(seconds + kReferenceOffset))}));
            }
            case 0x4: {
                auto n = count(marker, at);
                if (!n || !has(at, *n)) return std::nullopt;
                return PlistObject(PlistObject::Storage(PlistObject::Data{std::string(m_bytes.substr(at, *n))}));
            }
            case 0x5: {
                auto n = count(marker, at);
                if (!n || !has(at, *n)) return std::nullopt;
                return PlistObject(PlistObject::Storage(diskcore::utf8::sanitized(m_bytes.substr(at, *n))));
            }
            case 0x6: {
                auto n = count(marker, at);
                // Testing n against m_table first keeps n * 2 from wrapping to a small number that
                // would pass has().
                if (!n || *n > m_table || !has(at, *n * 2)) return std::nullopt;
                std::string text;
                for (uint64_t i = 0; i < *n; ++i) {
                    uint32_t unit = uint32_t(be(m_bytes, at + 2 * i, 2));
                    // A high surrogate joins with the unit after it only if that is a low one:
                    // D83D DE00 gives U+1F600. A surrogate left without a partner becomes U+FFFD
                    // below.
                    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < *n) {
                        uint32_t low = uint32_t(be(m_bytes, at + 2 * (i + 1), 2));
                        if (low >= 0xDC00 && low < 0xE000) {
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                            ++i;
                        }
                    }
                    if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
                    diskcore::utf8::appendCodePoint(text, unit);
                }
                return PlistObject(PlistObject::Storage(std::move(text)));
            }
            case 0xA:
            case 0xD: {
                bool dict = (marker >> 4) == 0xD;
                auto n = count(marker, at);
                uint64_t slots = n ? *n * (dict ? 2 : 1) : 0;
                // An array may name an object more than once, so n can exceed m_count, but no more
                // than twofold. That bound also keeps the slot arithmetic from overflowing.
                if (!n || *n > m_count * 2 || !has(at, slots * m_refSize)) return std::nullopt;
                m_active[number] = true;
                std::optional<PlistObject> result;
                if (dict) {
                    PlistObject::Dictionary entries;
                    for (uint64_t i = 0; i < *n; ++i) {
                        // Values follow all the keys: with 3 entries, the value of entry 1 is in
                        // slot 4.
                        auto k = ref(at, i), v = ref(at, *n + i);
                        if (!k || !v) return std::nullopt;
                        auto key = object(*k, depth + 1);
                        if (!key || !key->string()) return std::nullopt;
                        auto value = object(*v, depth + 1);
                        if (!value) return std::nullopt;
                        entries.emplace_back(*key->string(), std::move(*value));
                    }
                    result = PlistObject(PlistObject::Storage(std::move(entries)));
                } else {
                    PlistObject::Array items;
                    for (uint64_t i = 0; i < *n; ++i) {
                        auto r = ref(at, i);
                        if (!r) return std::nullopt;
                        auto value = object(*r, depth + 1);
                        if (!value) return std::nullopt;
                        items.push_back(std::move(*value));
                    }
                    result = PlistObject(PlistObject::Storage(std::move(items)));
                }
                // Cleared so that a sibling can refer to the same object again. The early returns
                // above leave it set, which does no harm because they end the whole decoding.
                m_active[number] = false;
                return result;
            }
            default:
                return std::nullopt;
        }
    }

    std::string_view m_bytes;
    int m_offsetSize = 0;
    int m_refSize = 0;
    uint64_t m_count = 0;
    // Start of the offset table, and also the end of the area where objects may lie.
    uint64_t m_table = 0;
    std::vector<bool> m_active;
};

}  // namespace

std::optional<std::string> encode(const PlistObject& object) {
    Writer writer;
    if (!writer.add(object)) return std::nullopt;
    return writer.finish();
}

std::optional<PlistObject> decode(std::string_view bytes) {
    return Reader(bytes).read();
}

}  // namespace mactools::BinaryPlist
