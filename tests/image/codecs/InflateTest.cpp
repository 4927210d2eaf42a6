// The own inflater against zlib's uncompress: the same output on valid streams and the same verdict on
// malformed ones.
#include "DeflateStreams.h"
#include "image/codecs/png/cInflate.h"

#include <gtest/gtest.h>

namespace image::test {
namespace {

// Result of one run of the own inflater. out is empty unless status is Ok.
struct Ours {
    cInflate::Status status;
    std::vector<uint8_t> out;
};

// Runs the own inflater into a buffer of exactly expected bytes, so expected is the room on offer
// and not a promise about the length of the output.
Ours ours(const std::vector<uint8_t>& stream, size_t expected) {
    std::vector<uint8_t> out(expected);
    size_t written = 0;
    cInflate inflater;
    auto st = inflater.Inflate(stream, out, written);
    // On Ok the buffer shrinks to the bytes really written, so it compares equal to a plain text
    // shorter than the room. On failure it is emptied, so a partial result can't be mistaken for
    // output.
    out.resize(st == cInflate::Status::Ok ? written : 0);
    return {st, out};
}

// Gives both decoders the same stream and the same room, then compares the verdicts. Bytes are
// compared only if both accept, since a refused stream has no agreed output. The kind of error
// isn't compared, so a different reason for refusing still passes. The checks are EXPECT, so a
// caller's loop goes on after a mismatch.
void expectSameAsZlib(const std::vector<uint8_t>& stream, size_t expected, const char* what) {
    ZlibResult z = zlibUncompress(stream, expected);
    Ours o = ours(stream, expected);
    EXPECT_EQ(o.status == cInflate::Status::Ok, z.ok)
        << what << ": ours says " << cInflate::message(o.status) << ", zlib " << (z.ok ? "ok" : "refused");
    if (z.ok && o.status == cInflate::Status::Ok) {
        EXPECT_EQ(o.out, z.out) << what;
    }
}

// Returns n bytes of repetitive text by gluing together random pieces of words, 1 to 7 bytes long.
// The short phrases recur often, which gives a compressor many matches at varied distances. The
// fixed seed makes the bytes the same for every call with the same n.
std::vector<uint8_t> textLike(size_t n) {
    static const char words[] = "the quick brown fox jumps over the lazy dog 0123456789 记工表 ";
    std::vector<uint8_t> v;
    std::mt19937 rng(7);
    while (v.size() < n) {
        // at is at most sizeof words - 9 and a piece has at most 7 bytes, so the piece ends before
        // the array does and the terminating zero is never copied. A change to the longest piece
        // must change the 8 as well.
        size_t at = rng() % (sizeof words - 8);
        v.insert(v.end(), words + at, words + at + 1 + rng() % 7);
    }
    // The last piece may run up to 6 bytes past n; the surplus is cut here.
    v.resize(n);
    return v;
}

TEST(Inflate, MatchesZlibOnValidStreamsOfEveryLevelAndStrategy) {
    struct Data {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Data> data = {
        {"empty", {}},
        {"one byte", {42}},
        {"text", textLike(200000)},
        {"photo", sampleRows(Sample::Photo, 300, 200)},
        {"screenshot", sampleRows(Sample::Screenshot, 300, 200)},
        {"noise", sampleRows(Sample::Noise, 100, 100)},
        {"long run", std::vector<uint8_t>(100000, 7)},
    };
    struct Mode {
        int level, strategy;
    };
    // The modes are picked for the block types and matches they lead to: level 0 gives stored
    // blocks, Z_FIXED keeps to the fixed codes, Z_HUFFMAN_ONLY writes no copies and Z_RLE only
    // copies at distance 1.
    const Mode modes[] = {{0, Z_DEFAULT_STRATEGY},
                          {1, Z_DEFAULT_STRATEGY},
                          {6, Z_DEFAULT_STRATEGY},
                          {9, Z_DEFAULT_STRATEGY},
                          {6, Z_FIXED},
                          {9, Z_FILTERED},
                          {6, Z_HUFFMAN_ONLY},
                          {6, Z_RLE}};
    // Every data set goes through every mode. For the empty set the short-room check must be
    // skipped too, as size() - 1 would wrap round to a huge room.
    for (const auto& d : data)
        for (const auto& m : modes) {
            auto stream = zlibCompress(d.bytes, m.level, m.strategy);
            Ours o = ours(stream, d.bytes.size());
            // ASSERT stops the whole test here, because comparing the output of a refused stream
            // would only add noise.
            ASSERT_EQ(o.status, cInflate::Status::Ok) << d.name << " level " << m.level << " strategy "
                                                      << m.strategy << ": " << cInflate::message(o.status);
            EXPECT_EQ(o.out, d.bytes) << d.name << " level " << m.level << " strategy " << m.strategy;
            // One byte of room too little: both refuse; room to spare: both succeed with the true size.
            // (zlib's uncompress takes a room of 0 as "one byte", so that case is left out.)
            if (d.bytes.size() > 1)
                expectSameAsZlib(stream, d.bytes.size() - 1, "one byte short");
            expectSameAsZlib(stream, d.bytes.size() + 100, "room to spare");
        }
}

// Hand-built streams for the rules of RFC 1950/1951 that zlib never writes.
struct Case {
    // Points to a string literal, so it stays valid after the function that builds the cases
    // returns.
    const char* name;
    std::vector<uint8_t> stream;
    // The room given to both decoders. It may differ from the real output size on purpose: 10 for
    // a stream of 3 bytes must pass, 2 must fail.
    size_t expected;
    bool valid; // what zlib says, checked below as well
};

// Builds each stream bit by bit, mostly so that a single rule decides the verdict and the rest is
// well formed. When adding a case, keep the other parts valid and the room large enough, or the
// stream may be refused for another reason than its name says.
std::vector<Case> handBuiltCases() {
    std::vector<Case> cases;
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    // Starts a final block (first bit 1) with the fixed codes (type 1 in two bits) and writes the
    // three literals. It leaves out the end-of-block symbol 256, so callers can append more
    // symbols first.
    auto fixedAbc = [&](BitWriter& w) {
        w.bits(1, 1);
        w.bits(1, 2);
        for (uint8_t c : abc)
            fixedLiteral(w, c);
    };
    {
        BitWriter w;
        fixedAbc(w);
        fixedLiteral(w, 256);
        auto ok = zlibWrap(w.bytes(), abc);
        cases.push_back({"fixed abc", ok, 3, true});
        auto bad = ok;
        bad[0] = 0x79; // method 9
        cases.push_back({"header method 9", bad, 3, false});
        bad = ok;
        bad[0] = 0x88; // window 2^16
        bad[1] = 0x1c; // check bits fixed up: 0x881c % 31 == 0
        cases.push_back({"header window 64K", bad, 3, false});
        bad = ok;
        bad[1] = 0x02; // check bits wrong
        cases.push_back({"header check bits", bad, 3, false});
        bad = ok;
        bad[1] = 0x20 | 0x1d; // preset dictionary, check bits right: 0x783d % 31 == 0
        cases.push_back({"header preset dictionary", bad, 3, false});
        bad = ok;
        // The trailer comes last, so flipping a bit of the last byte spoils the checksum and
        // leaves the compressed data intact.
        bad.back() ^= 1;
        cases.push_back({"wrong Adler-32", bad, 3, false});
        bad = ok;
        bad.resize(bad.size() - 1);
        cases.push_back({"trailer cut", bad, 3, false});
        cases.push_back({"two bytes only", {0x78, 0x01}, 3, false});
        cases.push_back({"fewer bytes than room", ok, 10, true});
        cases.push_back({"one byte more than room", ok, 2, false});
        // Extra input after a complete stream is no error for zlib's uncompress, so the own
        // inflater has to ignore it too.
        auto trailing = ok;
        trailing.push_back(0x55);
        cases.push_back({"bytes after the trailer", trailing, 3, true});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        // Type 3 is reserved, so the block must be refused on its header alone; no data need
        // follow.
        w.bits(3, 2);
        cases.push_back({"block type 3", zlibWrap(w.bytes(), {}), 0, false});
    }
    {
        // Stored blocks: exact length check, LEN/NLEN agreement, an empty final block.
        auto stored = [](std::vector<uint8_t> payload, uint16_t len, uint16_t nlen, bool final) {
            // len and nlen are passed apart from the payload so that a case can make them
            // disagree. A valid pair are complements in 16 bits: 5 goes with 0xfffa, 3 with 0xfffc
            // and 0 with 0xffff.
            BitWriter w;
            w.bits(final ? 1 : 0, 1);
            w.bits(0, 2);
            // The length fields of a stored block start on a byte boundary, so the rest of the
            // byte with the three header bits is skipped.
            w.align();
            w.byte(len & 0xff);
            w.byte(len >> 8);
            w.byte(nlen & 0xff);
            w.byte(nlen >> 8);
            for (uint8_t b : payload)
                w.byte(b);
            return w.bytes();
        };
        cases.push_back(
            {"stored 5", zlibWrap(stored({1, 2, 3, 4, 5}, 5, 0xfffa, true), {1, 2, 3, 4, 5}), 5, true});
        cases.push_back({"stored LEN 5 NLEN 5",
                         zlibWrap(stored({1, 2, 3, 4, 5}, 5, 5, true), {1, 2, 3, 4, 5}), 5, false});
        cases.push_back({"stored empty final", zlibWrap(stored({}, 0, 0xffff, true), {}), 0, true});
        // Zlib header written by hand, without the wrapper, so that no checksum follows. The block
        // is complete and its output is empty, yet the stream must be refused.
        std::vector<uint8_t> noTrailer = {0x78, 0x01};
        for (uint8_t b : stored({}, 0, 0xffff, true))
            noTrailer.push_back(b);
        cases.push_back({"stored empty final, no trailer", noTrailer, 0, false});
        auto cut = zlibWrap(stored({1, 2, 3, 4, 5}, 5, 0xfffa, true), {1, 2, 3, 4, 5});
        cut.resize(2 + 5 + 4); // header, block header and LEN/NLEN, four of the five bytes
        cases.push_back({"stored data cut by one", cut, 5, false});
        // Ends after the two bytes of LEN, before NLEN.
        cases.push_back({"stored header cut", {0x78, 0x01, 0x01, 0x05, 0x00}, 5, false});
        // Non-final stored block then a fixed block with a copy spanning both.
        auto two = stored({9, 8, 7}, 3, 0xfffc, false);
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixedLiteral(w, 257); // length 3
        w.code(2, 5);         // distance 3
        fixedLiteral(w, 256);
        two.insert(two.end(), w.bytes().begin(), w.bytes().end());
        cases.push_back({"stored then fixed copy", zlibWrap(two, {9, 8, 7, 9, 8, 7}), 6, true});
    }
    {
        // Fixed-Huffman distance codes 30/31 and literal/length symbols 286/287 are invalid in the data.
        for (int d : {29, 30, 31}) {
            // Code 29 is a proper code with 13 extra bits; with those all zero it means distance
            // 24577, far more than the three bytes written so far. Codes 30 and 31 stand for no
            // distance at all. The room of 100000 is there so that lack of space can't be the
            // cause of the refusal.
            BitWriter w;
            fixedAbc(w);
            fixedLiteral(w, 257);
            w.code(static_cast<uint32_t>(d), 5);
            w.bits(0, 14);
            fixedLiteral(w, 256);
            cases.push_back({d == 29   ? "distance code 29 too far"
                             : d == 30 ? "distance code 30"
                                       : "distance code 31",
                             zlibWrap(w.bytes(), abc), 100000, false});
        }
        for (int s : {286, 287}) {
            // The fixed code assigns bit patterns to 286 and 287, so a decoder can read them, but
            // they have no length and must be refused.
            BitWriter w;
            fixedAbc(w);
            fixedLiteral(w, s);
            w.code(0, 5);
            fixedLiteral(w, 256);
            cases.push_back({s == 286 ? "literal/length 286" : "literal/length 287", zlibWrap(w.bytes(), abc),
                             100, false});
        }
        // Copy of 258 at distance 1 and a distance one byte too far.
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixedLiteral(w, 'x');
        // Symbol 285 is length 258 without extra bits. The source overlaps the bytes being
        // written, so the copy has to behave as if done byte by byte: one 'x' grows to 1 + 258 =
        // 259.
        fixedLiteral(w, 285);
        w.code(0, 5);
        fixedLiteral(w, 256);
        cases.push_back(
            {"copy 258 at distance 1", zlibWrap(w.bytes(), std::vector<uint8_t>(259, 'x')), 259, true});
        BitWriter far;
        far.bits(1, 1);
        far.bits(1, 2);
        fixedLiteral(far, 'x');
        fixedLiteral(far, 257);
        far.code(1, 5); // distance 2
        fixedLiteral(far, 256);
        cases.push_back({"distance 2 after one byte", zlibWrap(far.bytes(), {}), 10, false});
    }
    {
        // Dynamic blocks: literal 'a' (code 0, length 1) and end (code 1, length 1).
        std::vector<int> lit(257, 0);
        lit['a'] = 1;
        lit[256] = 1;
        // Writes a final dynamic block: the code tables, one 'a', on request a copy of length 3
        // (symbol 257) with distance code 0, which is distance 1, and the end symbol. With
        // useDistance, litLens needs at least 258 entries, as index 257 is read.
        auto block = [&](const std::vector<int>& litLens, const std::vector<int>& distLens,
                         bool useDistance) {
            BitWriter w;
            w.bits(1, 1);
            w.bits(2, 2);
            dynamicHeader(w, litLens, distLens);
            auto lc = canonicalCodes(litLens);
            w.code(lc['a'], litLens['a']);
            if (useDistance) {
                auto dc = canonicalCodes(distLens);
                w.code(lc[257], litLens[257]);
                w.code(dc[0], distLens[0]);
            }
            w.code(lc[256], litLens[256]);
            return w.bytes();
        };
        // A block without copies may declare a single distance code of length 0.
        cases.push_back({"dynamic, empty distance set", zlibWrap(block(lit, {0}, false), {'a'}), 1, true});
        // One distance code of length 1 leaves half of the code space unused, but this incomplete
        // set is allowed.
        cases.push_back({"dynamic, one distance code", zlibWrap(block(lit, {1}, false), {'a'}), 1, true});
        cases.push_back({"dynamic, two distance codes", zlibWrap(block(lit, {1, 1}, false), {'a'}), 1, true});
        // The lengths fill the code space exactly, 1/2 + 1/4 + 1/4 = 1, so the literal table is
        // valid and the distance set alone decides the next two cases. One 'a' and a copy of 3
        // make the 4 bytes expected.
        std::vector<int> withLen(258, 0);
        withLen['a'] = 1;
        withLen[256] = 2;
        withLen[257] = 2;
        cases.push_back({"dynamic, copy with the single distance code",
                         zlibWrap(block(withLen, {1}, true), {'a', 'a', 'a', 'a'}), 4, true});
        cases.push_back(
            {"dynamic, copy with the empty distance set", zlibWrap(block(withLen, {0}, true), {}), 4, false});
        std::vector<int> over = lit;
        over['b'] = 1; // three codes of length 1
        cases.push_back(
            {"dynamic, over-subscribed literals", zlibWrap(block(over, {1}, false), {'a'}), 1, false});
        std::vector<int> incomplete(257, 0);
        incomplete['a'] = 1;
        incomplete[256] = 2; // half of the code space free, longest length 2
        cases.push_back(
            {"dynamic, incomplete literals", zlibWrap(block(incomplete, {1}, false), {'a'}), 1, false});
        // The two codes of length 1 form a complete set, so the missing symbol 256 is the only
        // reason to refuse.
        std::vector<int> noEnd(257, 0);
        noEnd['a'] = 1;
        noEnd['b'] = 1;
        cases.push_back(
            {"dynamic, no end-of-block code", zlibWrap(block(noEnd, {1}, false), {'a'}), 1, false});
        // 1/2 + 1/4 leaves a gap. Unlike the single code of length 1 above, this incomplete set is
        // refused, even though the block uses no distance.
        std::vector<int> incompleteDist = {1, 2};
        cases.push_back(
            {"dynamic, incomplete distances", zlibWrap(block(lit, incompleteDist, false), {'a'}), 1, false});
        // HLIT 287 and 288, HDIST 31 and 32 symbols.
        for (int n : {287, 288}) {
            // The added symbols have length 0 and the codes in use still form a complete set, so
            // the count itself, above the limit of 286, is what must be refused.
            std::vector<int> many(n, 0);
            many['a'] = 1;
            many[256] = 1;
            cases.push_back(
                {n == 287 ? "dynamic, 287 literal/length codes" : "dynamic, 288 literal/length codes",
                 zlibWrap(block(many, {1}, false), {'a'}), 1, false});
        }
        for (int n : {31, 32}) {
            // Same idea for distances: one code of length 1 would be accepted, but more than 30
            // symbols may not be declared.
            std::vector<int> many(n, 0);
            many[0] = 1;
            cases.push_back({n == 31 ? "dynamic, 31 distance codes" : "dynamic, 32 distance codes",
                             zlibWrap(block(lit, many, false), {'a'}), 1, false});
        }
    }
    {
        // Code-length code problems and repeats.
        auto header = [](BitWriter& w, const int(&cl)[19]) {
            w.bits(1, 1);
            w.bits(2, 2);
            w.bits(0, 5); // 257
            w.bits(0, 5); // 1
            w.bits(15, 4);
            static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            for (int i = 0; i < 19; ++i)
                w.bits(cl[order[i]], 3);
        };
        BitWriter empty;
        const int none[19] = {};
        header(empty, none);
        // Padding, so that the decoder meets the bad code before it runs out of input. The same
        // holds for the other 32-bit runs of zeros below.
        empty.bits(0, 32);
        cases.push_back({"empty code-length code", zlibWrap(empty.bytes(), {}), 1, false});
        BitWriter single;
        int one[19] = {};
        // A lone code of length 1 is allowed for distances but not here: the code-length code must
        // be complete.
        one[0] = 1;
        header(single, one);
        single.bits(0, 32);
        cases.push_back({"code-length code with one code", zlibWrap(single.bytes(), {}), 1, false});
        // Symbols 16, 17, 18 and 1 at two bits each; a 16 first.
        int four[19] = {};
        // Four codes of length 2 fill the code space, 4 * 1/4 = 1, so the table passes and the
        // repeat symbols are what fails.
        four[16] = four[17] = four[18] = four[1] = 2;
        auto cc = canonicalCodes(std::vector<int>(std::begin(four), std::end(four)));
        BitWriter first16;
        header(first16, four);
        first16.code(cc[16], 2);
        // Extra bits 0 mean a repeat of 3, but there is no earlier length to repeat.
        first16.bits(0, 2);
        first16.bits(0, 32);
        cases.push_back({"repeat before any length", zlibWrap(first16.bytes(), {}), 1, false});
        BitWriter past;
        header(past, four);
        // Of the 258 announced lengths the first repeat fills 138; the second would reach 276,
        // already past the end.
        for (int i = 0; i < 3; ++i) {
            past.code(cc[18], 2);
            past.bits(127, 7); // 138 zeros each: 414 > 258
        }
        past.bits(0, 32);
        cases.push_back({"repeat past the end", zlibWrap(past.bytes(), {}), 1, false});
    }
    return cases;
}

// Checks zlib against the table as well as the own inflater, so a wrong entry in the table shows
// up as a "(zlib)" failure and isn't blamed on the inflater.
TEST(Inflate, HandBuiltStreamsGetZlibsVerdict) {
    for (const auto& c : handBuiltCases()) {
        ZlibResult z = zlibUncompress(c.stream, c.expected);
        EXPECT_EQ(z.ok, c.valid) << c.name << " (zlib)";
        Ours o = ours(c.stream, c.expected);
        EXPECT_EQ(o.status == cInflate::Status::Ok, c.valid) << c.name << ": " << cInflate::message(o.status);
        if (z.ok && o.status == cInflate::Status::Ok) {
            EXPECT_EQ(o.out, z.out) << c.name;
        }
    }
}

// Makes no assumption about which damaged streams are bad: zlib decides, and the own inflater must
// agree.
TEST(Inflate, EveryTruncationAndMutationGetsZlibsVerdict) {
    std::vector<std::vector<uint8_t>> plains = {textLike(3000), sampleRows(Sample::Photo, 40, 20),
                                                sampleRows(Sample::Screenshot, 60, 20)};
    // The fixed seed repeats the same mutants on every run, so a failure can be reproduced.
    std::mt19937 rng(11);
    int mutants = 0;
    for (const auto& plain : plains)
        for (int level : {1, 9}) {
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
                auto stream = zlibCompress(plain, level, strategy);
                // Tries every proper prefix, from no bytes at all to all but the last one.
                for (size_t cut = 0; cut < stream.size(); ++cut) {
                    std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<long>(cut));
                    expectSameAsZlib(prefix, plain.size(), "truncated");
                }
                for (int i = 0; i < 400; ++i) {
                    auto m = stream;
                    // One to three single-bit flips. Two may hit the same bit and cancel out,
                    // which does no harm, as an intact stream is compared like the others.
                    int flips = 1 + static_cast<int>(rng() % 3);
                    for (int f = 0; f < flips; ++f)
                        m[rng() % m.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    // The room varies from exact to 2 bytes spare, so a mutant whose output grows
                    // slightly can still fit.
                    expectSameAsZlib(m, plain.size() + rng() % 3, "mutated");
                    ++mutants;
                }
            }
        }
    // Guards against the loops running empty, which would let the test pass without checking a
    // single mutant.
    EXPECT_GT(mutants, 0);
}

} // namespace
} // namespace image::test
