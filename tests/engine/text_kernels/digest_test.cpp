// Digests and HMAC against the published test vectors: RFC 1321 (MD5), the
// FIPS 180 examples (SHA-1, SHA-224/256/384/512), RFC 2202 (HMAC-MD5 and
// HMAC-SHA-1) and RFC 4231 (HMAC-SHA-224/256/384/512).
#include "engine/text_kernels/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kx {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string HexOf(const uint8_t* bytes, int n) {
  // The '?' fill makes any digit that BytesToHex leaves unwritten show up in the comparison.
  std::string text(static_cast<size_t>(2 * n), '?');
  BytesToHex(bytes, n, text.data());
  return text;
}

// Digest through the descriptor, the message fed in chunks of `chunk` bytes
// (0: in one call).
std::string DigestHex(const DigestAlgorithm& a, const std::string& message, size_t chunk = 0) {
  // One DigestState serves every algorithm, and the descriptor's functions must run in the order
  // init, update, final, output. An empty message gets one update of length zero when chunk is 0
  // and no update at all otherwise; both must give the same digest.
  DigestState state;
  a.init(&state);
  if (chunk == 0) {
    a.update(&state, Bytes(message), message.size());
  } else {
    for (size_t at = 0; at < message.size(); at += chunk) {
      // The last chunk is cut to what is left: 80 bytes in chunks of 63 are fed as 63 and 17.
      a.update(&state, Bytes(message) + at, std::min(chunk, message.size() - at));
    }
  }
  a.final(&state);
  // Sized for the largest digest; the bytes past digestSize are not set and must not be read.
  uint8_t out[kMaxDigestBytes];
  a.output(&state, out);
  return HexOf(out, a.digestSize);
}

// 56 bytes, or 448 bits. With the 0x80 marker and the 8-byte length the padded message needs 65
// bytes, one more than a 64-byte block, so the padding spills into a second block.
const std::string kTwoBlock448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same edge for 128-byte blocks: 112 bytes plus the marker and a 16-byte length make 129.
const std::string kTwoBlock896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
    "rsmnopqrstnopqrstu";

struct Vector {
  const DigestAlgorithm* algorithm;
  std::string message;
  const char* digest;
};

const std::vector<Vector>& PublishedVectors() {
  // Built once, on the first call, because three of the messages hold a million characters. The
  // digests are in lower case, which fixes the case BytesToHex has to produce.
  static const std::vector<Vector> v = {
      {&kMd5Digest, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {&kMd5Digest, "a", "0cc175b9c0f1b6a831c399e269772661"},
      {&kMd5Digest, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {&kMd5Digest, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {&kMd5Digest, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {&kMd5Digest, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {&kMd5Digest, Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
      {&kSha1Digest, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {&kSha1Digest, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {&kSha1Digest, kTwoBlock448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {&kSha1Digest, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {&kSha224Digest, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
      {&kSha224Digest, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {&kSha224Digest, kTwoBlock448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {&kSha224Digest, std::string(1000000, 'a'),
       "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
      {&kSha256Digest, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {&kSha256Digest, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {&kSha256Digest, kTwoBlock448,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {&kSha256Digest, std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {&kSha384Digest, "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
       "274edebfe76f65fbd51ad2f14898b95b"},
      {&kSha384Digest, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {&kSha384Digest, kTwoBlock896,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712"
       "fcc7c71a557e2db966c3e9fa91746039"},
      {&kSha512Digest, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {&kSha512Digest, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {&kSha512Digest, kTwoBlock896,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
  };
  return v;
}

TEST(Digests, PublishedVectorsInOneCallAndInChunks) {
  for (const Vector& v : PublishedVectors()) {
    // The digest size tells the algorithms apart, and the prefix keeps a million-character message
    // out of the failure output.
    const std::string label =
        std::to_string(v.algorithm->digestSize) + ":" + v.message.substr(0, 16);
    EXPECT_EQ(DigestHex(*v.algorithm, v.message), v.digest) << label;
    // Chunks that straddle the block boundaries exercise the partial buffer.
    if (v.message.size() < 1000) {
      // For the 80-byte MD5 message, chunks of 63 leave one byte free in the block: the next 17
      // bytes fill it and carry 16 over. Chunks of 65 complete a block and leave one byte in the
      // buffer. The million-byte messages are left out because one-byte chunks would need a
      // million updates each.
      for (size_t chunk : {1, 3, 63, 65, 127}) {
        EXPECT_EQ(DigestHex(*v.algorithm, v.message, chunk), v.digest) << label << " / " << chunk;
      }
    }
  }
}

TEST(Digests, DescriptorSizesAndSharedFunctions) {
  struct Row {
    const DigestAlgorithm* a;
    int block, digest;
  };
  for (const Row& r :
       {Row{&kMd5Digest, 64, 16}, Row{&kSha1Digest, 64, 20}, Row{&kSha224Digest, 64, 28},
        Row{&kSha256Digest, 64, 32}, Row{&kSha384Digest, 128, 48}, Row{&kSha512Digest, 128, 64}}) {
    EXPECT_EQ(r.a->blockSize, r.block);
    EXPECT_EQ(r.a->digestSize, r.digest);
  }
  // SHA-224 is SHA-256 with other starting values and a shorter result, so update and final must
  // be the same functions while init differs. SHA-384 and SHA-512 are related in the same way, and
  // there the output functions are compared, since 48 and 64 bytes are copied out.
  EXPECT_EQ(kSha224Digest.update, kSha256Digest.update);
  EXPECT_EQ(kSha224Digest.final, kSha256Digest.final);
  EXPECT_NE(kSha224Digest.init, kSha256Digest.init);
  EXPECT_EQ(kSha384Digest.update, kSha512Digest.update);
  EXPECT_NE(kSha384Digest.output, kSha512Digest.output);
}

TEST(Digests, HexDigestFunctionsOfFinishedStates) {
  const std::string abc = "abc";
  Md5State md5;
  Md5Init(&md5);
  Md5Update(&md5, Bytes(abc), 3);
  Md5Final(&md5);
  // Room for the 128 hex digits of the longest digest and a terminator. The buffer is reused by
  // all four digests, so each comparison names its own length and does not depend on where a
  // terminator stands.
  char text[129] = {};
  Md5HexDigest(text, &md5);
  EXPECT_EQ(std::string(text, 32), "900150983cd24fb0d6963f7d28e17f72");

  Sha1State sha1;
  Sha1Init(&sha1);
  Sha1Update(&sha1, Bytes(abc), 3);
  Sha1Final(&sha1);
  Sha1HexDigest(text, &sha1);
  EXPECT_EQ(std::string(text, 40), "a9993e364706816aba3e25717850c26c9cd0d89d");

  Sha256State s224;
  // Init alone selects the variant: the same Sha256State then goes through the SHA-256 update and
  // final. Starting it with the SHA-256 init would give the digest of the other algorithm.
  Sha224Init(&s224);
  Sha256Update(&s224, Bytes(abc), 3);
  Sha256Final(&s224);
  // The first argument counts hex digits, not bytes or bits: 56 for the 28 bytes of SHA-224, and
  // 96 below for the 48 bytes of SHA-384.
  Sha2HexDigest(56, text, &s224);
  EXPECT_EQ(std::string(text, 56), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");

  Sha512State s384;
  Sha384Init(&s384);
  Sha512Update(&s384, Bytes(abc), 3);
  Sha512Final(&s384);
  Sha2HexDigest(96, text, &s384);
  EXPECT_EQ(
      std::string(text, 96),
      "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
      "8086072ba1e7cc2358baeca134c825a7");
}

TEST(Digests, ClearZeroesTheWholeState) {
  DigestState state;
  kSha512Digest.init(&state);
  // Three bytes do not fill a block, so the state has to hold on to them until final. Clearing now
  // must remove this pending message along with the chaining values.
  kSha512Digest.update(&state, Bytes("abc"), 3);
  kSha512Digest.clear(&state);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&state);
  // Looks at all of the shared DigestState, not just at the part SHA-512 uses, so clear has to
  // cover its full size.
  for (size_t i = 0; i < sizeof(state); ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST(Digests, AlgorithmNamesAndVariants) {
  // Names are matched without regard to case and over the given length, which must cover the whole
  // name: a hyphen, a missing number or an extra digit gives null.
  EXPECT_EQ(FindDigestAlgorithm("md5", 3), &kMd5Digest);
  EXPECT_EQ(FindDigestAlgorithm("SHA1", 4), &kSha1Digest);
  EXPECT_EQ(FindDigestAlgorithm("Sha384", 6), &kSha384Digest);
  EXPECT_EQ(FindDigestAlgorithm("sha512", 6), &kSha512Digest);
  EXPECT_EQ(FindDigestAlgorithm("sha-1", 5), nullptr);
  EXPECT_EQ(FindDigestAlgorithm("sha", 3), nullptr);
  EXPECT_EQ(FindDigestAlgorithm("sha2560", 7), nullptr);
  EXPECT_EQ(FindDigestAlgorithm("sha256", 3), nullptr);  // only a prefix counted
  // Looks a variant up by its digest length in bits; a length that SHA-2 does not have gives null
  // instead of a nearby variant.
  EXPECT_EQ(Sha2Algorithm(224), &kSha224Digest);
  EXPECT_EQ(Sha2Algorithm(512), &kSha512Digest);
  EXPECT_EQ(Sha2Algorithm(100), nullptr);
}

// --- HMAC ---------------------------------------------------------------------------

std::string HmacHex(const DigestAlgorithm* a, const std::string& key, const std::string& message) {
  // Large enough for every algorithm; HexOf reads the first digestSize bytes.
  uint8_t mac[kMaxDigestBytes];
  ComputeHmac(a, Bytes(key), key.size(), Bytes(message), message.size(), mac);
  return HexOf(mac, a->digestSize);
}

// Both ends are included: Sequence(1, 25) is the 25-byte key 0x01 to 0x19.
std::string Sequence(int from, int to) {
  std::string s;
  for (int b = from; b <= to; ++b) s += static_cast<char>(b);
  return s;
}

TEST(Hmac, Rfc2202AndRfc4231Vectors) {
  // The keys used with these messages are 80 bytes for the 64-byte blocks of MD5 and SHA-1, and
  // 131 bytes for SHA-2, which exceeds even the 128-byte blocks of SHA-384 and SHA-512. Each of
  // them therefore has to be hashed before use.
  const std::string larger1 = "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string larger2 =
      "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
  // At 152 bytes this message is also longer than a 128-byte block, so for every SHA-2 variant the
  // inner hash runs over several blocks of data.
  const std::string larger3 =
      "This is a test using a larger than block-size key and a larger than block-size data. The "
      "key "
      "needs to be hashed before being used by the HMAC algorithm.";
  // Goes with the four-byte key "Jefe", which is shorter than any digest here and has to be padded
  // with zeros to a full block.
  const std::string jefe = "what do ya want for nothing?";
  struct Case {
    const DigestAlgorithm* a;
    std::string key, message;
    const char* mac;
  };
  // Keys such as '\xaa' may be negative as char; Bytes passes them on as the unsigned byte 0xAA.
  // The table covers short keys, keys as long as the digest or longer, and keys beyond the block
  // size.
  const Case cases[] = {
      // RFC 2202, HMAC-MD5
      {&kMd5Digest, std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {&kMd5Digest, "Jefe", jefe, "750c783e6ab0b503eaa86e310a5db738"},
      {&kMd5Digest, std::string(16, '\xaa'), std::string(50, '\xdd'),
       "56be34521d144c88dbb8c733f0e8b3f6"},
      {&kMd5Digest, Sequence(1, 25), std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
      {&kMd5Digest, std::string(80, '\xaa'), larger1, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {&kMd5Digest, std::string(80, '\xaa'), larger2, "6f630fad67cda0ee1fb1f562db3aa53e"},
      // RFC 2202, HMAC-SHA-1
      {&kSha1Digest, std::string(20, '\x0b'), "Hi There",
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {&kSha1Digest, "Jefe", jefe, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {&kSha1Digest, std::string(20, '\xaa'), std::string(50, '\xdd'),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {&kSha1Digest, Sequence(1, 25), std::string(50, '\xcd'),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {&kSha1Digest, std::string(80, '\xaa'), larger1, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {&kSha1Digest, std::string(80, '\xaa'), larger2, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      // RFC 4231, test cases 1, 2, 6 and 7
      {&kSha224Digest, std::string(20, '\x0b'), "Hi There",
       "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
      {&kSha256Digest, std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {&kSha384Digest, std::string(20, '\x0b'), "Hi There",
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59c"
       "faea9ea9076ede7f4af152e8b2fa9cb6"},
      {&kSha512Digest, std::string(20, '\x0b'), "Hi There",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {&kSha224Digest, "Jefe", jefe, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
      {&kSha256Digest, "Jefe", jefe,
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {&kSha384Digest, "Jefe", jefe,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
       "8e2240ca5e69e2c78b3239ecfab21649"},
      {&kSha512Digest, "Jefe", jefe,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {&kSha224Digest, std::string(131, '\xaa'), larger1,
       "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
      {&kSha256Digest, std::string(131, '\xaa'), larger1,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {&kSha384Digest, std::string(131, '\xaa'), larger1,
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c6"
       "0c2ef6ab4030fe8296248df163f44952"},
      {&kSha512Digest, std::string(131, '\xaa'), larger1,
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
      {&kSha224Digest, std::string(131, '\xaa'), larger3,
       "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
      {&kSha256Digest, std::string(131, '\xaa'), larger3,
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {&kSha384Digest, std::string(131, '\xaa'), larger3,
       "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5"
       "a678cc31e799176d3860e6110c46523e"},
      {&kSha512Digest, std::string(131, '\xaa'), larger3,
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
       "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HmacHex(c.a, c.key, c.message), c.mac)
        << c.a->digestSize << " key " << c.key.size() << " message " << c.message.substr(0, 12);
  }
}

TEST(Hmac, OnlyKeysLongerThanTheBlockAreHashedFirst) {
  const std::string message = "message";
  // 64 is the block size of SHA-256 and the longest key used as it stands; 65 is the first length
  // that is hashed.
  for (size_t length : {size_t{64}, size_t{65}, size_t{100}}) {
    const std::string key(length, 'k');
    uint8_t hashed[32];
    DigestState s;
    kSha256Digest.init(&s);
    kSha256Digest.update(&s, Bytes(key), key.size());
    kSha256Digest.final(&s);
    kSha256Digest.output(&s, hashed);
    // Built with an explicit length because a digest may contain zero bytes, at which a plain
    // pointer constructor would stop.
    const std::string hashedKey(reinterpret_cast<const char*>(hashed), 32);
    if (length > 64) {
      // A long key is replaced by its 32-byte digest, so passing that digest as the key must give
      // the same MAC: being shorter than a block, it is not hashed again.
      EXPECT_EQ(HmacHex(&kSha256Digest, key, message), HmacHex(&kSha256Digest, hashedKey, message));
    } else {
      // At 64 bytes the MACs must differ. Equal ones would mean that the key had been hashed
      // although it still fits in the block.
      EXPECT_NE(HmacHex(&kSha256Digest, key, message), HmacHex(&kSha256Digest, hashedKey, message));
    }
  }
}

TEST(Hmac, PaddedKeyFillsExactlyOneBlock) {
  // The inner state after the padded key has hashed one block: the same as
  // feeding (key ^ 0x36) padded with 0x36 by hand.
  for (const DigestAlgorithm* a : {&kSha1Digest, &kSha512Digest}) {
    const std::string key = "Jefe";
    // The zeros that pad the key turn into 0x36 under the XOR, so the block starts out filled with
    // that value and only the key's own bytes are changed: 'J', 0x4A, becomes 0x7C. The two
    // algorithms give blocks of 64 and 128 bytes.
    std::string block(static_cast<size_t>(a->blockSize), '\x36');
    for (size_t i = 0; i < key.size(); ++i) block[i] = static_cast<char>(key[i] ^ 0x36);
    DigestState viaKey, byHand;
    // HmacFeedPaddedKey initializes the state itself, so viaKey gets no init call, unlike byHand
    // below.
    HmacFeedPaddedKey(Bytes(key), key.size(), a, 0x36, &viaKey);
    // Both states are finished and compared by digest, not byte by byte, since bytes of a state
    // that the algorithm never sets could differ without meaning anything.
    a->final(&viaKey);
    a->init(&byHand);
    a->update(&byHand, Bytes(block), block.size());
    a->final(&byHand);
    uint8_t x[kMaxDigestBytes], y[kMaxDigestBytes];
    a->output(&viaKey, x);
    a->output(&byHand, y);
    EXPECT_EQ(HexOf(x, a->digestSize), HexOf(y, a->digestSize));
  }
}

}  // namespace
}  // namespace kx
