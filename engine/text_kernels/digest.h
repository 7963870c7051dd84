// Message digests: MD5 (RFC 1321), SHA-1, SHA-224, SHA-256, SHA-384 and
// SHA-512 (FIPS 180-4), and HMAC (RFC 2104) over any of them.
//
// Owns: the hash states with their transforms, padding and byte order; the
// DigestAlgorithm descriptors through which HMAC and the digest builtins
// stay independent of the algorithm; the wipe of states and key copies.
// Nothing here allocates or fails: states live with the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx {

// Chaining words, the message length so far and the partial block.
struct Md5State {
  uint32_t h[4];
  uint64_t byteCount;
  uint8_t buffer[64];
};
struct Sha1State {
  uint32_t h[5];
  uint64_t byteCount;
  uint8_t buffer[64];
};
struct Sha256State {  // SHA-224 and SHA-256
  uint32_t h[8];
  uint64_t byteCount;
  uint8_t buffer[64];
};
struct Sha512State {  // SHA-384 and SHA-512
  uint64_t h[8];
  uint64_t byteCount;
  uint8_t buffer[128];
};

union DigestState {
  Md5State md5;
  Sha1State sha1;
  Sha256State sha256;
  Sha512State sha512;
};

constexpr int kMaxDigestBytes = 64;
constexpr int kMaxDigestBlockBytes = 128;

// One algorithm as a table of functions over a DigestState.
struct DigestAlgorithm {
  int32_t blockSize;                 // bytes
  int32_t digestSize;                // bytes
  void (*init)(DigestState* state);  // initial chaining values, length 0
  void (*update)(DigestState* state, const uint8_t* bytes, size_t count);
  void (*final)(DigestState* state);  // padding and length, last blocks
  // Writes digestSize bytes in the standard byte order.
  void (*output)(const DigestState* state, uint8_t* bytes);
  void (*clear)(DigestState* state);  // wipes the whole state
};

extern const DigestAlgorithm kMd5Digest;
extern const DigestAlgorithm kSha1Digest;
extern const DigestAlgorithm kSha224Digest;
extern const DigestAlgorithm kSha256Digest;
extern const DigestAlgorithm kSha384Digest;
extern const DigestAlgorithm kSha512Digest;

// The algorithm named "md5", "sha1", "sha224", "sha256", "sha384" or
// "sha512" (ASCII case ignored), else null.
const DigestAlgorithm* FindDigestAlgorithm(const char* name, int length);
// The SHA-2 algorithm of a variant 224, 256, 384 or 512, else null.
const DigestAlgorithm* Sha2Algorithm(int variant);

// --- the algorithms ------------------------------------------------------------------

// Transforms hash one full block into the chaining words.
void Md5Transform(uint32_t h[4], const uint8_t block[64]);
void Sha1Transform(uint32_t h[5], const uint8_t block[64]);
void Sha256Transform(uint32_t h[8], const uint8_t block[64]);
void Sha512Transform(uint64_t h[8], const uint8_t block[128]);

void Md5Init(Md5State* state);
void Sha1Init(Sha1State* state);
void Sha224Init(Sha256State* state);
void Sha256Init(Sha256State* state);
void Sha384Init(Sha512State* state);
void Sha512Init(Sha512State* state);

// Hash more bytes: full blocks go through the transform, the rest waits in
// the state's buffer.
void Md5Update(Md5State* state, const uint8_t* bytes, size_t count);
void Sha1Update(Sha1State* state, const uint8_t* bytes, size_t count);
void Sha256Update(Sha256State* state, const uint8_t* bytes, size_t count);
void Sha512Update(Sha512State* state, const uint8_t* bytes, size_t count);

// The standard padding and message length, then the last blocks.
void Md5Final(Md5State* state);
void Sha1Final(Sha1State* state);
void Sha256Final(Sha256State* state);
void Sha512Final(Sha512State* state);

// The digest of a finished state as lower-case hexadecimal text: 32 or 40
// characters, or `count` characters (at most 64 for SHA-224/256, 128 for
// SHA-384/512) taken from the chaining words in order. No terminator.
void Md5HexDigest(char* text, const Md5State* state);
void Sha1HexDigest(char* text, const Sha1State* state);
void Sha2HexDigest(int count, char* text, const Sha256State* state);
void Sha2HexDigest(int count, char* text, const Sha512State* state);

// --- helpers ---------------------------------------------------------------------------

// Writes 2 x count lower-case hexadecimal characters (no terminator).
void BytesToHex(const uint8_t* bytes, int count, char* text);

// Zeroes memory in a way the compiler does not drop as a dead store.
void WipeBytes(void* memory, size_t count);

// --- HMAC ------------------------------------------------------------------------------

// Initialises the state, then hashes the key XOR pad, padded with the pad
// byte to the block size, in chunks of at most 64 bytes. The key must not be
// longer than the block.
void HmacFeedPaddedKey(const uint8_t* key, size_t keyLength, const DigestAlgorithm* algorithm,
                       uint8_t pad, DigestState* state);

// HMAC of the message under the key (a key longer than the block is first
// replaced by its digest); writes digestSize bytes to mac. Every state and
// key copy is wiped before returning.
void ComputeHmac(const DigestAlgorithm* algorithm, const uint8_t* key, size_t keyLength,
                 const uint8_t* message, size_t messageLength, uint8_t* mac);

}  // namespace kx
