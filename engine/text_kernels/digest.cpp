// MD5, SHA-1 and SHA-2 with their published constants, padding and byte
// order; the descriptors that wrap them; HMAC over a descriptor. Words are
// loaded and stored byte by byte, so the results do not depend on the host's
// byte order or alignment.
#include "engine/text_kernels/digest.h"

#include <cstring>

namespace kx {

namespace {

// For the three rotations n must lie strictly between 0 and the word width, since a shift by the
// full width is undefined. The constants passed in this code all do.
uint32_t Rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
uint64_t Rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Each byte is widened to unsigned before it is shifted; as a promoted int, a byte of 0x80 or more
// shifted by 24 would reach the sign bit.
uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint64_t LoadBe64(const uint8_t* p) { return (uint64_t{LoadBe32(p)} << 32) | LoadBe32(p + 4); }
void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void StoreBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void StoreBe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// The block buffering shared by every algorithm: fills the partial block,
// hashes each full one, keeps the rest.
template <size_t Block, typename Words, typename Transform>
void BufferedUpdate(Words* h, uint64_t* byteCount, uint8_t* buffer, const uint8_t* bytes,
                    size_t count, Transform transform) {
  // An empty or null update leaves before the count changes, so it has no effect on the digest.
  if (count == 0 || bytes == nullptr) return;
  // The fill level is derived from the total byte count and not stored, so it must be read before
  // the count is raised. The buffer holds exactly byteCount % Block pending bytes between calls.
  size_t used = static_cast<size_t>(*byteCount % Block);
  *byteCount += count;
  // Tops up a partial block first. With 60 bytes pending and 10 new ones, 4 complete the block, it
  // is hashed, and the other 6 go to the start of the buffer; the total of 70 then gives 70 % 64 =
  // 6 again.
  if (used > 0) {
    const size_t take = count < Block - used ? count : Block - used;
    std::memcpy(buffer + used, bytes, take);
    used += take;
    bytes += take;
    count -= take;
    if (used < Block) return;
    transform(h, buffer);
  }
  // Full blocks are hashed straight from the caller's memory without passing through the buffer.
  for (; count >= Block; bytes += Block, count -= Block) transform(h, bytes);
  if (count > 0) std::memcpy(buffer, bytes, count);
}

// Appends 0x80, zeros, and the length field of lengthBytes bytes (written by
// storeLength into its last bytes) so that the message fills whole blocks.
template <size_t Block, typename Words, typename Transform, typename StoreLength>
void PadAndFinish(Words* h, uint64_t byteCount, uint8_t* buffer, size_t lengthBytes,
                  Transform transform, StoreLength storeLength) {
  size_t used = static_cast<size_t>(byteCount % Block);
  // There is room for this byte because an update leaves at most Block - 1 bytes pending.
  buffer[used++] = 0x80;
  // When the length field no longer fits behind the 0x80, this block is zero-filled and hashed,
  // and the length goes into a block of its own. With 64-byte blocks and an 8-byte length, 55
  // pending bytes still finish in one block, while 56 need two.
  if (used > Block - lengthBytes) {
    std::memset(buffer + used, 0, Block - used);
    transform(h, buffer);
    used = 0;
  }
  std::memset(buffer + used, 0, Block - used);
  // The length goes in after the zeros, because the fill above also covers its place.
  storeLength(buffer + Block - lengthBytes);
  transform(h, buffer);
}

// --- MD5 ----------------------------------------------------------------------------

constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left rotations, one row for each round of 16 steps, with the four columns repeating within the
// round.
constexpr int kMd5Shifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// --- SHA-2 constants -------------------------------------------------------------------

constexpr uint32_t kSha256Rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint64_t kSha512Rounds[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

constexpr uint32_t kSha224Initial[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                        0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint32_t kSha256Initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t kSha384Initial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                        0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                        0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
constexpr uint64_t kSha512Initial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                        0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                        0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

constexpr char kHexDigits[] = "0123456789abcdef";

// --- descriptor adapters -----------------------------------------------------------------

void Md5InitD(DigestState* s) { Md5Init(&s->md5); }
void Md5UpdateD(DigestState* s, const uint8_t* b, size_t n) { Md5Update(&s->md5, b, n); }
void Md5FinalD(DigestState* s) { Md5Final(&s->md5); }
// Reads the chaining words as they stand, so it gives the digest only after the final step. MD5
// stores its words low byte first; the SHA outputs below store theirs high byte first.
void Md5OutputD(const DigestState* s, uint8_t* out) {
  for (int i = 0; i < 4; ++i) StoreLe32(out + 4 * i, s->md5.h[i]);
}

void Sha1InitD(DigestState* s) { Sha1Init(&s->sha1); }
void Sha1UpdateD(DigestState* s, const uint8_t* b, size_t n) { Sha1Update(&s->sha1, b, n); }
void Sha1FinalD(DigestState* s) { Sha1Final(&s->sha1); }
void Sha1OutputD(const DigestState* s, uint8_t* out) {
  for (int i = 0; i < 5; ++i) StoreBe32(out + 4 * i, s->sha1.h[i]);
}

void Sha224InitD(DigestState* s) { Sha224Init(&s->sha256); }
void Sha256InitD(DigestState* s) { Sha256Init(&s->sha256); }
void Sha256UpdateD(DigestState* s, const uint8_t* b, size_t n) { Sha256Update(&s->sha256, b, n); }
void Sha256FinalD(DigestState* s) { Sha256Final(&s->sha256); }
// Writes seven of the eight words, 28 bytes. This cut and the initial words are what set SHA-224
// apart from SHA-256 here.
void Sha224OutputD(const DigestState* s, uint8_t* out) {
  for (int i = 0; i < 7; ++i) StoreBe32(out + 4 * i, s->sha256.h[i]);
}
void Sha256OutputD(const DigestState* s, uint8_t* out) {
  for (int i = 0; i < 8; ++i) StoreBe32(out + 4 * i, s->sha256.h[i]);
}

void Sha384InitD(DigestState* s) { Sha384Init(&s->sha512); }
void Sha512InitD(DigestState* s) { Sha512Init(&s->sha512); }
void Sha512UpdateD(DigestState* s, const uint8_t* b, size_t n) { Sha512Update(&s->sha512, b, n); }
void Sha512FinalD(DigestState* s) { Sha512Final(&s->sha512); }
// Six of the eight 64-bit words, 48 bytes; the last two are left out of a SHA-384 digest.
void Sha384OutputD(const DigestState* s, uint8_t* out) {
  for (int i = 0; i < 6; ++i) StoreBe64(out + 8 * i, s->sha512.h[i]);
}
void Sha512OutputD(const DigestState* s, uint8_t* out) {
  for (int i = 0; i < 8; ++i) StoreBe64(out + 8 * i, s->sha512.h[i]);
}

// Wipes the whole state whichever member was in use, so one function serves every descriptor.
void ClearD(DigestState* s) { WipeBytes(s, sizeof(*s)); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The name is bounded by length and needs no terminator, while expected must be terminated and in
// lower case, since just the name is folded.
bool NameEqualsIgnoringCase(const char* name, int length, const char* expected) {
  int i = 0;
  for (; i < length; ++i) {
    // The test for the terminator comes first so that a name longer than expected stops there and
    // does not read past it.
    if (expected[i] == 0 || LowerAscii(name[i]) != expected[i]) return false;
  }
  // Rejects a name that is merely a prefix: "sha" matches three characters of "sha1", but expected
  // then still has its '1'.
  return expected[i] == 0;
}

}  // namespace

// The leading numbers are the block size and the digest size in bytes. The block size has to agree
// with the Block argument in the matching update and final functions, because HMAC pads its keys
// to this value; the digest size has to agree with what the output function writes.
const DigestAlgorithm kMd5Digest = {64, 16, Md5InitD, Md5UpdateD, Md5FinalD, Md5OutputD, ClearD};
const DigestAlgorithm kSha1Digest = {
    64, 20, Sha1InitD, Sha1UpdateD, Sha1FinalD, Sha1OutputD, ClearD};
const DigestAlgorithm kSha224Digest = {
    64, 28, Sha224InitD, Sha256UpdateD, Sha256FinalD, Sha224OutputD, ClearD};
const DigestAlgorithm kSha256Digest = {
    64, 32, Sha256InitD, Sha256UpdateD, Sha256FinalD, Sha256OutputD, ClearD};
const DigestAlgorithm kSha384Digest = {
    128, 48, Sha384InitD, Sha512UpdateD, Sha512FinalD, Sha384OutputD, ClearD};
const DigestAlgorithm kSha512Digest = {
    128, 64, Sha512InitD, Sha512UpdateD, Sha512FinalD, Sha512OutputD, ClearD};

// Returns a pointer to one of the constant descriptors above, which the caller must not free, or
// null for an unknown name. Spellings must match apart from case: "SHA256" is found, "sha-256" is
// not.
const DigestAlgorithm* FindDigestAlgorithm(const char* name, int length) {
  if (name == nullptr || length < 0) return nullptr;
  struct Named {
    const char* name;
    const DigestAlgorithm* algorithm;
  };
  static const Named kNames[] = {
      {"md5", &kMd5Digest},       {"sha1", &kSha1Digest},     {"sha224", &kSha224Digest},
      {"sha256", &kSha256Digest}, {"sha384", &kSha384Digest}, {"sha512", &kSha512Digest},
  };
  for (const Named& n : kNames) {
    if (NameEqualsIgnoringCase(name, length, n.name)) return n.algorithm;
  }
  return nullptr;
}

// Selects by digest length in bits and returns the same descriptors as the lookup by name; other
// values, 160 included, give null.
const DigestAlgorithm* Sha2Algorithm(int variant) {
  switch (variant) {
    case 224:
      return &kSha224Digest;
    case 256:
      return &kSha256Digest;
    case 384:
      return &kSha384Digest;
    case 512:
      return &kSha512Digest;
    default:
      return nullptr;
  }
}

// --- MD5 ------------------------------------------------------------------------------------

void Md5Transform(uint32_t h[4], const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = LoadLe32(block + 4 * i);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each round of 16 steps has its own mixing function and its own order of reading the message
    // words. In the second round, steps 16, 17 and 18 read words 1, 6 and 11.
    switch (i / 16) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
    }
    // Computed before the words move, because it needs the old a. After the three moves b still
    // holds its old value, so the addition below gives old b plus the rotated sum.
    const uint32_t rotated = Rotl32(a + f + kMd5Sines[i] + m[g], kMd5Shifts[i / 16][i % 4]);
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  // Adding to the earlier words, not replacing them, chains this block to those hashed before it.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  // The schedule is a copy of message data, so it is cleared before the stack space is given up.
  WipeBytes(m, sizeof(m));
}

void Md5Init(Md5State* state) {
  // Besides removing old content, this sets byteCount to zero, on which the buffering relies. It
  // has to precede the initial words, or it would erase them.
  WipeBytes(state, sizeof(*state));
  state->h[0] = 0x67452301;
  state->h[1] = 0xefcdab89;
  state->h[2] = 0x98badcfe;
  state->h[3] = 0x10325476;
}

void Md5Update(Md5State* state, const uint8_t* bytes, size_t count) {
  BufferedUpdate<64>(state->h, &state->byteCount, state->buffer, bytes, count, Md5Transform);
}

// Leaves the digest in h and does not reset byteCount or the buffer. The state needs a new Md5Init
// before it can take another message.
void Md5Final(Md5State* state) {
  const uint64_t bits = state->byteCount << 3;  // the length modulo 2^64 bits
  PadAndFinish<64>(state->h, state->byteCount, state->buffer, 8, Md5Transform, [bits](uint8_t* p) {
    // MD5 wants the 64-bit length low byte first, so the low word goes in front.
    StoreLe32(p, static_cast<uint32_t>(bits));
    StoreLe32(p + 4, static_cast<uint32_t>(bits >> 32));
  });
}

// Expects a state that Md5Final has finished; it does no padding itself. Writes 32 characters and
// no terminator.
void Md5HexDigest(char* text, const Md5State* state) {
  uint8_t bytes[16];
  for (int i = 0; i < 4; ++i) StoreLe32(bytes + 4 * i, state->h[i]);
  BytesToHex(bytes, 16, text);
}

// --- SHA-1 ------------------------------------------------------------------------------------

void Sha1Transform(uint32_t h[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
  // Expands the 16 message words to 80, each new one depending on four earlier ones, so the loop
  // has to run upwards.
  for (int i = 16; i < 80; ++i) w[i] = Rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    // The function and the constant change every 20 steps: choose c or d by the bits of b, parity,
    // majority, then parity again with another constant.
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    // Takes the old values of all five words, so it must come before the moves. These run from e
    // back to a so that each word is copied before it is overwritten.
    const uint32_t t = Rotl32(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl32(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  WipeBytes(w, sizeof(w));
}

void Sha1Init(Sha1State* state) {
  WipeBytes(state, sizeof(*state));
  state->h[0] = 0x67452301;
  state->h[1] = 0xefcdab89;
  state->h[2] = 0x98badcfe;
  state->h[3] = 0x10325476;
  state->h[4] = 0xc3d2e1f0;
}

void Sha1Update(Sha1State* state, const uint8_t* bytes, size_t count) {
  BufferedUpdate<64>(state->h, &state->byteCount, state->buffer, bytes, count, Sha1Transform);
}

void Sha1Final(Sha1State* state) {
  // A shift by 3 turns bytes into bits. The count is in bytes of real message; padding passes
  // through the transform without being added to it.
  const uint64_t bits = state->byteCount << 3;
  PadAndFinish<64>(state->h, state->byteCount, state->buffer, 8, Sha1Transform,
                   [bits](uint8_t* p) { StoreBe64(p, bits); });
}

// Needs a state finished by Sha1Final. Writes 40 characters, and the caller adds a terminator if
// it wants one.
void Sha1HexDigest(char* text, const Sha1State* state) {
  uint8_t bytes[20];
  for (int i = 0; i < 5; ++i) StoreBe32(bytes + 4 * i, state->h[i]);
  BytesToHex(bytes, 20, text);
}

// --- SHA-224 and SHA-256 ------------------------------------------------------------------------

void Sha256Transform(uint32_t h[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
  // Each word from the 17th on is built from the words 2, 7, 15 and 16 places back, with additions
  // wrapping modulo 2^32.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr32(w[i - 15], 7) ^ Rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr32(w[i - 2], 17) ^ Rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // v[0] to v[7] are the working words usually called a to h; keeping them in an array lets a
  // single loop shift them.
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = h[i];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = Rotr32(v[4], 6) ^ Rotr32(v[4], 11) ^ Rotr32(v[4], 25);
    const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const uint32_t t1 = v[7] + s1 + ch + kSha256Rounds[i] + w[i];
    const uint32_t s0 = Rotr32(v[0], 2) ^ Rotr32(v[0], 13) ^ Rotr32(v[0], 22);
    const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    const uint32_t t2 = s0 + maj;
    // Moves from the top down so that no word is overwritten before it is copied. The old v[7] is
    // lost, but t1 already contains it. Afterwards v[4] holds the old v[3], and adding t1 gives
    // the new fifth word.
    for (int j = 7; j > 0; --j) v[j] = v[j - 1];
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) h[i] += v[i];
  WipeBytes(w, sizeof(w));
  WipeBytes(v, sizeof(v));
}

// Prepares a Sha256State, which then goes through Sha256Update and Sha256Final; there are no
// separate SHA-224 versions of those.
void Sha224Init(Sha256State* state) {
  WipeBytes(state, sizeof(*state));
  std::memcpy(state->h, kSha224Initial, sizeof(state->h));
}

void Sha256Init(Sha256State* state) {
  WipeBytes(state, sizeof(*state));
  std::memcpy(state->h, kSha256Initial, sizeof(state->h));
}

void Sha256Update(Sha256State* state, const uint8_t* bytes, size_t count) {
  BufferedUpdate<64>(state->h, &state->byteCount, state->buffer, bytes, count, Sha256Transform);
}

void Sha256Final(Sha256State* state) {
  const uint64_t bits = state->byteCount << 3;
  PadAndFinish<64>(state->h, state->byteCount, state->buffer, 8, Sha256Transform,
                   [bits](uint8_t* p) { StoreBe64(p, bits); });
}

// Here count is a number of hex characters, not bytes: 56 for SHA-224 and 64 for SHA-256. Larger
// values are cut to 64, and zero or less writes nothing. No terminator is added, and the state
// must already be final.
void Sha2HexDigest(int count, char* text, const Sha256State* state) {
  uint8_t bytes[32];
  for (int i = 0; i < 8; ++i) StoreBe32(bytes + 4 * i, state->h[i]);
  if (count > 64) count = 64;
  for (int i = 0; i < count; ++i) {
    // Even positions take the high half of a byte and odd ones the low half, so 0xa5 becomes 'a'
    // then '5'. An odd count ends on a high half.
    text[i] = kHexDigits[(bytes[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15];
  }
}

// --- SHA-384 and SHA-512 ------------------------------------------------------------------------

void Sha512Transform(uint64_t h[8], const uint8_t block[128]) {
  uint64_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBe64(block + 8 * i);
  for (int i = 16; i < 80; ++i) {
    const uint64_t s0 = Rotr64(w[i - 15], 1) ^ Rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
    const uint64_t s1 = Rotr64(w[i - 2], 19) ^ Rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint64_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = h[i];
  for (int i = 0; i < 80; ++i) {
    const uint64_t s1 = Rotr64(v[4], 14) ^ Rotr64(v[4], 18) ^ Rotr64(v[4], 41);
    const uint64_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const uint64_t t1 = v[7] + s1 + ch + kSha512Rounds[i] + w[i];
    const uint64_t s0 = Rotr64(v[0], 28) ^ Rotr64(v[0], 34) ^ Rotr64(v[0], 39);
    const uint64_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    const uint64_t t2 = s0 + maj;
    // As in Sha256Transform, the shift runs downwards, and t1 and t2 must be complete before it
    // starts.
    for (int j = 7; j > 0; --j) v[j] = v[j - 1];
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) h[i] += v[i];
  WipeBytes(w, sizeof(w));
  WipeBytes(v, sizeof(v));
}

// SHA-384 runs on the SHA-512 state and functions; the initial words differ, and the output is cut
// to 48 bytes.
void Sha384Init(Sha512State* state) {
  WipeBytes(state, sizeof(*state));
  std::memcpy(state->h, kSha384Initial, sizeof(state->h));
}

void Sha512Init(Sha512State* state) {
  WipeBytes(state, sizeof(*state));
  std::memcpy(state->h, kSha512Initial, sizeof(state->h));
}

void Sha512Update(Sha512State* state, const uint8_t* bytes, size_t count) {
  BufferedUpdate<128>(state->h, &state->byteCount, state->buffer, bytes, count, Sha512Transform);
}

void Sha512Final(Sha512State* state) {
  // The length field has 128 bits: the byte count times 8.
  const uint64_t low = state->byteCount << 3;
  // The three bits that the shift by 3 pushes out of the low half. They are zero until the message
  // reaches 2^61 bytes.
  const uint64_t high = state->byteCount >> 61;
  // With a 16-byte length field in a 128-byte block, up to 111 pending bytes finish in one block,
  // and 112 or more need a second.
  PadAndFinish<128>(state->h, state->byteCount, state->buffer, 16, Sha512Transform,
                    [low, high](uint8_t* p) {
                      StoreBe64(p, high);
                      StoreBe64(p + 8, low);
                    });
}

// The overload for the 64-bit state: 96 characters give a full SHA-384 digest and 128 a full
// SHA-512 one, which is also the cap.
void Sha2HexDigest(int count, char* text, const Sha512State* state) {
  uint8_t bytes[64];
  for (int i = 0; i < 8; ++i) StoreBe64(bytes + 8 * i, state->h[i]);
  if (count > 128) count = 128;
  for (int i = 0; i < count; ++i) {
    text[i] = kHexDigits[(bytes[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15];
  }
}

// --- helpers ----------------------------------------------------------------------------------

void BytesToHex(const uint8_t* bytes, int count, char* text) {
  for (int i = 0; i < count; ++i) {
    text[2 * i] = kHexDigits[bytes[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
}

// Leaves the memory zeroed, and the Init functions depend on that as well as the cleanup code. A
// null pointer or a zero count does nothing.
void WipeBytes(void* memory, size_t count) {
  // explicit_bzero is a memset that the compiler may not drop as a dead
  // store, even when the memory is never read again.
  if (memory != nullptr && count > 0) explicit_bzero(memory, count);
}

// --- HMAC ---------------------------------------------------------------------------------------

void HmacFeedPaddedKey(const uint8_t* key, size_t keyLength, const DigestAlgorithm* algorithm,
                       uint8_t pad, DigestState* state) {
  algorithm->init(state);
  const size_t block = static_cast<size_t>(algorithm->blockSize);
  // ComputeHmac has already replaced a longer key by its digest, so this limit does not take
  // effect on that path.
  if (keyLength > block) keyLength = block;
  uint8_t chunk[64];
  // Goes in pieces of at most 64 bytes, so one small buffer serves both block sizes: one pass for
  // a block of 64, two for 128.
  for (size_t done = 0; done < block;) {
    const size_t n = block - done < sizeof(chunk) ? block - done : sizeof(chunk);
    for (size_t i = 0; i < n; ++i) {
      const size_t at = done + i;
      // Past the end of the key the zero fill leaves the pad byte itself. A key of length zero is
      // not read at all, so it may be null.
      chunk[i] = static_cast<uint8_t>((at < keyLength ? key[at] : 0) ^ pad);
    }
    algorithm->update(state, chunk, n);
    done += n;
  }
  // The chunk is the key under a known XOR, so it is wiped like the key material in ComputeHmac.
  WipeBytes(chunk, sizeof(chunk));
}

// Computes hash(key ^ 0x5c, hash(key ^ 0x36, message)) with any descriptor, reusing one state for
// every pass. The caller provides digestSize bytes at mac; they are written after key and message
// have been read for the last time.
void ComputeHmac(const DigestAlgorithm* algorithm, const uint8_t* key, size_t keyLength,
                 const uint8_t* message, size_t messageLength, uint8_t* mac) {
  DigestState state;
  uint8_t hashedKey[kMaxDigestBytes];
  uint8_t inner[kMaxDigestBytes];
  // A key of exactly one block is used as it is. With SHA-256, 64 bytes stay unchanged, while 65
  // are replaced by their 32-byte digest.
  if (keyLength > static_cast<size_t>(algorithm->blockSize)) {
    algorithm->init(&state);
    algorithm->update(&state, key, keyLength);
    algorithm->final(&state);
    algorithm->output(&state, hashedKey);
    // From here key points into this stack frame, so hashedKey must stay intact until the outer
    // pass has fed the key too.
    key = hashedKey;
    keyLength = static_cast<size_t>(algorithm->digestSize);
  }
  HmacFeedPaddedKey(key, keyLength, algorithm, 0x36, &state);
  algorithm->update(&state, message, messageLength);
  algorithm->final(&state);
  // The inner digest has to be copied out before the next call, which initialises the same state
  // again.
  algorithm->output(&state, inner);
  HmacFeedPaddedKey(key, keyLength, algorithm, 0x5c, &state);
  algorithm->update(&state, inner, static_cast<size_t>(algorithm->digestSize));
  algorithm->final(&state);
  algorithm->output(&state, mac);
  // The state, the hashed key and the inner digest all derive from the key, so they are cleared
  // once mac has been written.
  algorithm->clear(&state);
  WipeBytes(hashedKey, sizeof(hashedKey));
  WipeBytes(inner, sizeof(inner));
}

}  // namespace kx
