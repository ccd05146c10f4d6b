// Message digests as streaming contexts (init, update with any number of
// bytes, final): MD5 (RFC 1321), SHA-1, SHA-224, SHA-256, SHA-384 and
// SHA-512 (FIPS 180-4), the table of their descriptors, and HMAC
// (RFC 2104) over any of them. Nothing allocates; a context is a plain
// value of its caller.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvx {

struct Md5Context {
    uint32_t state[4];
    uint64_t length;  // bytes so far
    uint8_t buffer[64];
    uint32_t fill;
};

struct Sha1Context {
    uint32_t state[5];
    uint64_t length;
    uint8_t buffer[64];
    uint32_t fill;
};

// SHA-224 and SHA-256.
struct Sha256Context {
    uint32_t state[8];
    uint64_t length;
    uint8_t buffer[64];
    uint32_t fill;
    uint32_t digestBytes;  // 28 or 32
};

// SHA-384 and SHA-512; the message length is kept to 128 bits.
struct Sha512Context {
    uint64_t state[8];
    uint64_t lengthLow, lengthHigh;
    uint8_t buffer[128];
    uint32_t fill;
    uint32_t digestBytes;  // 48 or 64
};

union DigestContext {
    Md5Context md5;
    Sha1Context sha1;
    Sha256Context sha256;
    Sha512Context sha512;
};

constexpr int32_t kMaxDigestBytes = 64;
constexpr int32_t kMaxBlockBytes = 128;

void md5Init(Md5Context* c);
void md5Update(Md5Context* c, const uint8_t* data, size_t n);
void md5Final(Md5Context* c, uint8_t out[16]);
void sha1Init(Sha1Context* c);
void sha1Update(Sha1Context* c, const uint8_t* data, size_t n);
void sha1Final(Sha1Context* c, uint8_t out[20]);
void sha224Init(Sha256Context* c);
void sha256Init(Sha256Context* c);
void sha256Update(Sha256Context* c, const uint8_t* data, size_t n);
void sha256Final(Sha256Context* c, uint8_t* out);  // digestBytes bytes
void sha384Init(Sha512Context* c);
void sha512Init(Sha512Context* c);
void sha512Update(Sha512Context* c, const uint8_t* data, size_t n);
void sha512Final(Sha512Context* c, uint8_t* out);  // digestBytes bytes

enum DigestAlgorithm : int32_t { kMd5, kSha1, kSha224, kSha256, kSha384, kSha512, kDigestAlgorithms };

// One algorithm: sizes in bytes and its operations on a DigestContext.
// `finish` pads the message and runs the last blocks, `output` then writes
// the digest bytes, `clear` wipes the context.
struct HashDescriptor {
    const char* name;  // as hmac names it: "md5", "sha1", "sha224", ...
    int32_t blockBytes;
    int32_t digestBytes;
    void (*init)(DigestContext*);
    void (*update)(DigestContext*, const uint8_t*, size_t);
    void (*finish)(DigestContext*);
    void (*output)(const DigestContext*, uint8_t* out);
    void (*clear)(DigestContext*);
};

const HashDescriptor& hashDescriptor(DigestAlgorithm algorithm);
// The descriptor named `name` (ASCII case ignored), or null.
const HashDescriptor* findHashDescriptor(const char* name, int32_t length);

// The whole digest of one buffer.
void computeDigest(const HashDescriptor& hash, const uint8_t* data, size_t n, uint8_t* out);
// HMAC: a key longer than the block is replaced by its digest first.
void computeHmac(const HashDescriptor& hash, const uint8_t* key, size_t keyBytes, const uint8_t* data, size_t n,
                 uint8_t* out);

}  // namespace kvx
