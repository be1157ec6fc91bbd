#pragma once
// A small PNG reader for the end-to-end tests, which link no image library: 8-bit RGB/RGBA,
// non-interlaced (what the program writes), with its own inflate.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Pixels {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> data;  // rows of width * channels bytes
};

namespace detail {

class Inflater {
public:
    Inflater(const uint8_t* in, size_t n) : m_in(in), m_n(n) {}

    bool run(std::vector<uint8_t>& out) {
        int last = 0;
        do {
            last = bits(1);
            int type = bits(2);
            bool ok = type == 0 ? stored(out) : type == 1 ? fixed(out) : type == 2 ? dynamic(out) : false;
            if (!ok || m_error) return false;
        } while (!last);
        return !m_error;
    }

private:
    struct Huffman {
        std::vector<short> count, symbol;
    };

    int bits(int need) {
        long val = m_bitBuf;
        while (m_bitCnt < need) {
            if (m_pos >= m_n) {
                m_error = true;
                return 0;
            }
            val |= long(m_in[m_pos++]) << m_bitCnt;
            m_bitCnt += 8;
        }
        m_bitBuf = int(val >> need);
        m_bitCnt -= need;
        return int(val & ((1L << need) - 1));
    }

    bool stored(std::vector<uint8_t>& out) {
        m_bitBuf = 0;
        m_bitCnt = 0;
        if (m_pos + 4 > m_n) return false;
        unsigned len = m_in[m_pos] | (m_in[m_pos + 1] << 8);
        m_pos += 4;
        if (m_pos + len > m_n) return false;
        out.insert(out.end(), m_in + m_pos, m_in + m_pos + len);
        m_pos += len;
        return true;
    }

    static void build(Huffman& h, const short* lengths, int n) {
        h.count.assign(16, 0);
        h.symbol.assign(size_t(n), 0);
        for (int s = 0; s < n; ++s) h.count[size_t(lengths[s])]++;
        std::vector<short> offs(16, 0);
        for (int len = 1; len < 15; ++len) offs[size_t(len + 1)] = short(offs[size_t(len)] + h.count[size_t(len)]);
        for (int s = 0; s < n; ++s)
            if (lengths[s]) h.symbol[size_t(offs[size_t(lengths[s])]++)] = short(s);
    }

    int decode(const Huffman& h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            code |= bits(1);
            int count = h.count[size_t(len)];
            if (code - count < first) return h.symbol[size_t(index + (code - first))];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
            if (m_error) return -1;
        }
        m_error = true;
        return -1;
    }

    bool codes(std::vector<uint8_t>& out, const Huffman& lencode, const Huffman& distcode) {
        static const short lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const short lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const short dbase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const short dext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int sym = decode(lencode);
            if (sym < 0 || m_error) return false;
            if (sym < 256) {
                out.push_back(uint8_t(sym));
            } else if (sym == 256) {
                return true;
            } else {
                sym -= 257;
                if (sym >= 29) return false;
                size_t len = size_t(lbase[sym] + bits(lext[sym]));
                int ds = decode(distcode);
                if (ds < 0 || ds >= 30) return false;
                size_t dist = size_t(dbase[ds] + bits(dext[ds]));
                if (dist > out.size()) return false;
                size_t from = out.size() - dist;
                for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
            }
        }
    }

    bool fixed(std::vector<uint8_t>& out) {
        short lengths[288 + 30];
        int s = 0;
        for (; s < 144; ++s) lengths[s] = 8;
        for (; s < 256; ++s) lengths[s] = 9;
        for (; s < 280; ++s) lengths[s] = 7;
        for (; s < 288; ++s) lengths[s] = 8;
        Huffman lencode, distcode;
        build(lencode, lengths, 288);
        for (s = 0; s < 30; ++s) lengths[s] = 5;
        build(distcode, lengths, 30);
        return codes(out, lencode, distcode);
    }

    bool dynamic(std::vector<uint8_t>& out) {
        static const short order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        int nlen = bits(5) + 257, ndist = bits(5) + 1, ncode = bits(4) + 4;
        if (nlen > 286 || ndist > 30) return false;
        short lengths[320] = {};
        for (int i = 0; i < ncode; ++i) lengths[order[i]] = short(bits(3));
        Huffman lencode, distcode;
        build(lencode, lengths, 19);
        int index = 0;
        while (index < nlen + ndist) {
            int sym = decode(lencode);
            if (sym < 0 || m_error) return false;
            if (sym < 16) {
                lengths[index++] = short(sym);
            } else {
                short len = 0;
                int rep;
                if (sym == 16) {
                    if (index == 0) return false;
                    len = lengths[index - 1];
                    rep = 3 + bits(2);
                } else if (sym == 17) {
                    rep = 3 + bits(3);
                } else {
                    rep = 11 + bits(7);
                }
                if (index + rep > nlen + ndist) return false;
                while (rep--) lengths[index++] = len;
            }
        }
        build(lencode, lengths, nlen);
        build(distcode, lengths + nlen, ndist);
        return codes(out, lencode, distcode);
    }

    const uint8_t* m_in;
    size_t m_n;
    size_t m_pos = 0;
    int m_bitBuf = 0, m_bitCnt = 0;
    bool m_error = false;
};

inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace detail

// The pixels of a PNG file, or nothing when it cannot be read.
inline std::optional<Pixels> readPng(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (b.size() < 8 || !std::equal(sig, sig + 8, b.begin())) return std::nullopt;
    Pixels px;
    std::vector<uint8_t> z;
    for (size_t p = 8; p + 12 <= b.size();) {
        uint32_t len = detail::be32(&b[p]);
        std::string type(b.begin() + long(p) + 4, b.begin() + long(p) + 8);
        if (p + 12 + len > b.size()) return std::nullopt;
        const uint8_t* d = &b[p + 8];
        if (type == "IHDR") {
            px.width = int(detail::be32(d));
            px.height = int(detail::be32(d + 4));
            if (d[8] != 8 || d[12] != 0) return std::nullopt;  // 8-bit, not interlaced
            px.channels = d[9] == 6 ? 4 : d[9] == 2 ? 3 : 0;
            if (!px.channels) return std::nullopt;
        } else if (type == "IDAT") {
            z.insert(z.end(), d, d + len);
        }
        p += 12 + len;
    }
    if (px.width <= 0 || px.height <= 0 || z.size() < 2) return std::nullopt;
    std::vector<uint8_t> raw;
    detail::Inflater inf(z.data() + 2, z.size() - 2);
    if (!inf.run(raw)) return std::nullopt;
    size_t bpp = size_t(px.channels), row = size_t(px.width) * bpp;
    if (raw.size() < (row + 1) * size_t(px.height)) return std::nullopt;
    px.data.assign(row * size_t(px.height), 0);
    for (size_t y = 0; y < size_t(px.height); ++y) {
        uint8_t filter = raw[y * (row + 1)];
        const uint8_t* src = &raw[y * (row + 1) + 1];
        uint8_t* cur = &px.data[y * row];
        const uint8_t* prev = y ? &px.data[(y - 1) * row] : nullptr;
        for (size_t x = 0; x < row; ++x) {
            int a = x >= bpp ? cur[x - bpp] : 0, up = prev ? prev[x] : 0, c = prev && x >= bpp ? prev[x - bpp] : 0;
            int pred = 0;
            switch (filter) {
                case 0:
                    pred = 0;
                    break;
                case 1:
                    pred = a;
                    break;
                case 2:
                    pred = up;
                    break;
                case 3:
                    pred = (a + up) / 2;
                    break;
                case 4: {
                    int p = a + up - c, pa = std::abs(p - a), pb = std::abs(p - up), pc = std::abs(p - c);
                    pred = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
                    break;
                }
                default:
                    return std::nullopt;
            }
            cur[x] = uint8_t(src[x] + pred);
        }
    }
    return px;
}

}  // namespace e2e
