// The digest contexts and HMAC: the published vectors, a table of Python
// hashlib/hmac results over message lengths 0 to 300 (every padding edge),
// and updates split at every point giving the one-shot digest.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/text/digest.h"
#include "source_paths.h"

namespace kvx {
namespace {

// The order of kAll fixes the column order of every table in this test. Entry i of a Case's
// digests or macs, and oracle columns 2+i and 8+i, all belong to kAll[i], so reordering this array
// breaks every table at once.
constexpr DigestAlgorithm kAll[] = {kMd5, kSha1, kSha224, kSha256, kSha384, kSha512};

// Writes n bytes as lowercase hex, two characters per byte with the high nibble first. For
// example, 0xa5 gives kDigits[10] then kDigits[5], which is "a5". Callers pass the descriptor's
// digestBytes, so only the real digest is printed and not the whole kMaxDigestBytes buffer.
std::string hex(const uint8_t* bytes, int32_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (int32_t i = 0; i < n; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 15];
    }
    return s;
}

// Reverses hex: each pair of hex digits becomes one byte. The condition i + 1 < size drops an odd
// trailing digit, and empty text gives an empty string. std::stoi throws when a pair does not
// begin with a hex digit.
std::string bytesOf(const std::string& hexText) {
    std::string out;
    for (size_t i = 0; i + 1 < hexText.size(); i += 2) out += char(std::stoi(hexText.substr(i, 2), nullptr, 16));
    return out;
}

// Gives a byte view of the string's own storage without copying it. The pointer is valid only
// while the string is unchanged. Lengths are always passed separately, so embedded zero bytes
// still count.
const uint8_t* raw(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The out buffer is sized for the largest digest and only its first digestBytes are printed, so
// one buffer shape serves every algorithm.
std::string digestOf(DigestAlgorithm a, const std::string& message) {
    const HashDescriptor& h = hashDescriptor(a);
    uint8_t out[kMaxDigestBytes];
    computeDigest(h, raw(message), message.size(), out);
    return hex(out, h.digestBytes);
}

// Follows the same pattern as digestOf, with the key passed as raw bytes and an explicit length.
std::string hmacOf(DigestAlgorithm a, const std::string& key, const std::string& message) {
    const HashDescriptor& h = hashDescriptor(a);
    uint8_t out[kMaxDigestBytes];
    computeHmac(h, raw(key), key.size(), raw(message), message.size(), out);
    return hex(out, h.digestBytes);
}

// The message is 56 bytes, which is 448 bits. With MD-style padding, the 0x80 byte and the 8-byte
// length no longer fit in the rest of a 64-byte block, so a second block is forced. kBits896 is
// 112 bytes; with its 16-byte length it does the same for the 128-byte blocks of SHA-384 and
// SHA-512.
const std::string kBits448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kBits896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// Each message is hashed by all six algorithms through the one-shot path and compared with fixed
// hex strings. The million-'a' message runs many thousands of block compressions through a single
// computeDigest call.
TEST(Digest, PublishedVectors) {
    struct Case {
        std::string message;
        const char* digests[6];
    } cases[] = {
        {"", {
            "d41d8cd98f00b204e9800998ecf8427e",
            "da39a3ee5e6b4b0d3255bfef95601890afd80709",
            "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
        }},
        {"a", {
            "0cc175b9c0f1b6a831c399e269772661",
            "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8",
            "abd37534c7d9a2efb9465de931cd7055ffdb8879563ae98078d6d6d5",
            "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb",
            "54a59b9f22b0b80880d8427e548b7c23abd873486e1f035dce9cd697e85175033caa88e6d57bc35efae0b5afd3145f31",
            "1f40fc92da241694750979ee6cf582f2d5d7d28e18335de05abc54d0560e0f5302860c652bf08d560252aa5e74210546f369fbbbce8c12cfc7957b2652fe9a75",
        }},
        {"abc", {
            "900150983cd24fb0d6963f7d28e17f72",
            "a9993e364706816aba3e25717850c26c9cd0d89d",
            "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
        }},
        {"message digest", {
            "f96b697d7cb7938d525a2f31aaf161d0",
            "c12252ceda8be8994d5fa0290a47231c1d16aae3",
            "2cb21c83ae2f004de7e81c3c7019cbcb65b71ab656b22d6d0c39b8eb",
            "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650",
            "473ed35167ec1f5d8e550368a3db39be54639f828868e9454c239fc8b52e3c61dbd0d8b4de1390c256dcbb5d5fd99cd5",
            "107dbf389d9e9f71a3a95f6c055b9251bc5268c2be16d6c13492ea45b0199f3309e16455ab1e96118e8a905d5597b72038ddb372a89826046de66687bb420e7c",
        }},
        {"abcdefghijklmnopqrstuvwxyz", {
            "c3fcd3d76192e4007dfb496cca67e13b",
            "32d10c7b8cf96570ca04ce37f2a19d84240d3a89",
            "45a5f72c39c5cff2522eb3429799e49e5f44b356ef926bcf390dccc2",
            "71c480df93d6ae2f1efad1447c66c9525e316218cf51fc8d9ed832f2daf18b73",
            "feb67349df3db6f5924815d6c3dc133f091809213731fe5c7b5f4999e463479ff2877f5f2936fa63bb43784b12f3ebb4",
            "4dbff86cc2ca1bae1e16468a05cb9881c97f1753bce3619034898faa1aabe429955a1bf8ec483d7421fe3c1646613a59ed5441fb0f321389f77f48a879c7b1f1",
        }},
        {kBits448, {
            "8215ef0796a20bcaaae116d3876c664a",
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
            "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
            "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
            "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445",
        }},
        {kBits896, {
            "03dd8807a93175fb062dfb55dc7d359c",
            "a49b2446a02c645bf419f995b67091253a04a259",
            "c97ca9a559850ce97a04a96def6d99a9e0e0e2ab14e6b8df265fc0b3",
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
            "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
            "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909",
        }},
        {std::string(1000000, 'a'), {
            "7707d6ae4e027c70eea2a935c2296f21",
            "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
            "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67",
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
            "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
            "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b",
        }},
    };
    // The failure message cuts the message to 60 characters so that the million-byte case does not
    // flood the test output.
    for (const Case& c : cases)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(digestOf(kAll[i], c.message), c.digests[i]) << hashDescriptor(kAll[i]).name << " of "
                                                                   << c.message.substr(0, 60);
}

// RFC 2202 (MD5, SHA-1) and RFC 4231 (SHA-2) cases, with their keys longer
// than one block; the HMAC of every algorithm for each.
TEST(Digest, HmacVectors) {
    // Keys and messages are stored as hex text and decoded with bytesOf at use, so arbitrary bytes
    // fit in ordinary string literals. The macs are in kAll order.
    struct Case {
        const char* key;
        const char* message;
        const char* macs[6];
    } cases[] = {
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265", {
            "9294727a3638bb1c13f48ef8158bfc9d",
            "675b0b3a1b4ddf4e124872da6c2f632bfed957e9",
            "4e841ce7a4ae83fbcf71e3cd64bfbf277f73a14680aae8c518ac7861",
            "492ce020fe2534a5789dc3848806c78f4f6711397f08e7e7a12ca5a4483c8aa6",
            "7afaa633e20d379b02395915fbc385ff8dc27dcd3885e1068ab942eeab52ec1f20ad382a92370d8b2e0ac8b83c4d53bf",
            "7641c48a3b4aa8f887c07b3e83f96affb89c978fed8c96fcbbf4ad596eebfe496f9f16da6cd080ba393c6f365ad72b50d15c71bfb1d6b81f66a911786c6ce932",
        }},
        {"4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f", {
            "750c783e6ab0b503eaa86e310a5db738",
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
            "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
            "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
            "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737",
        }},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", {
            "56be34521d144c88dbb8c733f0e8b3f6",
            "d730594d167e35d5956fd8003d0db3d3f46dc7bb",
            "cbff7c2716bbaa7c77bed4f491d3e8456cb6c574e92f672b291acf5b",
            "7dda3cc169743a6484649f94f0eda0f9f2ff496a9733fb796ed5adb40a44c3c1",
            "1383e82e28286b91f4cc7afbd13d5b5c6f887c05e7c4542484043a37a5fe45802a9470fb663bd7b6570fe2f503fc92f5",
            "ad9b5c7de72693737cd5e9d9f41170d18841fec1201c1c1b02e05cae116718009f771cad9946ddbf7e3cde3e818d9ae85d91b2badae94172d096a44a79c91e86",
        }},
        {"0102030405060708090a0b0c0d0e0f10111213141516171819", "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd", {
            "697eaf0aca3a3aea3a75164746ffaa79",
            "4c9007f4026250c6bc8414f9bf50c86c2d7235da",
            "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
            "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
            "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
            "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd",
        }},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "54657374205573696e67204c6172676572205468616e20426c6f636b2d53697a65204b6579202d2048617368204b6579204669727374", {
            "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd",
            "aa4ae5e15272d00e95705637ce8a3b55ed402112",
            "9ed2eebc0ed23576efc815e9b5bc0d9257e36d13e4dd5d5f0c809b38",
            "6953025ed96f0c09f80a96f78e6538dbe2e7b820e3dd970e7ddd39091b32352f",
            "69d2e2f55de9f09878f04d23d8670d49cb734825cdb9cd9e72e446171a43540b90e17cf086e6fa3a599382a286c61340",
            "132c9ebc32531071f6c4d9e8842291e9403e5940f813170a3ba3a0dd6c055c8b8ca587b24c56c47f3c1f2fb8ee8f9fbc8d92deed0f83426be3e8a2e9056778b3",
        }},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "5468697320697320612074657374207573696e672061206c6172676572207468616e20626c6f636b2d73697a65206b657920616e642061206c6172676572207468616e20626c6f636b2d73697a6520646174612e20546865206b6579206e6565647320746f20626520686173686564206265666f7265206265696e6720757365642062792074686520484d414320616c676f726974686d2e", {
            "09b8ae7b15adbbb243aca3491b51512b",
            "217e44bb08b6e06a2d6c30f3cb9f537f97c63356",
            "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
            "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
            "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
            "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58",
        }},
    };
    // Both strings are decoded before hmacOf sees them. Key lengths run from a few bytes to well
    // past 128, so every algorithm meets both the short-key and the long-key path.
    for (const Case& c : cases)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(hmacOf(kAll[i], bytesOf(c.key), bytesOf(c.message)), c.macs[i])
                << hashDescriptor(kAll[i]).name << " key " << c.key;
}

// HMAC replaces a key longer than the block with its digest. So for every algorithm, the MAC under
// the long key must equal the MAC under digestOf(key), converted from hex back to raw bytes.
TEST(Digest, LongKeyEqualsItsDigestAsKey) {
    // At 300 bytes the key is longer than the 128-byte block of SHA-384 and SHA-512, so all six
    // algorithms take the long-key branch.
    const std::string key(300, '\x5a');
    for (DigestAlgorithm a : kAll)
        EXPECT_EQ(hmacOf(a, key, "text"), hmacOf(a, bytesOf(digestOf(a, key)), "text")) << hashDescriptor(a).name;
}

// Splits a line at tabs. std::getline yields empty fields at the start and middle of the line, but
// not after a final tab; the check below adds that one back. For example, "ab\t" gives {"ab", ""},
// and an empty line gives no fields.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    if (!line.empty() && line.back() == '\t') out.push_back("");
    return out;
}

// Each oracle line holds 14 tab-separated fields: message hex, key hex, then six digests and six
// HMACs, each group in kAll order. The path is built from HX_SOURCE_DIR by literal concatenation,
// so the test does not depend on the working directory.
TEST(Digest, PythonOracleOverAllPaddingEdges) {
    std::ifstream in(HX_SOURCE_DIR "/tests/text/data/digest_oracle.txt");
    // Fails at once and names the missing path, instead of reading zero lines and failing only on
    // the count below.
    ASSERT_TRUE(in) << "missing tests/text/data/digest_oracle.txt";
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = fields(line);
        // A short or long line aborts the test before f[13] could be indexed out of range.
        ASSERT_EQ(f.size(), 14u) << line.substr(0, 40);
        // The message and key are decoded once and reused by all twelve checks on this line.
        const std::string message = bytesOf(f[0]), key = bytesOf(f[1]);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(digestOf(kAll[i], message), f[size_t(2 + i)]) << "length " << message.size();
            EXPECT_EQ(hmacOf(kAll[i], key, message), f[size_t(8 + i)]) << "length " << message.size();
        }
        ++lines;
    }
    // Lengths 0 through 300 give 301 lines. A truncated data file would otherwise pass with fewer
    // checks.
    EXPECT_EQ(lines, 301);
}

// The 260 bytes come from i * 31 + 7 stored into char, which gives varied values without a table.
// 260 is more than two 128-byte blocks, so every algorithm crosses block boundaries.
TEST(Digest, UpdatesInPiecesGiveTheWholeDigest) {
    std::string message;
    for (int i = 0; i < 260; ++i) message += char(i * 31 + 7);
    for (DigestAlgorithm a : kAll) {
        const HashDescriptor& h = hashDescriptor(a);
        const std::string whole = digestOf(a, message);
        // Cuts run 0, 13, ..., 260. Since 260 = 13 × 20, the last cut feeds the whole message in
        // one update and leaves no single-byte updates.
        for (size_t cut = 0; cut <= message.size(); cut += 13) {
            DigestContext c;
            h.init(&c);
            h.update(&c, raw(message), cut);
            // A zero-length update with a null pointer must leave the state unchanged. It is
            // placed between the bulk part and the byte-by-byte part.
            h.update(&c, nullptr, 0);
            // Feeding the rest one byte at a time means many blocks are completed by a 1-byte
            // update.
            for (size_t i = cut; i < message.size(); ++i) h.update(&c, raw(message) + i, 1);
            uint8_t out[kMaxDigestBytes];
            // The order exercised here is init, updates, finish, then output; output reads the
            // state that finish leaves.
            h.finish(&c);
            h.output(&c, out);
            EXPECT_EQ(hex(out, h.digestBytes), whole) << h.name << " cut at " << cut;
        }
    }
}

// Name lookup takes an explicit length and, as md5, SHA1 and Sha224 show, ignores case. The block
// and digest sizes of each match are checked too.
TEST(Digest, DescriptorsByName) {
    const struct {
        const char* name;
        int32_t block, digest;
    } rows[] = {{"md5", 64, 16}, {"SHA1", 64, 20}, {"Sha224", 64, 28}, {"sha256", 64, 32}, {"sha384", 128, 48},
                {"SHA512", 128, 64}};
    for (const auto& r : rows) {
        const HashDescriptor* h = findHashDescriptor(r.name, int32_t(std::string(r.name).size()));
        ASSERT_NE(h, nullptr) << r.name;
        EXPECT_EQ(h->blockBytes, r.block);
        EXPECT_EQ(h->digestBytes, r.digest);
    }
    // A bare prefix, a hyphenated form, an unknown name, a name with an extra character and the
    // empty name must all return null.
    for (const char* bad : {"sha", "sha-256", "md4", "sha2560", ""})
        EXPECT_EQ(findHashDescriptor(bad, int32_t(std::string(bad).size())), nullptr) << bad;
}

}  // namespace
}  // namespace kvx
